/*
 * Writes log lines to stderr, a file and an optional sink. Write filters by level, redacts the
 * text, adds a UTC time stamp and then takes mutex_ for the output, so lines from several threads
 * do not mix. Reconfigure and SetSink take the same mutex_ before they swap the targets. The free
 * Configure changes the shared logger that Default returns.
 */
#include "platform/log/log.h"

#include <chrono>
#include <ctime>
#include <filesystem>

#include "platform/log/redact.h"

namespace platform::log {

namespace {
std::string TimeStamp() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  // Keeps the part below one second: 1700000012345 % 1000 is 345.
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}
}  // namespace

const char* LevelName(Level level) {
  switch (level) {
    case Level::Debug:
      return "debug";
    case Level::Info:
      return "info";
    case Level::Warning:
      return "warning";
    case Level::Error:
      return "error";
  }
  return "debug";
}

std::string LogFileIn(const std::string& data_folder) {
  return (std::filesystem::path(data_folder) / "debug.log").string();
}

Logger::Logger(LogOptions options) : options_(std::move(options)), min_level_(options_.min_level) {
  OpenFile();
}

Logger::~Logger() {
  if (file_) std::fclose(file_);
}

// Takes no lock itself: Reconfigure calls it with mutex_ held. An empty path closes the old file
// and leaves file logging off.
void Logger::OpenFile() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (options_.file_path.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(options_.file_path).parent_path(), ec);
  // Append mode keeps the lines of earlier runs.
  file_ = std::fopen(options_.file_path.c_str(), "a");
  if (!file_) std::fprintf(stderr, "debug log: cannot open %s\n", options_.file_path.c_str());
}

void Logger::Reconfigure(LogOptions options) {
  std::lock_guard lock(mutex_);
  options_ = std::move(options);
  min_level_ = options_.min_level;
  OpenFile();
}

void Logger::SetSink(std::function<void(Level, const std::string&)> sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

void Logger::Write(Level level, std::string_view text) {
  // Tested before redaction and locking, so a filtered line costs little.
  if (level < min_level_.load()) return;
  std::string clean = RedactSecrets(text);
  std::string line = TimeStamp() + " [" + LevelName(level) + "] " + clean + "\n";
  std::lock_guard lock(mutex_);
  if (options_.to_stderr) std::fputs(line.c_str(), stderr);
  if (file_) {
    std::fputs(line.c_str(), file_);
    // Flushed line by line, so that a crash does not lose lines held in the buffer.
    std::fflush(file_);
  }
  // The sink gets the redacted text without time stamp or newline. It runs with mutex_ held, so a
  // slow sink delays other writers.
  if (sink_) sink_(level, clean);
}

Logger& Default() {
  static Logger logger;
  return logger;
}

void Configure(LogOptions options) { Default().Reconfigure(std::move(options)); }

}  // namespace platform::log
