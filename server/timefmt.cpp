/*
 * Formats UTC times as text and reads the system clock; gmtime_r fills a local struct, so the
 * formatters share no static buffer between threads.
 */
#include "server/timefmt.h"

#include <chrono>

namespace server {

std::string IsoTime(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buffer;
}

std::string NowIso() { return IsoTime(std::time(nullptr)); }

// This is wall-clock time and can jump when the clock is set.
double NowSeconds() {
  using namespace std::chrono;
  return duration_cast<duration<double>>(system_clock::now().time_since_epoch()).count();
}

std::string DayKey(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &tm);
  return buffer;
}

}  // namespace server
