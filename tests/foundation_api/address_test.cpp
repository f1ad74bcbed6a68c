// Path parameters: texts become exactly one segment, numbers ASCII decimal.
#include "foundation/api/address.h"

#include <gtest/gtest.h>

namespace {

using namespace foundation::api;

struct SegmentCase {
  const char* text;
  const char* segment;
};

class TextSegmentTest : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(TextSegmentTest, Encodes) { EXPECT_EQ(TextSegment(GetParam().text), GetParam().segment); }

// Characters that would end or reshape a segment (/, ?, #, %) are percent-encoded. A text that is
// just "." or ".." is encoded as well, since URL handling would otherwise resolve it as a step in
// the path, while the dots in "a..b" stay. Other letters go byte by byte in UTF-8: ک is DA A9 and
// د is D8 AF.
INSTANTIATE_TEST_SUITE_P(Texts, TextSegmentTest,
                         ::testing::Values(SegmentCase{"room-1_a.b~c", "room-1_a.b~c"},
                                           SegmentCase{"a/b", "a%2Fb"},
                                           SegmentCase{"x?force=1", "x%3Fforce%3D1"},
                                           SegmentCase{"#frag", "%23frag"}, SegmentCase{"..", "%2E%2E"},
                                           SegmentCase{".", "%2E"}, SegmentCase{"a..b", "a..b"},
                                           SegmentCase{"a b+c%", "a%20b%2Bc%25"},
                                           SegmentCase{"کد", "%DA%A9%D8%AF"}, SegmentCase{"", ""}));

TEST(NumberSegment, AsciiDecimal) {
  EXPECT_EQ(NumberSegment(0), "0");
  EXPECT_EQ(NumberSegment(1234567), "1234567");
  EXPECT_EQ(NumberSegment(-12), "-12");
}

// Parts are joined with a slash between them and none at the end, so an empty list leaves the path
// as given. A placeholder with no matching argument throws.
TEST(Address, JoinAndFormat) {
  EXPECT_EQ(JoinAddress("https://h/", "api/lobbies/next/", {"c", "s"}), "https://h/api/lobbies/next/c/s");
  EXPECT_EQ(JoinAddress("https://h/", "api/games", {}), "https://h/api/games");
  EXPECT_EQ(FormatAddress("{0}api/lobbies/cards/{1}/{2}/{3}/{4}", {"https://h/", "c", "k", "3", "4"}),
            "https://h/api/lobbies/cards/c/k/3/4");
  EXPECT_THROW(FormatAddress("{5}", {"a"}), std::invalid_argument);
}

}  // namespace
