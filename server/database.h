// The server's one SQLite connection. Every statement binds its values (no text is ever pasted into
// SQL). The connection is shared by the HTTP worker threads and the broker thread, so callers hold
// the lock returned by Lock() around a unit of work; Transaction commits or rolls back that unit.
// Prepared statements are kept by their SQL text and reused, so a call does not compile its SQL
// again each time (the same text in use twice at once gets a second statement).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace server {

class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A bound value: NULL, an integer, a real or a text.
using DbValue = std::variant<std::monostate, int64_t, double, std::string>;

class Database;

// A recursive mutex that hands itself to its waiters in the order they came, so that under many
// parallel requests none waits far longer than the others (std::mutex lets a newcomer barge ahead).
class FairRecursiveMutex {
 public:
  void lock();
  void unlock();
  // Threads waiting for it now.
  size_t waiting();

 private:
  struct Waiter {
    std::condition_variable granted_cv;
    std::thread::id id;
    bool granted = false;
  };
  std::mutex mutex_;
  std::thread::id owner_;
  int depth_ = 0;
  std::deque<Waiter*> waiters_;
};

class Statement {
 public:
  Statement(Database& db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, int64_t value);
  Statement& Bind(int index, int value) { return Bind(index, static_cast<int64_t>(value)); }
  Statement& Bind(int index, double value);
  Statement& Bind(int index, const std::string& value);
  Statement& Bind(int index, const char* value) { return Bind(index, std::string(value)); }
  Statement& Bind(int index, std::nullopt_t);
  Statement& Bind(int index, const std::optional<int64_t>& value);
  Statement& Bind(int index, const std::optional<std::string>& value);

  // Next row: true while there is one.
  bool Step();
  // Runs a statement that yields no rows.
  void Run();

  bool IsNull(int column) const;
  int64_t Int(int column) const;
  double Real(int column) const;
  std::string Text(int column) const;
  std::optional<int64_t> OptInt(int column) const;
  std::optional<std::string> OptText(int column) const;

 private:
  Database& db_;
  std::string sql_;  // the cache's key
  sqlite3_stmt* stmt_ = nullptr;
};

class Database {
 public:
  explicit Database(const std::string& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  using Guard = std::unique_lock<FairRecursiveMutex>;
  Guard Lock() { return Guard(mutex_); }

  // Runs SQL without parameters (schema, pragmas).
  void Exec(const std::string& sql);
  int64_t LastInsertId() const;
  int Changes() const;
  sqlite3* handle() const { return db_; }
  std::string LastError() const;

 private:
  friend class Statement;
  // A prepared statement for `sql`: an idle one from the cache, or a new one.
  sqlite3_stmt* Acquire(std::string_view sql);
  // Resets the statement and keeps it for the next use of the same text.
  void Release(std::string sql, sqlite3_stmt* stmt);

  sqlite3* db_ = nullptr;
  FairRecursiveMutex mutex_;
  std::mutex cache_mutex_;
  std::unordered_multimap<std::string, sqlite3_stmt*> idle_;
};

// BEGIN IMMEDIATE ... COMMIT; rolls back when destroyed without Commit().
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  void Commit();

 private:
  Database& db_;
  bool done_ = false;
};

}  // namespace server
