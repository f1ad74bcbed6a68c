// ISO 8601 date-times, with and without zone and fraction; malformed texts give no value.
#include "foundation/records/date_time.h"

#include <gtest/gtest.h>

#include "foundation/records/json_mapping.h"

namespace Models::Response {
namespace {

// Holds date texts against the values they should parse to, then checks the way back and the use
// inside a record. A table of pairs drives ParseDateTime, with nullopt expected for malformed
// text. The formatting test feeds FormatDateTime's output to the parser again, and the last test
// reads dates through ParseGeneral.
struct DateCase {
  const char* text;
  std::optional<DateTime> expected;
};

// The offset is in minutes. Leaving it out means the text named no zone, which differs from 0, the
// value for Z.
DateTime At(int y, int mo, int d, int h, int mi, int s, int ns = 0, std::optional<int32_t> offset = {}) {
  return DateTime{y, mo, d, h, mi, s, ns, offset};
}

void PrintTo(const DateCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class DateParsing : public testing::TestWithParam<DateCase> {};

TEST_P(DateParsing, ReadsTheText) {
  EXPECT_EQ(ParseDateTime(GetParam().text), GetParam().expected) << GetParam().text;
}

// Fractions become nanoseconds: .5 is 500000000, and a tenth digit is dropped. The offset +03:30
// is 3 * 60 + 30 = 210, and -0430 is -270. Of the century years, 2000 is a leap year and 1900 is
// not. A bare date means midnight, while trailing characters, even a space, spoil the whole text.
const DateCase kDates[] = {
    {"2024-03-01T18:30:05", At(2024, 3, 1, 18, 30, 5)},
    {"2024-03-01T18:30:05Z", At(2024, 3, 1, 18, 30, 5, 0, 0)},
    {"2024-03-01T18:30:05.000000Z", At(2024, 3, 1, 18, 30, 5, 0, 0)},
    {"2024-03-01T18:30:05.123456Z", At(2024, 3, 1, 18, 30, 5, 123456000, 0)},
    {"2024-03-01T18:30:05.5+03:30", At(2024, 3, 1, 18, 30, 5, 500000000, 210)},
    {"2024-03-01T18:30:05.1234567891-0430", At(2024, 3, 1, 18, 30, 5, 123456789, -270)},
    {"2024-03-01 18:30:05", At(2024, 3, 1, 18, 30, 5)},
    {"2024-03-01t18:30z", At(2024, 3, 1, 18, 30, 0, 0, 0)},
    {"2024-03-01T18:30:05+02", At(2024, 3, 1, 18, 30, 5, 0, 120)},
    {"2024-03-01", At(2024, 3, 1, 0, 0, 0)},
    {"2024-02-29T00:00:00", At(2024, 2, 29, 0, 0, 0)},
    {"2023-02-29T00:00:00", std::nullopt},
    {"1900-02-29", std::nullopt},
    {"2000-02-29", At(2000, 2, 29, 0, 0, 0)},
    {"2024-13-01T00:00:00", std::nullopt},
    {"2024-04-31", std::nullopt},
    {"2024-03-01T24:00:00", std::nullopt},
    {"2024-03-01T23:60:00", std::nullopt},
    {"2024-03-01T23:59:60", std::nullopt},
    {"0000-01-01", std::nullopt},
    {"2024-3-1", std::nullopt},
    {"2024-03-01T", std::nullopt},
    {"2024-03-01T18:30:05.", std::nullopt},
    {"2024-03-01T18:30:05+3", std::nullopt},
    {"2024-03-01T18:30:05+24:00", std::nullopt},
    {"2024-03-01T18:30:05Z ", std::nullopt},
    {"", std::nullopt},
    {"yesterday", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Iso8601, DateParsing, testing::ValuesIn(kDates));

TEST(DateFormatting, WritesWhatParsingReads) {
  // The last value has a single nanosecond, which survives only if the fraction keeps its leading
  // zeros; 345 minutes is +05:45.
  for (const DateTime& d : {At(2024, 3, 1, 18, 30, 5), At(2024, 3, 1, 18, 30, 5, 0, 0),
                            At(1999, 12, 31, 23, 59, 59, 120000000, -270), At(2024, 1, 2, 3, 4, 5, 1, 345)}) {
    EXPECT_EQ(ParseDateTime(FormatDateTime(d)), d) << FormatDateTime(d);
  }
  // Trailing zeros of the fraction are dropped, and offset 0 is written as Z.
  EXPECT_EQ(FormatDateTime(At(2024, 3, 1, 18, 30, 5, 120000000, 0)), "2024-03-01T18:30:05.12Z");
  EXPECT_EQ(FormatDateTime(At(2024, 3, 1, 8, 3, 5, 0, -210)), "2024-03-01T08:03:05-03:30");
}

// A bad date empties its own field only; the other dates in the same body are still read.
TEST(DateMapping, MalformedDateGivesNoValue) {
  General g =
      ParseGeneral(R"({"data":{"created_at":"2024-02-30T00:00:00Z","updated_at":"2024-02-01T10:00:00Z",
      "last_lottery":"soon","email_verified_at":"2024-02-01"}})");
  EXPECT_FALSE(g.data->created_at);
  EXPECT_EQ(g.data->updated_at, At(2024, 2, 1, 10, 0, 0, 0, 0));
  EXPECT_FALSE(g.data->last_lottery);
  EXPECT_EQ(g.data->email_verified_at, At(2024, 2, 1, 0, 0, 0));
}

}  // namespace
}  // namespace Models::Response
