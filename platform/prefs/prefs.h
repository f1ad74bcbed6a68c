// The device key-value store: text keys mapped to an int32 or a text, kept in SQLite in the data folder.
//
// With an engine, the writes of one frame go into one transaction, opened by the frame's first write
// and committed by a frame-end hook (and on Close / destruction). Without one every write commits at
// once, for tools and the server's tests. Main thread only, like every caller in the client.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace engine {
class Engine;
}

namespace platform::prefs {

class Prefs {
 public:
  // Opens (creating when missing) the store at `db_path`. The engine, when given, must outlive the store.
  explicit Prefs(const std::string& db_path, engine::Engine* engine = nullptr);
  ~Prefs();
  Prefs(const Prefs&) = delete;
  Prefs& operator=(const Prefs&) = delete;

  // The usual place of the store.
  static std::string PathIn(const std::string& data_folder);

  void SetInt(std::string_view key, int32_t value);
  void SetString(std::string_view key, std::string_view value);
  // A missing key, or one holding a text, reads as 0.
  int32_t GetInt(std::string_view key);
  // A missing key, or one holding an integer, reads as "".
  std::string GetString(std::string_view key);
  bool HasKey(std::string_view key);
  void DeleteKey(std::string_view key);
  void DeleteAll();

  // Commits the open frame transaction now, if any.
  void Commit();
  // Commits and closes; later calls throw.
  void Close();

  const std::string& path() const { return path_; }
  // Counts every write: a reader that polls keys can tell nothing changed since it last looked.
  uint64_t writes() const { return writes_; }

 private:
  void Exec(const char* sql);
  void BeforeWrite();
  sqlite3_stmt* Prepared(int which);
  [[noreturn]] void Fail(const char* what);

  std::string path_;
  sqlite3* db_ = nullptr;
  engine::Engine* engine_ = nullptr;
  int hook_id_ = 0;
  bool in_transaction_ = false;
  uint64_t writes_ = 0;
  sqlite3_stmt* statements_[7] = {};
};

}  // namespace platform::prefs
