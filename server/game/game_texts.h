// The runner's refusals of game decisions (shown unchanged by the client, so Persian).
#pragma once

namespace server::game::texts {

inline constexpr const char* kWatcherCannotAct = "ناظر بازی نمی تواند این کار را انجام دهد.";
// NightAction answers with this when the act is neither a target for the caller's own drawn card
// nor a Nostra choice, and the current step is not a night step.
inline constexpr const char* kNotNow = "این کار در این مرحله از بازی ممکن نیست.";
inline constexpr const char* kNotYourTurn = "نوبت شما نیست.";
// Tells the player the step is already over, whereas kNotNow says the act does not fit the present
// step.
inline constexpr const char* kStaleStep = "این مرحله از بازی به پایان رسیده است.";
inline constexpr const char* kOutOfGame = "شما از بازی خارج شده اید.";
inline constexpr const char* kBadTarget = "بازیکن انتخاب شده معتبر نیست.";
inline constexpr const char* kAlreadyVoted = "شما قبلا رای داده اید.";
inline constexpr const char* kCannotVoteSelf = "نمی توانید به خودتان رای دهید.";
inline constexpr const char* kVoteBlocked = "شما امروز حق رای ندارید.";
// Names only the game's moderator as allowed; kOnlyHosts below names the lobby's creator or the
// watcher.
inline constexpr const char* kOnlyGods = "فقط گرداننده بازی این کار را می تواند انجام دهد.";
inline constexpr const char* kOnlyHosts = "فقط سازنده لابی یا ناظر این کار را می تواند انجام دهد.";
inline constexpr const char* kPaused = "بازی متوقف شده است.";
inline constexpr const char* kNotPaused = "بازی متوقف نشده است.";
inline constexpr const char* kChallengeTaken = "یک چالش برای این نوبت انتخاب شده است.";
// About the caller, who has already given a challenge today; kChallengeTaken is about the turn,
// which already has one.
inline constexpr const char* kChallengeUsed = "شما امروز چالش داده اید.";
inline constexpr const char* kAlreadyAsked = "درخواست شما قبلا ثبت شده است.";
inline constexpr const char* kNoGun = "شما تفنگ ندارید.";
inline constexpr const char* kNotSuspect = "فقط بازیکن خارج شده کارت آخر را انتخاب می کند.";
inline constexpr const char* kCardTaken = "کارت آخر امروز انتخاب شده است.";
inline constexpr const char* kCardUnknown = "این کارت در این بازی نیست.";
inline constexpr const char* kUnknownAct = "این درخواست شناخته شده نیست.";

}  // namespace server::game::texts
