// Persian digits and the mm:ss clock texts.
#include "foundation/format/internal_helper.h"

#include <gtest/gtest.h>

#include <limits>

namespace foundation {
namespace {

// Checks digit replacement in texts and the clock strings that use the same digits. The first test
// compares whole strings, so untouched characters count as much as changed ones. The clock cases
// run as a parameterised suite that puts every value through both FormatTime and SpentTime, which
// must agree.
TEST(PersianNumber, DigitsChangeEverythingElseStays) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Only ASCII digits change; digits that are already Persian or Arabic-Indic pass through as they
  // are.
  for (const Case& c : {Case{"12:05", "۱۲:۰۵"}, Case{"0123456789", "۰۱۲۳۴۵۶۷۸۹"},
                        Case{"Room 7, seat #3!", "Room ۷, seat #۳!"}, Case{"بازیکن 4", "بازیکن ۴"},
                        Case{"۵ and ٥", "۵ and ٥"}, Case{"", ""}, Case{"abc-+.", "abc-+."}}) {
    EXPECT_EQ(InternalHelper::ConvertToPersianNumber(c.in), c.out) << c.in;
  }
}

struct TimeCase {
  float seconds;
  const char* text;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in TimeCase's namespace.
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.seconds << " s"; }

class ClockText : public testing::TestWithParam<TimeCase> {};

TEST_P(ClockText, FormatTimeAndSpentTimeAgree) {
  EXPECT_EQ(InternalHelper::FormatTime(GetParam().seconds), GetParam().text) << GetParam().seconds;
  EXPECT_EQ(InternalHelper::SpentTime(GetParam().seconds), GetParam().text) << GetParam().seconds;
}

// Fractions are cut, not rounded: 75.9 is 75 whole seconds, so 01:15. Minutes never roll over into
// hours: 360059.5 gives 6000 minutes and 59 seconds. Negative values and NaN read as zero.
INSTANTIATE_TEST_SUITE_P(Examples, ClockText,
                         testing::Values(TimeCase{0, "۰۰:۰۰"}, TimeCase{75.9f, "۰۱:۱۵"},
                                         TimeCase{3600, "۶۰:۰۰"}, TimeCase{-5, "۰۰:۰۰"},
                                         TimeCase{59.99f, "۰۰:۵۹"}, TimeCase{60, "۰۱:۰۰"},
                                         TimeCase{9.5f, "۰۰:۰۹"}, TimeCase{5999, "۹۹:۵۹"},
                                         TimeCase{6000, "۱۰۰:۰۰"}, TimeCase{360059.5f, "۶۰۰۰:۵۹"},
                                         TimeCase{-0.0f, "۰۰:۰۰"},
                                         TimeCase{std::numeric_limits<float>::quiet_NaN(), "۰۰:۰۰"}));

}  // namespace
}  // namespace foundation
