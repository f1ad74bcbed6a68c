/*
 * Answers the account calls, from sign-in to the daily wheel. Register stores a hashed code and
 * sends it, Verify trades that code for a bearer token, and Authenticate turns a token back into
 * an account id; the signed-in handlers work on call.account_id. Handlers that change an account
 * check the request's fields first, then take the database lock and write. Where a Transaction is
 * open, a return before Commit gives up its writes. Successful changes are answered through
 * ProfileAnswer, which reads the account again, so the client sees the stored state.
 */
#include "server/accounts.h"

#include <filesystem>
#include <fstream>

#include "platform/realtime/broker_token.h"
#include "server/crypto.h"
#include "server/image_check.h"
#include "server/log.h"
#include "server/lottery.h"
#include "server/models.h"
#include "server/texts.h"
#include "server/timefmt.h"
#include "server/validate.h"

namespace server {

namespace {
constexpr double kCodeLifetimeSeconds = 180;
// Stored with each code. The tries in limits_ are counted per number instead, so a fresh code
// resets this count but not that one.
constexpr int kCodeAttempts = 5;
constexpr int kStartingCoins = 1000;
constexpr int kStartingGems = 60;
constexpr int kUploadCost = 30;
constexpr int kNameChangeCost = 15;
constexpr int kInvitationCoins = 1000;
// Below the 4 MiB payload cap set in App::Init, so a picture slightly over this size still reaches
// Upload and gets its own answer.
constexpr size_t kMaxUploadBytes = 2 * 1024 * 1024;

// The phone is part of the hashed text, so the same four digits hash differently for two numbers.
// Register and Verify must both build it here, or no code would match.
std::string CodeHash(const std::string& phone, const std::string& code) {
  return crypto::Sha256Hex(phone + ":" + code);
}

// Draws eight characters until no account has the code. The alphabet holds exactly 32 characters,
// matching RandomBelow(32), and leaves out I, O, 0 and 1. Letters are upper case because Promo
// raises its input before the look-up. Call it with the database lock held up to the insert, so
// the code is still free when it is stored.
std::string NewPromoCode(Database& db) {
  static const char* alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  while (true) {
    std::string code;
    for (int i = 0; i < 8; ++i) code += alphabet[crypto::RandomBelow(32)];
    Statement st(db, "SELECT 1 FROM accounts WHERE promo = ?");
    st.Bind(1, code);
    if (!st.Step()) return code;
  }
}

// Both callers trim the name first, so outer blanks do not help a short name reach two characters.
bool ValidName(const std::string& name) {
  size_t n = validate::CodePoints(name);
  return validate::CleanText(name) && n >= 2 && n <= 30;
}

// Changes ASCII letters only and leaves other bytes alone. Each call returns a value, which is why
// Promo dereferences the result without a test.
std::optional<std::string> Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Callers hold the database lock. Keys in extra replace profile keys of the same name, and an
// account that no longer exists is answered as unauthorized.
Reply ProfileAnswer(Context& ctx, Database& db, int64_t id, json extra = json::object()) {
  auto account = LoadAccount(db, id);
  if (!account) return Fail(texts::kUnauthorized, "unauthorized");
  json data = ProfileJson(ctx, db, *account);
  for (auto& [key, value] : extra.items()) data[key] = value;
  return Ok(std::move(data));
}

// The prize table of the daily wheel: (amount, kind).
bool IsPrize(int amount, const std::string& kind) {
  static const std::pair<int, const char*> kPrizes[] = {{100, "coins"}, {200, "coins"}, {10, "gems"},
                                                        {300, "coins"}, {400, "coins"}, {20, "gems"},
                                                        {1000, "coins"}, {3000, "coins"}};
  // Amount and kind must match in the same row: 10 gems is a prize, 10 coins is not.
  for (const auto& [a, k] : kPrizes)
    if (a == amount && kind == k) return true;
  return false;
}
}  // namespace

std::optional<int> PresetFromAddress(std::string_view address) {
  static const std::string_view kTail = "static/avatars/avatar-";
  if (address.size() > 2048) return std::nullopt;
  // The last occurrence counts, and whatever comes before it, host included, is ignored, because
  // only the preset number is kept.
  auto at = address.rfind(kTail);
  if (at == std::string_view::npos) return std::nullopt;
  // The tail must start a path segment: "/static/avatars/avatar-3.png" passes,
  // "xstatic/avatars/avatar-3.png" does not.
  if (at != 0 && address[at - 1] != '/') return std::nullopt;
  std::string_view rest = address.substr(at + kTail.size());
  // Exactly one digit and ".png" may follow, so "3.png" gives 3, while "12.png" or a trailing
  // query string fails on length.
  if (rest.size() != 5 || rest.substr(1) != ".png" || rest[0] < '1' || rest[0] > '8') return std::nullopt;
  return rest[0] - '0';
}

Reply Accounts::Register(const Call& call) {
  // Counted before the fields are checked, so malformed calls use up the address's allowance too.
  // Verify draws on the same allowance.
  if (!limits_.TakeAddressCall(call.address, NowSeconds())) return Fail(texts::kAddressSignInLimit, "limit");
  std::string phone = validate::AsciiDigits(call.Field("phone_number").value_or(""));
  if (!validate::Phone(phone)) return Fail(texts::kPhoneInvalid, "phone");
  if (!validate::Token(call.Segment(0), 32)) return Fail(texts::kAppUnknown, "version");
  std::optional<std::string> details[4];
  const char* names[4] = {"os", "os_version", "device", "market"};
  // These details are optional: a missing one is bound as an empty optional, while one that is
  // present must be clean text of at most 200 bytes.
  for (int i = 0; i < 4; ++i) {
    details[i] = call.Field(names[i]);
    if (details[i] && (details[i]->size() > 200 || !validate::CleanText(*details[i])))
      return Fail(texts::kBadRequest, "field");
  }
  // Every text message costs the operator: a number gets a few per window, and a new code leaves
  // the number's wrong tries where they were.
  if (!limits_.TakeCode(phone, NowSeconds())) return Fail(texts::kCodeLimit, "limit");
  std::string code = crypto::RandomDigits(4);
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  Transaction tx(db);
  // One row per phone: asking again overwrites the earlier code, which stops working at once, and
  // starts the expiry and the five attempts anew.
  Statement st(db,
               "INSERT INTO sign_in_codes (phone, code_hash, expires_at, attempts_left, os, os_version, device, "
               "market, app_version, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
               "ON CONFLICT(phone) DO UPDATE SET code_hash = excluded.code_hash, expires_at = excluded.expires_at, "
               "attempts_left = excluded.attempts_left, os = excluded.os, os_version = excluded.os_version, "
               "device = excluded.device, market = excluded.market, app_version = excluded.app_version, "
               "created_at = excluded.created_at");
  st.Bind(1, phone)
      .Bind(2, CodeHash(phone, code))
      .Bind(3, NowSeconds() + ctx_.Scaled(kCodeLifetimeSeconds))
      .Bind(4, kCodeAttempts)
      .Bind(5, details[0])
      .Bind(6, details[1])
      .Bind(7, details[2])
      .Bind(8, details[3])
      .Bind(9, call.Segment(0))
      .Bind(10, NowIso())
      .Run();
  // The code is kept only when it was sent: a failed send leaves the old code and the count as they were.
  if (!ctx_.outbox->Send(phone, code)) {
    // No text went out, so the number gets this request back in its allowance.
    limits_.ReturnCode(phone);
    return Fail(texts::kServerError, "outbox");
  }
  tx.Commit();
  return Ok({{"response", texts::kCodeSent}});
}

// Checks the code, finds or creates the account and replaces its token under one lock and one
// transaction. The refusals inside differ in whether they commit: those that delete the code or
// count an attempt must, or the change would be lost.
Reply Accounts::Verify(const Call& call) {
  std::string phone = validate::AsciiDigits(call.Field("phone_number").value_or(""));
  std::string code = validate::AsciiDigits(call.Field("token").value_or(""));
  std::string app = call.Field("app").value_or("");
  if (!limits_.TakeAddressCall(call.address, NowSeconds())) return Fail(texts::kAddressSignInLimit, "limit");
  if (!validate::Phone(phone)) return Fail(texts::kPhoneInvalid, "phone");
  bool known_app = false;
  for (const auto& a : ctx_.config.client_apps) known_app = known_app || a == app;
  if (!known_app) return Fail(texts::kAppUnknown, "app");
  // Must agree with RandomDigits(4) in Register. Input of another form is refused here, before it
  // costs the number a try or the code an attempt.
  bool digits = code.size() == 4;
  for (char c : code) digits = digits && c >= '0' && c <= '9';
  if (!digits) return Fail(texts::kCodeWrong, "code");

  Database& db = *ctx_.db;
  int64_t account_id = 0;
  bool registered = false;
  std::string token;
  {
    auto lock = db.Lock();
    Transaction tx(db);
    Statement st(db, "SELECT code_hash, expires_at, attempts_left FROM sign_in_codes WHERE phone = ?");
    st.Bind(1, phone);
    // A number that never asked for a code and one whose code was already used or deleted get the
    // same answer as an expired code.
    if (!st.Step()) return Fail(texts::kCodeExpired, "code");
    std::string hash = st.Text(0);
    double expires = st.Real(1);
    int64_t attempts = st.Int(2);
    // Deletes the code but does not commit; each refusal that calls it commits right after.
    auto forget = [&] { Statement(db, "DELETE FROM sign_in_codes WHERE phone = ?").Bind(1, phone).Run(); };
    if (NowSeconds() > expires) {
      forget();
      tx.Commit();
      return Fail(texts::kCodeExpired, "code");
    }
    if (attempts <= 0) {
      forget();
      tx.Commit();
      return Fail(texts::kCodeAttempts, "code");
    }
    // A try is taken before the code is compared, so parallel guesses cannot pass the number's limit;
    // a right code gives it back.
    if (!limits_.TakeTry(phone, NowSeconds())) return Fail(texts::kTryLimit, "limit");
    if (!crypto::ConstantTimeEquals(hash, CodeHash(phone, code))) {
      // attempts is the count before this guess. A new code starts at 5, four wrong guesses bring
      // it to 1, and the fifth makes 1 - 1 = 0, so the row is deleted instead of being stored with
      // 0.
      if (attempts - 1 <= 0) {
        forget();
        tx.Commit();
        return Fail(texts::kCodeAttempts, "code");
      }
      Statement(db, "UPDATE sign_in_codes SET attempts_left = attempts_left - 1 WHERE phone = ?")
          .Bind(1, phone)
          .Run();
      tx.Commit();
      return Fail(texts::kCodeWrong, "code");
    }
    limits_.ReturnTry(phone);
    forget();
    Statement find(db, "SELECT id, name FROM accounts WHERE phone = ?");
    find.Bind(1, phone);
    if (find.Step()) {
      account_id = find.Int(0);
      // Tells whether the account has a name, not whether it existed: someone who signed in before
      // but never filled in the profile still gets false.
      registered = !find.IsNull(1) && !find.Text(1).empty();
    } else {
      std::string now = NowIso();
      Statement(db,
                "INSERT INTO accounts (phone, promo, coins, gems, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)")
          .Bind(1, phone)
          .Bind(2, NewPromoCode(db))
          .Bind(3, kStartingCoins)
          .Bind(4, kStartingGems)
          .Bind(5, now)
          .Bind(6, now)
          .Run();
      // Read before the token insert below, which would change the last inserted id.
      account_id = db.LastInsertId();
    }
    // The bearer token is also the account's broker password: signed for the account id, so the
    // broker's plugin checks it without being told about the account. The used code, the account and
    // its one live token are stored in one step.
    token = realtime::broker_token::Issue(ctx_.broker_token_key, std::to_string(account_id));
    // An account keeps one token, so signing in on a second device makes the first device's token
    // unknown to Authenticate.
    Statement(db, "DELETE FROM tokens WHERE account_id = ?").Bind(1, account_id).Run();
    // Only the hash is stored. The token itself leaves in this answer and cannot be read back from
    // the table later.
    Statement(db, "INSERT INTO tokens (token_hash, account_id, created_at) VALUES (?, ?, ?)")
        .Bind(1, crypto::Sha256Hex(token))
        .Bind(2, account_id)
        .Bind(3, NowIso())
        .Run();
    tx.Commit();
  }
  // The first lock ended with the block above, and ProfileAnswer reads the database again.
  auto lock = db.Lock();
  return ProfileAnswer(ctx_, db, account_id,
                       {{"token", token}, {"registered", registered}, {"response", texts::kVerified}});
}

std::optional<int64_t> Accounts::Authenticate(std::string_view token) {
  // Anything but 64 lower-case hex characters is turned away before hashing or touching the
  // database; upper-case hex is refused as well.
  if (token.size() != 64) return std::nullopt;
  for (char c : token)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  Statement st(db, "SELECT account_id FROM tokens WHERE token_hash = ?");
  st.Bind(1, crypto::Sha256Hex(token));
  if (!st.Step()) return std::nullopt;
  return st.Int(0);
}

Reply Accounts::View(const Call& call) {
  // The segment is checked for form only; the profile shown is that of call.account_id.
  if (!validate::Token(call.Segment(0), 32)) return Fail(texts::kAppUnknown, "version");
  auto lock = ctx_.db->Lock();
  return ProfileAnswer(ctx_, *ctx_.db, call.account_id);
}

// Writes the whole profile at once, so name, birth year, gender and preset must all be valid or
// nothing is stored.
Reply Accounts::Update(const Call& call) {
  std::string name = validate::Trim(call.Field("name").value_or(""));
  std::string birth = validate::AsciiDigits(validate::Trim(call.Field("birthdate").value_or("")));
  std::string gender = call.Field("gender").value_or("");
  auto preset = PresetFromAddress(call.Field("avatar").value_or(""));
  if (!ValidName(name)) return Fail(texts::kNameInvalid, "name");
  auto year = validate::SmallNumber(birth, 9999);
  // The length is tested apart from the value, so a five-character form such as "01380" is refused
  // whatever number it stands for.
  if (birth.size() != 4 || !year || *year < 1300 || *year > 1404) return Fail(texts::kBirthInvalid, "birthdate");
  if (gender != "male" && gender != "female") return Fail(texts::kGenderInvalid, "gender");
  if (!preset) return Fail(texts::kAvatarInvalid, "avatar");
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  // Choosing a preset drops the uploaded picture by clearing avatar_file. pending_avatar is not
  // touched, so a picture awaiting approval keeps waiting.
  Statement(db,
            "UPDATE accounts SET name = ?, birthdate = ?, gender = ?, avatar_preset = ?, avatar_file = NULL, "
            "updated_at = ? WHERE id = ?")
      .Bind(1, name)
      .Bind(2, *year)
      .Bind(3, gender)
      .Bind(4, *preset)
      .Bind(5, NowIso())
      .Bind(6, call.account_id)
      .Run();
  return ProfileAnswer(ctx_, db, call.account_id);
}

Reply Accounts::ProfileUpdate(const Call& call) {
  auto preset = PresetFromAddress(call.Field("avatar").value_or(""));
  if (!preset) return Fail(texts::kAvatarInvalid, "avatar");
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  // Preset and avatar_file change together here as in Update; setting the preset alone would leave
  // the old file on the account.
  Statement(db, "UPDATE accounts SET avatar_preset = ?, avatar_file = NULL, updated_at = ? WHERE id = ?")
      .Bind(1, *preset)
      .Bind(2, NowIso())
      .Bind(3, call.account_id)
      .Run();
  return ProfileAnswer(ctx_, db, call.account_id);
}

// Takes the database lock twice, for the early checks and for the write, and reads and decodes the
// picture between them, so a slow decode does not hold up other calls that need the database.
Reply Accounts::Upload(const Call& call) {
  auto file = call.files.find("image");
  if (file == call.files.end()) return Fail(texts::kImageInvalid, "image");
  const std::string& bytes = file->second.content;
  if (bytes.size() > kMaxUploadBytes) return Fail(texts::kImageTooLarge, "image");

  // Cheap checks first: whether the account may upload at all, then what the header declares; the
  // decode, the costly part, comes last and once per account at a time.
  {
    std::lock_guard gate(uploads_mutex_);
    if (!uploading_.insert(call.account_id).second) return Fail(texts::kUploadRunning, "busy");
  }
  // Clears the account's mark on every way out, early returns and exceptions included. It is built
  // only after the insert succeeded, so a refused second upload cannot clear the mark of the one
  // still running.
  struct Leave {
    Accounts* self;
    int64_t id;
    ~Leave() {
      std::lock_guard gate(self->uploads_mutex_);
      self->uploading_.erase(id);
    }
  } leave{this, call.account_id};
  Database& db = *ctx_.db;
  {
    auto lock = db.Lock();
    auto account = LoadAccount(db, call.account_id);
    if (!account) return Fail(texts::kUnauthorized, "unauthorized");
    if (account->pending_avatar) return Fail(texts::kAvatarPending, "pending");
    // An early answer only; the UPDATE further down tests the gems again and decides.
    if (account->gems < kUploadCost) return Fail(texts::kNotEnoughGems, "gems");
  }
  auto header = ReadImageHeader(bytes);
  if (!header) return Fail(texts::kImageInvalid, "image");
  if (!header->fits()) return Fail(texts::kImageDimensions, "image");
  if (!DecodesFully(bytes)) return Fail(texts::kImageInvalid, "image");
  ImageKind kind = header->kind;

  auto lock = db.Lock();
  // Pending pictures stay outside the static folder until an operator approves them.
  std::string relative = "uploads/pending-" + std::to_string(call.account_id) + "-" + crypto::RandomHex(8) + "." +
                         (kind == ImageKind::Png ? "png" : "jpg");
  // The database keeps the relative name, while the disk calls use this path under data_dir.
  std::string path = ctx_.config.data_dir + "/" + relative;
  std::error_code ec;
  // The error code is not looked at here: if the folder is missing, the write below fails and is
  // answered there.
  std::filesystem::create_directories(ctx_.config.data_dir + "/uploads", ec);
  {
    // The file is written before the row that names it, so a failed write leaves neither a charge
    // nor a pending entry.
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the test after it also catches an error that appears only
    // then, such as a full disk.
    out.close();
    if (!out) {
      std::filesystem::remove(path, ec);
      return Fail(texts::kServerError, "storage");
    }
  }
  // The account was checked without the lock held through the decode: charge it only if it still
  // qualifies, and keep no file for a refused upload.
  Transaction tx(db);
  Statement(db,
            "UPDATE accounts SET pending_avatar = ?, pending_avatar_at = ?, gems = gems - ?, updated_at = ? "
            "WHERE id = ? AND pending_avatar IS NULL AND gems >= ?")
      .Bind(1, relative)
      .Bind(2, NowIso())
      .Bind(3, kUploadCost)
      .Bind(4, NowIso())
      .Bind(5, call.account_id)
      .Bind(6, kUploadCost)
      .Run();
  // No row changed means the WHERE clause refused: a picture is pending by now, the gems fell
  // below 30, or the account is gone.
  if (db.Changes() == 0) {
    std::filesystem::remove(path, ec);
    return Fail(texts::kAvatarPending, "pending");
  }
  tx.Commit();
  return ProfileAnswer(ctx_, db, call.account_id, {{"response", "uploaded"}});
}

// The segment is either an account id or a seat number, told apart by size: 100500 is looked up as
// an account, 7 as a seat, and 5000 is neither and is refused as a bad request.
Reply Accounts::Card(const Call& call) {
  const std::string& who = call.Segment(0);
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  std::optional<int64_t> target;
  if (auto id = validate::Id(who); id && *id > 100000) {
    target = *id;
  } else if (auto seat = validate::SmallNumber(who, 99)) {
    // A seat number names the occupant of that seat in the caller's own open room.
    Statement st(db,
                 "SELECT s2.account_id FROM seats s1 JOIN lobbies l ON l.id = s1.lobby_id "
                 "JOIN seats s2 ON s2.lobby_id = l.id AND s2.seat = ? "
                 "WHERE s1.account_id = ? AND l.state IN ('created', 'playing') AND s2.account_id IS NOT NULL "
                 "ORDER BY l.id DESC LIMIT 1");
    // s1 is the caller's own seat and leads to the lobby, s2 is the seat asked for in it. If the
    // caller sits in several open lobbies, the highest id wins; an empty seat gives no row and
    // ends as not found.
    st.Bind(1, *seat).Bind(2, call.account_id);
    if (st.Step()) target = st.Int(0);
  } else {
    return Fail(texts::kBadRequest, "player");
  }
  if (!target) return Fail(texts::kPlayerNotFound, "player");
  auto account = LoadAccount(db, *target);
  // The card reads *account->name without a test, so an account that is not completed must be
  // turned away here. It gets the same answer as an unknown one.
  if (!account || !account->completed()) return Fail(texts::kPlayerNotFound, "player");
  // Without plays the result is 0 instead of a division by zero; 3 wins in 8 plays give 37.5.
  double win_percent =
      account->plays > 0 ? 100.0 * static_cast<double>(account->wins) / static_cast<double>(account->plays) : 0.0;
  return Ok({{"id", account->id},
             {"name", *account->name},
             {"avatar", AvatarUrl(ctx_, *account)},
             {"wins", account->wins},
             {"plays", account->plays},
             {"score", account->score},
             {"birthdate", account->birthdate ? json(*account->birthdate) : json(nullptr)},
             {"win_percent", win_percent}});
}

Reply Accounts::ChangeName(const Call& call) {
  // The key has a capital N here, unlike the one Update reads.
  std::string name = validate::Trim(call.Field("Name").value_or(""));
  if (!ValidName(name)) return Fail(texts::kNameInvalid, "name");
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  Transaction tx(db);
  // Test and charge are one statement, so the balance cannot fall below zero: 15 gems pay and
  // leave 0, 14 change no row.
  Statement st(db, "UPDATE accounts SET name = ?, gems = gems - ?, updated_at = ? WHERE id = ? AND gems >= ?");
  st.Bind(1, name).Bind(2, kNameChangeCost).Bind(3, NowIso()).Bind(4, call.account_id).Bind(5, kNameChangeCost);
  st.Run();
  if (db.Changes() == 0) return Fail(texts::kNotEnoughGems, "gems");
  tx.Commit();
  return ProfileAnswer(ctx_, db, call.account_id, {{"response", texts::kNameChanged}});
}

Reply Accounts::Promo(const Call& call) {
  const std::string& raw = call.Segment(0);
  if (!validate::Token(raw, 32)) return Fail(texts::kPromoInvalid, "promo");
  // Codes are matched in upper case, so a code stored with lower-case letters would not be found.
  std::string code = *Upper(raw);
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  Transaction tx(db);
  int64_t coins = 0;
  bool invitation = false;
  {
    // This table is asked first, so a code that is also some account's own promo pays the coins
    // listed here and does not count as an invitation.
    Statement st(db, "SELECT coins FROM promotion_codes WHERE code = ?");
    st.Bind(1, code);
    if (st.Step()) {
      coins = st.Int(0);
    } else {
      Statement owner(db, "SELECT id FROM accounts WHERE promo = ?");
      owner.Bind(1, code);
      if (!owner.Step()) return Fail(texts::kPromoInvalid, "promo");
      if (owner.Int(0) == call.account_id) return Fail(texts::kPromoOwn, "promo");
      coins = kInvitationCoins;
      invitation = true;
    }
  }
  {
    Statement used(db, "SELECT invitation, code FROM promo_redemptions WHERE account_id = ? AND (code = ? OR invitation = ?)");
    // Rows are stored with invitation 0 or 1, so 2 matches none of them. A listed code is
    // therefore blocked only by its own earlier use, an invitation also by any earlier invitation.
    used.Bind(1, call.account_id).Bind(2, code).Bind(3, invitation ? 1 : 2);
    if (used.Step()) return Fail(used.Text(1) == code ? texts::kPromoUsed : texts::kPromoInvited, "promo");
  }
  // The redemption and the coins share one transaction, so neither is stored without the other.
  // Only the caller is paid; the owner of an invitation code gets nothing here.
  Statement(db, "INSERT INTO promo_redemptions (account_id, code, invitation, at) VALUES (?, ?, ?, ?)")
      .Bind(1, call.account_id)
      .Bind(2, code)
      .Bind(3, invitation ? 1 : 0)
      .Bind(4, NowIso())
      .Run();
  Statement(db, "UPDATE accounts SET coins = coins + ?, updated_at = ? WHERE id = ?")
      .Bind(1, coins)
      .Bind(2, NowIso())
      .Bind(3, call.account_id)
      .Run();
  tx.Commit();
  return ProfileAnswer(ctx_, db, call.account_id, {{"response", "ok"}});
}

Reply Accounts::CheckLottery(const Call& call) {
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  std::string day = lottery::PlayersDay(std::time(nullptr));
  // Asking does not use up the spin: no row is added to lottery_spins here, only in LotteryCredit.
  if (lottery::Spun(db, call.account_id, day)) return Ok({{"response", "used"}});
  // The server draws; the wheel only shows where it stopped.
  lottery::Prize prize = lottery::TodaysDraw(db, call.account_id, day, lottery::RandomPercent);
  return Ok({{"response", "usable"}, {"prize", prize.number}, {"type", prize.kind}, {"amount", prize.amount}});
}

Reply Accounts::LotteryCredit(const Call& call) {
  std::string kind = call.Field("type").value_or("");
  auto amount = validate::SmallNumber(call.Field("amount").value_or(""), 9999);
  // Refuses pairs that are not on the wheel before the database is touched. It also limits kind to
  // "coins" or "gems", which the choice of UPDATE below relies on.
  if (!amount || !IsPrize(*amount, kind)) return Fail(texts::kLotteryInvalid, "prize");
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  Transaction tx(db);
  std::string day = lottery::PlayersDay(std::time(nullptr));
  // Checked under the same lock that covers the insert and the credit, so two claims sent together
  // cannot both find the day unused.
  if (lottery::Spun(db, call.account_id, day)) return Fail(texts::kLotteryUsed, "lottery");
  // Only the prize the server drew is credited; a claim of another one is refused.
  lottery::Prize prize = lottery::TodaysDraw(db, call.account_id, day, lottery::RandomPercent);
  if (prize.amount != *amount || kind != prize.kind) return Fail(texts::kLotteryInvalid, "prize");
  Statement(db, "INSERT INTO lottery_spins (account_id, day, kind, amount, at) VALUES (?, ?, ?, ?, ?)")
      .Bind(1, call.account_id)
      .Bind(2, day)
      .Bind(3, kind)
      .Bind(4, *amount)
      .Bind(5, NowIso())
      .Run();
  // A column name cannot be a bound parameter, hence two fixed statements; anything other than
  // "coins" is "gems" by now.
  Statement(db, kind == "coins" ? "UPDATE accounts SET coins = coins + ?, updated_at = ? WHERE id = ?"
                                : "UPDATE accounts SET gems = gems + ?, updated_at = ? WHERE id = ?")
      .Bind(1, *amount)
      .Bind(2, NowIso())
      .Bind(3, call.account_id)
      .Run();
  tx.Commit();
  return ProfileAnswer(ctx_, db, call.account_id, {{"response", "credited"}, {"prize", prize.number}});
}

}  // namespace server
