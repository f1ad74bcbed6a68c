/*
 * Opens one SQLite connection and lends out compiled statements from a cache keyed by SQL text. A
 * Statement takes its sqlite3_stmt out of the cache when built and gives it back when destroyed;
 * in between it binds, steps and reads columns. Failures to open, compile, step or execute surface
 * as DbError. A Transaction brackets several statements and rolls them back unless it was
 * committed.
 */
#include "server/database.h"

namespace server {

void FairRecursiveMutex::lock() {
  std::thread::id me = std::this_thread::get_id();
  std::unique_lock lock(mutex_);
  if (owner_ == me) {
    ++depth_;
    return;
  }
  if (owner_ == std::thread::id() && waiters_.empty()) {
    owner_ = me;
    depth_ = 1;
    return;
  }
  // The Waiter lives on this thread's stack and the queue holds only its address, so this frame
  // must not end before unlock() has popped it and set `granted`.
  Waiter waiter;
  waiter.id = me;
  waiters_.push_back(&waiter);
  waiter.granted_cv.wait(lock, [&] { return waiter.granted; });
  depth_ = 1;  // the one unlocking made this thread the owner
}

size_t FairRecursiveMutex::waiting() {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

void FairRecursiveMutex::unlock() {
  std::lock_guard lock(mutex_);
  if (--depth_ > 0) return;
  if (waiters_.empty()) {
    owner_ = std::thread::id();
    return;
  }
  // Ownership passes straight to the oldest waiter: owner_ never becomes empty in between, so a
  // thread calling lock() now has to queue behind it. Notifying under mutex_ keeps the Waiter
  // alive until notify_one returns, since its thread cannot leave wait() before the mutex is free.
  Waiter* next = waiters_.front();
  waiters_.pop_front();
  owner_ = next->id;
  next->granted = true;
  next->granted_cv.notify_one();
}

namespace {
// More distinct texts than the server has statements would mean SQL built at run time: those are
// not kept.
constexpr size_t kMaxIdleStatements = 512;
}  // namespace

Statement::Statement(Database& db, std::string_view sql) : db_(db), sql_(sql), stmt_(db.Acquire(sql)) {}

Statement::~Statement() { db_.Release(std::move(sql_), stmt_); }

Statement& Statement::Bind(int index, int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}
Statement& Statement::Bind(int index, double value) {
  sqlite3_bind_double(stmt_, index, value);
  return *this;
}
Statement& Statement::Bind(int index, const std::string& value) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's string may die before
  // Step().
  sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  return *this;
}
Statement& Statement::Bind(int index, std::nullopt_t) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}
Statement& Statement::Bind(int index, const std::optional<int64_t>& value) {
  return value ? Bind(index, *value) : Bind(index, std::nullopt);
}
Statement& Statement::Bind(int index, const std::optional<std::string>& value) {
  return value ? Bind(index, *value) : Bind(index, std::nullopt);
}

bool Statement::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw DbError("step: " + db_.LastError());
}

void Statement::Run() {
  while (Step()) {
  }
}

bool Statement::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }
double Statement::Real(int column) const { return sqlite3_column_double(stmt_, column); }
std::string Statement::Text(int column) const {
  // The text is fetched before its byte count, because the fetch may convert the value and change
  // the size. Passing the count keeps embedded zero bytes; NULL becomes an empty string, which
  // OptText tells apart.
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt_, column));
}
std::optional<int64_t> Statement::OptInt(int column) const {
  if (IsNull(column)) return std::nullopt;
  return Int(column);
}
std::optional<std::string> Statement::OptText(int column) const {
  if (IsNull(column)) return std::nullopt;
  return Text(column);
}

Database::Database(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // SQLite can hand back a handle even when opening fails; it carries the message and still has
    // to be closed here, as the destructor does not run after a throwing constructor.
    std::string error = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw DbError("open " + path + ": " + error);
  }
  sqlite3_busy_timeout(db_, 5000);
  Exec("PRAGMA journal_mode=WAL");
  Exec("PRAGMA synchronous=NORMAL");
  Exec("PRAGMA foreign_keys=ON");
}

Database::~Database() {
  // Idle statements go first: sqlite3_close refuses to close a connection that still has
  // unfinalized ones.
  for (auto& [sql, stmt] : idle_) sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

sqlite3_stmt* Database::Acquire(std::string_view sql) {
  {
    std::lock_guard lock(cache_mutex_);
    auto it = idle_.find(std::string(sql));
    if (it != idle_.end()) {
      sqlite3_stmt* stmt = it->second;
      // Taking the entry out gives this caller sole use of the statement until Release. The cache
      // lock ends before the compile below, so a slow prepare does not hold up other cache users.
      idle_.erase(it);
      return stmt;
    }
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                         nullptr) != SQLITE_OK)
    throw DbError("prepare: " + LastError());
  return stmt;
}

void Database::Release(std::string sql, sqlite3_stmt* stmt) {
  if (!stmt) return;
  // A reset statement holds no read snapshot and no bound values.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  std::lock_guard lock(cache_mutex_);
  if (idle_.size() >= kMaxIdleStatements) {
    sqlite3_finalize(stmt);
    return;
  }
  idle_.emplace(std::move(sql), stmt);
}

void Database::Exec(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string text = error ? error : "unknown";
    sqlite3_free(error);
    throw DbError("exec: " + text);
  }
}

// This and Changes() describe the latest write on the whole connection, so read them under the
// same Lock() as that write.
int64_t Database::LastInsertId() const { return sqlite3_last_insert_rowid(db_); }
int Database::Changes() const { return sqlite3_changes(db_); }
std::string Database::LastError() const { return sqlite3_errmsg(db_); }

Transaction::Transaction(Database& db) : db_(db) { db_.Exec("BEGIN IMMEDIATE"); }
Transaction::~Transaction() {
  if (!done_) {
    try {
      db_.Exec("ROLLBACK");
    } catch (...) {
    }
  }
}
void Transaction::Commit() {
  // If COMMIT throws, done_ stays false and the destructor still tries the rollback. The
  // destructor swallows errors because it may run while another exception unwinds.
  db_.Exec("COMMIT");
  done_ = true;
}

}  // namespace server
