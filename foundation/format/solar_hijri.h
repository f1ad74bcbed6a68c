// The Solar Hijri (Persian) calendar date of a moment, for ages and dates shown to players.
#pragma once

#include <ctime>

namespace foundation {

struct SolarHijriDate {
  int year = 0;
  int month = 0;  // 1..12, Farvardin first
  int day = 0;
};

// The calendar date of a Gregorian date (proleptic, years 1600..2400).
SolarHijriDate ToSolarHijri(int gregorian_year, int gregorian_month, int gregorian_day);
// Today's date in Iran (UTC+03:30) at `now`.
SolarHijriDate SolarHijriToday(std::time_t now);

}  // namespace foundation
