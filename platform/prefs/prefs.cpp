/*
 * Keeps the key-value table behind one SQLite connection and a fixed set of statements prepared in
 * the constructor. A call fetches its statement, binds the key, steps it, and leaves the reset to
 * a guard object. Writes first pass through BeforeWrite, which counts them and opens the frame's
 * transaction when there is an engine. Reads use the same connection, so they see writes that are
 * not committed yet.
 */
#include "platform/prefs/prefs.h"

#include <sqlite3.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>

#include "engine/engine.h"

namespace platform::prefs {

namespace {
// The value column has no declared type, so SQLite keeps each value's own storage class: that is how
// a key remembers whether it holds an integer or a text.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, value) WITHOUT ROWID";

// The order must match the texts in kSql, and kCount (7) must equal the size of the statements_
// array in the class.
enum Stmt { kSet, kGet, kHas, kDelete, kDeleteAll, kBegin, kCommit, kCount };
constexpr const char* kSql[kCount] = {
    "INSERT OR REPLACE INTO prefs (key, value) VALUES (?1, ?2)",
    "SELECT value FROM prefs WHERE key = ?1",
    "SELECT 1 FROM prefs WHERE key = ?1",
    "DELETE FROM prefs WHERE key = ?1",
    "DELETE FROM prefs",
    "BEGIN IMMEDIATE",
    "COMMIT",
};

// An empty view may have a null data pointer, which SQLite would bind as NULL.
void BindText(sqlite3_stmt* s, int index, std::string_view text) {
  sqlite3_bind_text(s, index, text.empty() ? "" : text.data(), static_cast<int>(text.size()),
                    SQLITE_TRANSIENT);
}

// Resets the statement whichever way the step ends.
struct Reset {
  // Since this runs on scope exit, Fail has already read SQLite's error message when the reset
  // happens. A SELECT left without a reset would keep its read open.
  sqlite3_stmt* s;
  ~Reset() {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
};
}  // namespace

std::string Prefs::PathIn(const std::string& data_folder) {
  return (std::filesystem::path(data_folder) / "prefs.sqlite3").string();
}

Prefs::Prefs(const std::string& db_path, engine::Engine* engine) : path_(db_path), engine_(engine) {
  std::error_code ec;
  auto parent = std::filesystem::path(db_path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  if (sqlite3_open_v2(db_path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    // A failed open usually still yields a handle, which carries the message and has to be closed.
    // The destructor does not run for a constructor that throws, so it is closed here.
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("prefs: cannot open " + db_path + ": " + msg);
  }
  sqlite3_busy_timeout(db_, 5000);
  Exec("PRAGMA journal_mode=WAL");
  Exec("PRAGMA synchronous=NORMAL");
  // The table must exist before the loop below, because preparing a statement on a missing table
  // fails.
  Exec(kSchema);
  for (int i = 0; i < kCount; ++i)
    if (sqlite3_prepare_v2(db_, kSql[i], -1, &statements_[i], nullptr) != SQLITE_OK) Fail("prepare");
  if (engine_) {
    hook_id_ = engine_->AddFrameEndHook([this] {
      try {
        Commit();
      } catch (...) {
        engine_->ReportException(std::current_exception(), "prefs commit");
      }
    });
  }
}

Prefs::~Prefs() {
  try {
    Close();
  } catch (const std::exception& e) {
    // Nothing can be thrown from here; the frame's writes are lost and that is said.
    std::fprintf(stderr, "prefs: closing %s failed: %s\n", path_.c_str(), e.what());
  }
}

// The order matters: the commit needs its prepared statement, and sqlite3_close refuses a
// connection that still has statements. A commit error is therefore held until everything is
// released and thrown last. A second call finds no connection and returns at once.
void Prefs::Close() {
  if (!db_) return;
  if (hook_id_ && engine_) engine_->RemoveFrameEndHook(hook_id_);
  hook_id_ = 0;
  std::exception_ptr failure;
  try {
    Commit();
  } catch (...) {
    failure = std::current_exception();
  }
  for (auto*& s : statements_) {
    sqlite3_finalize(s);
    s = nullptr;
  }
  sqlite3_close(db_);
  db_ = nullptr;
  if (failure) std::rethrow_exception(failure);
}

void Prefs::Fail(const char* what) {
  throw std::runtime_error(std::string("prefs: ") + what +
                           " failed: " + (db_ ? sqlite3_errmsg(db_) : "closed"));
}

void Prefs::Exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw std::runtime_error(std::string("prefs: ") + sql + ": " + msg);
  }
}

sqlite3_stmt* Prefs::Prepared(int which) {
  if (!db_) throw std::logic_error("prefs: used after Close");
  return statements_[which];
}

// Of three writes in one frame, the first runs BEGIN and the other two find in_transaction_ set,
// so one commit covers them all. The counter rises before the write is tried, so a write that
// fails is counted too.
void Prefs::BeforeWrite() {
  ++writes_;
  if (!engine_ || in_transaction_) return;
  sqlite3_stmt* s = Prepared(kBegin);
  Reset r{s};
  if (sqlite3_step(s) != SQLITE_DONE) Fail("begin");
  in_transaction_ = true;
}

void Prefs::Commit() {
  if (!in_transaction_ || !db_) return;
  // A failed write (disk full) may have rolled the transaction back already; that write has thrown.
  if (sqlite3_get_autocommit(db_)) {
    in_transaction_ = false;
    return;
  }
  sqlite3_stmt* s = Prepared(kCommit);
  Reset r{s};
  // On failure in_transaction_ stays true, so the next frame end tries the commit again.
  if (sqlite3_step(s) != SQLITE_DONE) Fail("commit");
  in_transaction_ = false;
}

void Prefs::SetInt(std::string_view key, int32_t value) {
  // Fetched before BeforeWrite, so that a closed store throws before the write is counted; the
  // other writers keep this order.
  sqlite3_stmt* s = Prepared(kSet);
  BeforeWrite();
  Reset r{s};
  BindText(s, 1, key);
  sqlite3_bind_int(s, 2, value);
  if (sqlite3_step(s) != SQLITE_DONE) Fail("SetInt");
}

void Prefs::SetString(std::string_view key, std::string_view value) {
  sqlite3_stmt* s = Prepared(kSet);
  BeforeWrite();
  Reset r{s};
  BindText(s, 1, key);
  BindText(s, 2, value);
  if (sqlite3_step(s) != SQLITE_DONE) Fail("SetString");
}

int32_t Prefs::GetInt(std::string_view key) {
  sqlite3_stmt* s = Prepared(kGet);
  Reset r{s};
  BindText(s, 1, key);
  int rc = sqlite3_step(s);
  if (rc == SQLITE_DONE) return 0;
  if (rc != SQLITE_ROW) Fail("GetInt");
  // Without this test SQLite would convert the value, and the text "12" would read as 12 instead
  // of 0.
  if (sqlite3_column_type(s, 0) != SQLITE_INTEGER) return 0;
  return sqlite3_column_int(s, 0);
}

std::string Prefs::GetString(std::string_view key) {
  sqlite3_stmt* s = Prepared(kGet);
  Reset r{s};
  BindText(s, 1, key);
  int rc = sqlite3_step(s);
  if (rc == SQLITE_DONE) return {};
  if (rc != SQLITE_ROW) Fail("GetString");
  if (sqlite3_column_type(s, 0) != SQLITE_TEXT) return {};
  auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  // The explicit length keeps zero bytes inside the text, and the copy is made before the guard's
  // reset ends the life of SQLite's buffer.
  return std::string(text, static_cast<size_t>(sqlite3_column_bytes(s, 0)));
}

bool Prefs::HasKey(std::string_view key) {
  sqlite3_stmt* s = Prepared(kHas);
  Reset r{s};
  BindText(s, 1, key);
  int rc = sqlite3_step(s);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) Fail("HasKey");
  return rc == SQLITE_ROW;
}

void Prefs::DeleteKey(std::string_view key) {
  sqlite3_stmt* s = Prepared(kDelete);
  BeforeWrite();
  Reset r{s};
  BindText(s, 1, key);
  if (sqlite3_step(s) != SQLITE_DONE) Fail("DeleteKey");
}

void Prefs::DeleteAll() {
  sqlite3_stmt* s = Prepared(kDeleteAll);
  BeforeWrite();
  Reset r{s};
  if (sqlite3_step(s) != SQLITE_DONE) Fail("DeleteAll");
}

}  // namespace platform::prefs
