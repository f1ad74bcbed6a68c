// Wall-clock times as stored and sent: ISO 8601 in UTC ("2024-03-01T18:30:00Z").
#pragma once

#include <ctime>
#include <string>

namespace server {

std::string IsoTime(std::time_t t);
std::string NowIso();
// Seconds since the epoch, with a fraction.
double NowSeconds();
// The calendar day "YYYY-MM-DD" (UTC) of `t`.
std::string DayKey(std::time_t t);

}  // namespace server
