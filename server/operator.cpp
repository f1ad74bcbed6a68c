/*
 * Runs one operator command against the data folder: listing, approving or refusing uploaded
 * pictures, or adding a promotion code. Options are parsed first, then the database is opened,
 * migrated and locked, and the first remaining word selects the branch. Exit code 0 means done, 2
 * a usage or promotion value error, and 1 that the data or files stood in the way. Approve and
 * refuse share the lookup and the path check before either touches a file.
 */
#include "server/operator.h"

#include <filesystem>
#include <ostream>

#include "server/crypto.h"
#include "server/database.h"
#include "server/migrations.h"
#include "server/timefmt.h"
#include "server/validate.h"

namespace server {

namespace {

namespace fs = std::filesystem;

constexpr int kUploadCost = 30;  // what the upload took; a refusal gives it back
constexpr int kMaxPromoCoins = 100000;

const char* kUsage =
    "usage: mafia-server operator [--data DIR] [--static DIR] pending\n"
    "       mafia-server operator [--data DIR] [--static DIR] approve ACCOUNT\n"
    "       mafia-server operator [--data DIR] [--static DIR] refuse ACCOUNT\n"
    "       mafia-server operator [--data DIR] add-promo CODE COINS\n";

// Twelve digits at most keep stoll from overflowing, so for account ids the length and not max is
// the limit. *out is written even when the range test fails: "100001" against 100000 stores the
// value and returns false.
bool Number(const std::string& text, int64_t max, int64_t* out) {
  if (text.empty() || text.size() > 12) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  *out = std::stoll(text);
  return *out > 0 && *out <= max;
}

struct Pending {
  int64_t account = 0;
  std::string file;  // relative to the data folder
};

bool PendingOf(Database& db, int64_t account, Pending* p) {
  Statement st(db, "SELECT pending_avatar FROM accounts WHERE id = ? AND pending_avatar IS NOT NULL");
  st.Bind(1, account);
  if (!st.Step()) return false;
  p->account = account;
  p->file = st.Text(0);
  return true;
}

// Only files the upload itself wrote are touched: "uploads/pending-<id>-<hex>.<ext>".
bool SafeUploadPath(const std::string& relative) {
  if (relative.rfind("uploads/pending-", 0) != 0) return false;
  // "uploads/" is 8 characters long, so the search from 8 looks for a second slash:
  // uploads/pending-7-ab.png passes, uploads/pending-7/ab.png does not.
  return relative.find("..") == std::string::npos && relative.find('/', 8) == std::string::npos;
}

}  // namespace

int RunOperator(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string data_dir = "mafia-data", static_dir;
  std::vector<std::string> words;
  for (size_t i = 0; i < args.size(); ++i) {
    // An option with nothing after it counts as a plain word, so "pending --data" has two words
    // and matches no command.
    if ((args[i] == "--data" || args[i] == "--static") && i + 1 < args.size()) {
      std::string& target = args[i] == "--data" ? data_dir : static_dir;
      target = args[++i];
    } else if (args[i] == "--help") {
      out << kUsage;
      return 0;
    } else {
      words.push_back(args[i]);
    }
  }
  // Derived after the loop, so --data counts wherever it stands among the words.
  if (static_dir.empty()) static_dir = data_dir + "/static";
  if (words.empty()) {
    err << kUsage;
    return 2;
  }
  const std::string db_path = data_dir + "/mafia.db";
  // Tested before the open, so a mistyped folder is reported before Database or Migrate does
  // anything there.
  if (!fs::exists(db_path)) {
    err << "no database at " << db_path << "\n";
    return 1;
  }
  Database db(db_path);
  Migrate(db);
  auto lock = db.Lock();
  const std::string& command = words[0];

  if (command == "pending" && words.size() == 1) {
    Statement st(db, "SELECT id, COALESCE(name, ''), pending_avatar, pending_avatar_at FROM accounts "
                     "WHERE pending_avatar IS NOT NULL ORDER BY pending_avatar_at");
    int n = 0;
    while (st.Step()) {
      out << st.Int(0) << "\t" << st.Text(1) << "\t" << data_dir << "/" << st.Text(2) << "\t" << st.Text(3) << "\n";
      ++n;
    }
    if (n == 0) out << "no pictures wait for approval\n";
    return 0;
  }

  if ((command == "approve" || command == "refuse") && words.size() == 2) {
    int64_t account = 0;
    Pending p;
    if (!Number(words[1], INT64_MAX / 2, &account) || !PendingOf(db, account, &p)) {
      err << "account " << words[1] << " has no picture waiting\n";
      return 1;
    }
    if (!SafeUploadPath(p.file)) {
      err << "the waiting picture of account " << account << " is not an upload: " << p.file << "\n";
      return 1;
    }
    const fs::path source = fs::path(data_dir) / p.file;
    std::error_code ec;
    if (command == "approve") {
      std::string name = "avatars/uploaded/" + std::to_string(account) + "-" + crypto::RandomHex(8) +
                         source.extension().string();
      fs::create_directories(fs::path(static_dir) / "avatars/uploaded", ec);
      fs::rename(source, fs::path(static_dir) / name, ec);
      // A rename can't cross file systems, and the two folders may lie on different ones; then
      // copy and delete do the move. A target folder that could not be created shows up as an
      // error here as well.
      if (ec) {
        fs::copy_file(source, fs::path(static_dir) / name, ec);
        if (ec) {
          err << "cannot move " << source << ": " << ec.message() << "\n";
          return 1;
        }
        fs::remove(source, ec);
      }
      // The row changes only once the file is in place; after a failed move the picture still
      // waits and approve can be repeated.
      Transaction tx(db);
      Statement(db, "UPDATE accounts SET avatar_file = ?, pending_avatar = NULL, pending_avatar_at = NULL, "
                    "updated_at = ? WHERE id = ?")
          .Bind(1, "static/" + name)
          .Bind(2, NowIso())
          .Bind(3, account)
          .Run();
      tx.Commit();
      out << "account " << account << ": picture approved, static/" << name << "\n";
    } else {
      fs::remove(source, ec);
      Transaction tx(db);
      // Clearing the picture and returning the gems happen in one UPDATE, so a second refuse stops
      // at PendingOf and pays nothing.
      Statement(db, "UPDATE accounts SET pending_avatar = NULL, pending_avatar_at = NULL, gems = gems + ?, "
                    "updated_at = ? WHERE id = ?")
          .Bind(1, kUploadCost)
          .Bind(2, NowIso())
          .Bind(3, account)
          .Run();
      tx.Commit();
      out << "account " << account << ": picture refused, " << kUploadCost << " gems given back\n";
    }
    return 0;
  }

  if (command == "add-promo" && words.size() == 3) {
    std::string code = words[1];
    // Codes are stored in capitals: "spring-5" becomes "SPRING-5". The cast is needed because
    // toupper is undefined for negative char values.
    for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    int64_t coins = 0;
    if (!validate::Token(code, 32) || !Number(words[2], kMaxPromoCoins, &coins)) {
      err << "a code is up to 32 letters, digits, '-' or '_'; coins from 1 to " << kMaxPromoCoins << "\n";
      return 2;
    }
    {
      Statement taken(db, "SELECT 1 FROM accounts WHERE promo = ?");
      taken.Bind(1, code);
      if (taken.Step()) {
        err << "the code " << code << " is a player's invitation code\n";
        return 1;
      }
    }
    Statement st(db, "INSERT OR IGNORE INTO promotion_codes (code, coins, created_at) VALUES (?, ?, ?)");
    st.Bind(1, code).Bind(2, coins).Bind(3, NowIso()).Run();
    // OR IGNORE skips a conflicting row without an error, so the count of changes tells whether
    // the code was new.
    if (db.Changes() == 0) {
      err << "the code " << code << " exists already\n";
      return 1;
    }
    out << "promotion code " << code << " added: " << coins << " coins\n";
    return 0;
  }

  err << kUsage;
  return 2;
}

}  // namespace server
