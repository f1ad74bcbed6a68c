// The server's messages to players (shown unchanged by the client, so Persian).
#pragma once

namespace server::texts {

// The constants are string literals with static lifetime, so a pointer to one can be kept or
// passed on without copying. As inline constexpr they have one definition however many sources
// include the header.
inline constexpr const char* kBadRequest = "درخواست نامعتبر است.";
// Asks the player to sign in again; Stats::Statistics answers with it when the calling account
// cannot be loaded.
inline constexpr const char* kUnauthorized = "نشست شما معتبر نیست. لطفا دوباره وارد شوید.";
inline constexpr const char* kNotFound = "مورد درخواستی پیدا نشد.";
inline constexpr const char* kServerError = "خطای سرور رخ داده است!";
inline constexpr const char* kTooLarge = "حجم درخواست بیش از حد مجاز است.";

inline constexpr const char* kPhoneInvalid = "شماره موبایل نامعتبر است.";
inline constexpr const char* kCodeSent = "کد تایید برای شما پیامک شد.";
inline constexpr const char* kCodeWrong = "کد وارد شده اشتباه است.";
// This text and kCodeAttempts send the player back for a new code; kCodeWrong only says that the
// code was wrong.
inline constexpr const char* kCodeExpired = "کد تایید منقضی شده است. لطفا دوباره کد بگیرید.";
inline constexpr const char* kCodeAttempts = "تعداد تلاش ها بیش از حد مجاز است. لطفا دوباره کد بگیرید.";
// This text and the next two ask the player to come back later, not to request another code. They
// speak of codes per number, sign-in tries per number and sign-in requests per address, the three
// things SignInLimits counts.
inline constexpr const char* kCodeLimit =
    "برای این شماره بیش از حد مجاز کد درخواست شده است. لطفا بعدا دوباره تلاش کنید.";
inline constexpr const char* kTryLimit =
    "تعداد تلاش های ورود با این شماره بیش از حد مجاز است. لطفا بعدا دوباره تلاش کنید.";
inline constexpr const char* kAddressSignInLimit =
    "تعداد درخواست های ورود از این نشانی بیش از حد مجاز است. لطفا بعدا دوباره تلاش کنید.";
inline constexpr const char* kVerified = "ورود با موفقیت انجام شد.";
inline constexpr const char* kAppUnknown = "این نسخه از برنامه پشتیبانی نمی شود.";
inline constexpr const char* kRealtimeDown = "اتصال به سرور پیام رسان برقرار نشد. لطفا دوباره تلاش کنید.";

// The bounds, 2 to 30 letters, are written into the text, so a change to the limit has to change
// this string too. The same goes for the other texts below that carry numbers.
inline constexpr const char* kNameInvalid = "نام باید بین 2 تا 30 حرف باشد.";
inline constexpr const char* kBirthInvalid = "سال تولد نامعتبر است.";
inline constexpr const char* kGenderInvalid = "جنسیت نامعتبر است.";
inline constexpr const char* kAvatarInvalid = "آواتار انتخابی نامعتبر است.";
inline constexpr const char* kProfileIncomplete = "ابتدا نمایه خود را تکمیل کنید.";
inline constexpr const char* kNotEnoughGems = "الماس کافی ندارید.";
inline constexpr const char* kImageInvalid = "فایل ارسالی یک تصویر معتبر نیست.";
inline constexpr const char* kImageTooLarge = "حجم تصویر بیش از حد مجاز است.";
// Names a maximum of 1024 by 1024 pixels; kImageTooLarge is about the size of the data instead.
inline constexpr const char* kImageDimensions = "ابعاد تصویر حداکثر 1024 در 1024 پیکسل است.";
// Two different waits: here the previous upload is still running, while kAvatarPending says the
// previous picture still awaits approval.
inline constexpr const char* kUploadRunning = "بارگذاری تصویر قبلی شما هنوز در جریان است.";
inline constexpr const char* kAvatarPending = "تصویر قبلی شما هنوز در انتظار تایید است.";
inline constexpr const char* kNameChanged = "نام شما با موفقیت تغییر کرد.";
inline constexpr const char* kPlayerNotFound = "بازیکن پیدا نشد.";

// The four promo refusals tell apart a code that is not valid, one already used, the player's own
// code, and a player who has already registered an invitation code.
inline constexpr const char* kPromoInvalid = "کد وارد شده معتبر نیست.";
inline constexpr const char* kPromoUsed = "این کد قبلا استفاده شده است.";
inline constexpr const char* kPromoOwn = "امکان استفاده از کد خودتان وجود ندارد.";
inline constexpr const char* kPromoInvited = "شما قبلا کد دعوت ثبت کرده اید.";
// Speaks of one try per day, so it only fits a limit that starts afresh daily.
inline constexpr const char* kLotteryUsed = "شما امروز شانس خود را امتحان کرده اید.";
inline constexpr const char* kLotteryInvalid = "جایزه نامعتبر است.";
// Stats::Statistics returns this for a period other than daily, weekly, monthly or total.
inline constexpr const char* kPeriodInvalid = "بازه آماری نامعتبر است.";

// States 2 to 40 letters, the same bounds as kLobbyNameInvalid but in a separate string: changing
// one limit leaves the other text as it is.
inline constexpr const char* kScenarioNameInvalid = "نام سناریو باید بین 2 تا 40 حرف باشد.";
// States a number from 3 to 20, both ends included.
inline constexpr const char* kScenarioPlayersInvalid = "تعداد بازیکنان باید عددی بین 3 تا 20 باشد.";
inline constexpr const char* kScenarioExists = "سناریویی با این نام وجود دارد.";
inline constexpr const char* kScenarioNotFound = "سناریو پیدا نشد.";
inline constexpr const char* kScenarioReadOnly = "این سناریو قابل ویرایش نیست!";
inline constexpr const char* kScenarioIncomplete = "نقش های این سناریو هنوز کامل نشده است.";
inline constexpr const char* kRoleNotFound = "نقش پیدا نشد.";
inline constexpr const char* kRoleInactive = "این نقش غیرفعال است.";
// Says that this role is limited to one person.
inline constexpr const char* kRoleOnce = "آستانه این نقش یک نفر میباشد!";
inline constexpr const char* kScenarioRolesFull = "نقش های این سناریو به تعداد بازیکنان رسیده است.";
inline constexpr const char* kRoleNotInScenario = "این نقش در سناریو نیست.";
inline constexpr const char* kCardInvalid = "کارت نامعتبر است.";
inline constexpr const char* kScenarioDeleted = "سناریو با موفقیت حذف شد!";

inline constexpr const char* kGameNotFound = "بازی پیدا نشد.";
inline constexpr const char* kLobbyNameInvalid = "نام لابی باید بین 2 تا 40 حرف باشد.";
// States only an upper bound, 32 letters, and no minimum.
inline constexpr const char* kLobbyPasswordInvalid = "رمز لابی حداکثر 32 حرف است.";
inline constexpr const char* kLobbyNotFound = "لابی پیدا نشد.";
inline constexpr const char* kLobbyClosed = "این لابی بسته شده است.";
inline constexpr const char* kWrongPassword = "رمز عبور اشتباه است!";
// Asks the player to try again later, unlike kWrongPassword, which only reports the wrong
// password.
inline constexpr const char* kPasswordAttempts =
    "تعداد تلاش های رمز این لابی بیش از حد مجاز است. لطفا بعدا دوباره تلاش کنید.";
inline constexpr const char* kPasswordOk = "رمز عبور صحیح است.";
inline constexpr const char* kLobbyFull = "ظرفیت این لابی تکمیل است.";
inline constexpr const char* kLobbyStarted = "این بازی شروع شده است.";
inline constexpr const char* kNotEnoughCoins = "سکه کافی برای ورود به بازی ندارید!";
inline constexpr const char* kAlreadyOwner = "شما یک لابی باز دارید. ابتدا آن را ببندید.";
inline constexpr const char* kUnfinishedGame = "شمار در حال حاضر بازی تمام نشده ای دارید!";
inline constexpr const char* kNotInRoom = "شما در این اتاق نیستید.";
inline constexpr const char* kNotOwner = "فقط سازنده لابی این کار را می تواند انجام دهد.";
inline constexpr const char* kNotYourself = "این درخواست فقط برای خود شما ممکن است.";
inline constexpr const char* kRoomNotFull = "هنوز همه بازیکنان وارد نشده اند.";
inline constexpr const char* kGameNotStarted = "بازی هنوز شروع نشده است.";
// The counterpart of kUnfinishedGame: that one says the player still has an unfinished game, this
// one that there is none.
inline constexpr const char* kNoOpenGame = "بازی نیمه تمامی برای شما وجود ندارد.";
// The limit of two moderators is spelled out in words here, so a search for the digit does not
// find it.
inline constexpr const char* kModeratorsFull = "این لابی دو ناظر دارد.";
inline constexpr const char* kCannotTargetOwner = "این کار روی سازنده لابی ممکن نیست.";

}  // namespace server::texts
