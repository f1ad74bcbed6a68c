// Gregorian dates into the Solar Hijri calendar, around new year and leap years.
#include "foundation/format/solar_hijri.h"

#include <gtest/gtest.h>

namespace {

TEST(SolarHijri, DatesAroundNewYearAndLeapYears) {
  struct Case {
    int gy, gm, gd;
    int jy, jm, jd;
  };
  for (Case c : {Case{2025, 3, 20, 1403, 12, 30}, Case{2025, 3, 21, 1404, 1, 1}, Case{2026, 12, 24, 1405, 10, 3},
                 Case{2024, 3, 19, 1402, 12, 29}, Case{2024, 3, 20, 1403, 1, 1}, Case{2021, 3, 20, 1399, 12, 30},
                 Case{2001, 9, 23, 1380, 7, 1}, Case{1979, 2, 11, 1357, 11, 22}, Case{2000, 1, 1, 1378, 10, 11}}) {
    auto d = foundation::ToSolarHijri(c.gy, c.gm, c.gd);
    EXPECT_EQ(d.year, c.jy) << c.gy << "-" << c.gm << "-" << c.gd;
    EXPECT_EQ(d.month, c.jm) << c.gy << "-" << c.gm << "-" << c.gd;
    EXPECT_EQ(d.day, c.jd) << c.gy << "-" << c.gm << "-" << c.gd;
  }
  // 2025-03-20 20:30 UTC is already Farvardin 1 in Tehran.
  EXPECT_EQ(foundation::SolarHijriToday(1742502600).year, 1404);
  EXPECT_EQ(foundation::SolarHijriToday(1742502600 - 1).year, 1403);
}

}  // namespace
