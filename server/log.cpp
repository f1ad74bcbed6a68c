/*
 * Writes each log line to stderr with its time and level, under one mutex so that lines from
 * parallel threads never mix.
 */
#include "server/log.h"

#include <cstdio>
#include <mutex>

#include "server/timefmt.h"

namespace server {

namespace {
std::mutex& LogMutex() {
  // Created on first use, so logging also works during static initialisation.
  static std::mutex m;
  return m;
}
void Write(const char* level, const std::string& line) {
  std::lock_guard<std::mutex> lock(LogMutex());
  std::fprintf(stderr, "%s %s %s\n", NowIso().c_str(), level, line.c_str());
  std::fflush(stderr);
}
}  // namespace

void LogInfo(const std::string& line) { Write("info", line); }
void LogError(const std::string& line) { Write("error", line); }

}  // namespace server
