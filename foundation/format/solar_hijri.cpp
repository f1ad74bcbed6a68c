/*
 * Converts a Gregorian date by turning it into a running day count and splitting that count into
 * Solar Hijri years, months and days.
 */
#include "foundation/format/solar_hijri.h"

namespace foundation {

SolarHijriDate ToSolarHijri(int gy, int gm, int gd) {
  // Day counting over the calendar's 33-year cycles (12053 days) and 4-year leap groups.
  static const int kDaysBeforeMonth[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  // From March on, the leap day of gy itself must be counted.
  long gy2 = gm > 2 ? gy + 1 : gy;
  long days = 355666 + 365L * gy + (gy2 + 3) / 4 - (gy2 + 99) / 100 + (gy2 + 399) / 400 + gd +
              kDaysBeforeMonth[gm - 1];
  // 2024-03-20 gives 1094997 days: 90 cycles and 10227 left, then 7 groups and 0 left, so
  // 1403-01-01.
  long jy = -1595 + 33 * (days / 12053);
  days %= 12053;
  jy += 4 * (days / 1461);
  days %= 1461;
  // The first year of a group has 366 days, the others 365.
  if (days > 365) {
    jy += (days - 1) / 365;
    days = (days - 1) % 365;
  }
  SolarHijriDate d;
  d.year = static_cast<int>(jy);
  if (days < 186) {
    d.month = static_cast<int>(1 + days / 31);
    d.day = static_cast<int>(1 + days % 31);
  } else {
    d.month = static_cast<int>(7 + (days - 186) / 30);
    d.day = static_cast<int>(1 + (days - 186) % 30);
  }
  return d;
}

SolarHijriDate SolarHijriToday(std::time_t now) {
  // Shifting the moment first lets gmtime_r yield Iran's date; 20:30 UTC is already the next day.
  std::time_t local = now + 3 * 3600 + 30 * 60;
  std::tm tm{};
  gmtime_r(&local, &tm);
  return ToSolarHijri(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

}  // namespace foundation
