// Helpers shared by the rules' source files: activity builders, removing a seat from the game with
// its linked seats, counting the living.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "server/game/rules.h"

namespace server::game::detail {

// Refusal texts the player sees.
namespace refuse {
inline constexpr const char* kNotNow = "اکنون زمان این کار نیست.";
inline constexpr const char* kNotYourRole = "این توانایی در نقش شما نیست.";
inline constexpr const char* kNotAwake = "اکنون نوبت بیدار شدن نقش شما نیست.";
inline constexpr const char* kDead = "شما در بازی نیستید.";
inline constexpr const char* kLocked = "توانایی شما امشب غیرفعال است.";
inline constexpr const char* kRound = "این توانایی امشب قابل استفاده نیست.";
inline constexpr const char* kNoUses = "دفعات استفاده از این توانایی تمام شده است.";
inline constexpr const char* kTonightDone = "امشب از توانایی خود استفاده کرده اید.";
inline constexpr const char* kTeamDone = "تیم مافیا امشب تصمیم خود را گرفته است.";
inline constexpr const char* kNoMafiaShot = "امشب مافیا شلیک و حس ششم ندارد.";
inline constexpr const char* kBadTarget = "این بازیکن را نمی توان انتخاب کرد.";
inline constexpr const char* kNoSelf = "نمی توانید خودتان را انتخاب کنید.";
inline constexpr const char* kNeedGuess = "نقش مورد نظر را انتخاب کنید.";
inline constexpr const char* kBadText = "متن وارد شده معتبر نیست.";
inline constexpr const char* kDayOnly = "این توانایی در روز به کار می رود.";
inline constexpr const char* kNoGun = "شما تفنگی ندارید.";
inline constexpr const char* kNoCard = "کارتی برای انتخاب هدف در جریان نیست.";
inline constexpr const char* kCardUsed = "این کارت قبلا استفاده شده است.";
inline constexpr const char* kNotSuspect = "فقط بازیکن در حال خروج کارت انتخاب می کند.";
inline constexpr const char* kNoBomb = "بمبی در بازی نیست.";
}  // namespace refuse

Outcome Refused(std::string text);

json Data(wire::StateKind kind);
Activity ToAll(wire::StateKind kind, json data);
Activity ToSeats(wire::StateKind kind, json data, std::vector<int> seats);
Activity ToDarkTeam(wire::StateKind kind, json data);
// {"activity": {"player": p, "target": "t", ...}} with the decimal-text fields the client parses.
json ActivityField(int player, std::optional<int> target, std::string_view action = {},
                   std::optional<std::string> additional = std::nullopt);

bool ValidSeat(const GameState& state, int seat);
int AliveCount(const GameState& state);
bool IsOut(SeatState state);

// Takes the seat out of the game (`how`: killed, exiled, finished, left) and every seat linked to it
// (Jack's curse, the Hunter's mark) after it. Announced removals publish "Killed" to everyone; the
// night's are listed in early_day instead.
void Remove(GameState& state, int seat, SeatState how, Outcome& out, bool announce);
// Appends the win check's result.
void CheckWinInto(const GameState& state, Outcome& out);

// Gives the seat a role and side with the role's full uses (deal, purchase, Sherlock's take).
void GiveRole(GameState& state, int seat, const std::string& role, Side side);
// The "Bought"/"FaceOff"/"SherlockSixSense" announcement of a seat's new role, to that seat and to
// the dark team when the old or the new side is dark.
Activity RoleChange(const GameState& state, wire::StateKind kind, int seat, Side old_side);

// The Nostra's chosen team takes effect: "Nostra Dark" or "Nostra Result" to the Nostra.
void ApplyNostraChoice(GameState& state, Outcome& out);

}  // namespace server::game::detail
