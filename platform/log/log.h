// The debug log: lines to stderr and/or a file in the data folder. Every line passes RedactSecrets,
// so a raw answer body or a request form written here never carries a token or a code.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace platform::log {

enum class Level { Debug, Info, Warning, Error };
const char* LevelName(Level level);

struct LogOptions {
  bool to_stderr = true;
  std::string file_path;  // empty: no file
  Level min_level = Level::Debug;
};

// The usual place of the log file.
std::string LogFileIn(const std::string& data_folder);

class Logger {
 public:
  explicit Logger(LogOptions options = {});
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Safe from any thread (audio threads log too).
  void Write(Level level, std::string_view text);
  void Reconfigure(LogOptions options);

  // Also hands every (already redacted) line to `sink`, e.g. the front end's console; null removes it.
  void SetSink(std::function<void(Level, const std::string&)> sink);

 private:
  void OpenFile();

  std::mutex mutex_;
  LogOptions options_;
  std::atomic<Level> min_level_;
  FILE* file_ = nullptr;
  std::function<void(Level, const std::string&)> sink_;
};

// The process's debug log (stderr only until configured).
Logger& Default();
void Configure(LogOptions options);

inline void Debug(std::string_view text) { Default().Write(Level::Debug, text); }
inline void Info(std::string_view text) { Default().Write(Level::Info, text); }
inline void Warning(std::string_view text) { Default().Write(Level::Warning, text); }
inline void Error(std::string_view text) { Default().Write(Level::Error, text); }

}  // namespace platform::log
