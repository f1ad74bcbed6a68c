/*
 * Checks the seat layout as plain functions, without a scene or an engine. A seat count and two
 * ratios become edge sizes, the sizes become counts for the right, bottom, left and top edges, and
 * the counts become positions around the canvas centre with y up. Seat indices run through the
 * edges in that same order, so a position or template is found from the index alone.
 */
#include "room/table_layout.h"

#include <gtest/gtest.h>

namespace {

using room::EdgeCounts;
using room::SeatPosition;

// A value exactly halfway goes to the even integer, so 1.5 and 2.5 both give 2. Rounding halves up
// would turn 0.5 into 1 and put a bottom seat on a table of five.
TEST(TableLayout, NearestGoesToTheEvenNeighbourOnHalves) {
  struct Case {
    float value;
    int nearest;
  } cases[] = {{0.5f, 0}, {1.5f, 2}, {2.5f, 2}, {3.5f, 4}, {0.49f, 0}, {0.51f, 1}, {7.2f, 7}, {-0.5f, 0}};
  for (auto c : cases) EXPECT_EQ(room::NearestEven(c.value), c.nearest) << c.value;
}

// Edges are filled right, bottom, left, top, and a later edge gets no more than what is left. For
// 15 the sizes are 6 and 2; after 6 + 2 + 6 one seat remains, so the top holds 1.
TEST(TableLayout, EdgeCountsWithTheInitialRatiosForOneToEighteenSeats) {
  const EdgeCounts expected[19] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {2, 0, 1, 0}, {2, 0, 2, 0},
                                   {3, 0, 2, 0}, {2, 1, 2, 1}, {3, 1, 3, 0}, {3, 1, 3, 1}, {4, 1, 4, 0},
                                   {4, 1, 4, 1}, {5, 1, 5, 0}, {5, 1, 5, 1}, {6, 1, 6, 0}, {6, 1, 6, 1},
                                   {6, 2, 6, 1}, {6, 2, 6, 2}, {7, 2, 7, 1}, {7, 2, 7, 2}};
  for (int n = 0; n <= 18; ++n) {
    EdgeCounts c = room::GetCharacterCounts(n, room::kDefaultSideRatio, room::kDefaultTopBottomRatio);
    EXPECT_EQ(c, expected[n]) << "n = " << n << ": got " << c.right << ", " << c.bottom << ", " << c.left
                              << ", " << c.top;
    EXPECT_EQ(c.right + c.bottom + c.left + c.top, n) << "every seat has an edge, n = " << n;
  }
}

// Sizes are the rounded shares of one side edge and of the top or bottom edge. Seats left over
// raise the side size by half their number, rounded up: for 30, 12 + 2 + 12 + 2 leaves two, and 12
// becomes 13.
TEST(TableLayout, EdgeSizesBeforeCapping) {
  struct Case {
    int n;
    room::EdgeSizes sizes;
  } cases[] = {
      {1, {1, 0}},    // 0.4 -> 0, 0.1 -> 0, one left over
      {5, {3, 0}},    // 2.0 and 0.5 -> 0: three right, two left
      {6, {2, 1}},    // 2.4 -> 2, 0.6 -> 1, nothing left over
      {15, {6, 2}},   // 1.5 -> 2 on top and bottom, but only one remains for the top
      {18, {7, 2}},   // 1.8 -> 2 at the cap of two
      {30, {13, 2}},  // 3.0 capped to 2; the two seats this frees go one to each side
  };
  for (auto c : cases) EXPECT_EQ(room::ComputeEdgeSizes(c.n, 0.4f, 0.1f), c.sizes) << "n = " << c.n;
}

TEST(TableLayout, WorkedExampleTenSeatsOnAThousandByTwoThousandCanvas) {
  // The heights fit a gap of (2000 - 5 * 50) / 5 = 350 for four seats on an edge. The first lies
  // at 1000 - 350 - 25 = 625, and each next one is 350 + 50 = 400 lower.
  auto p = room::ArrangePositions(1000, 2000, 10, 0.4f, 0.1f);
  const std::vector<SeatPosition> expected = {
      {500, 625},   {500, 225},   {500, -175}, {500, -575},  // right, top to bottom
      {50, -1000},                                           // bottom
      {-500, -625}, {-500, -225}, {-500, 175}, {-500, 575},  // left, bottom to top
      {-50, 1000}};                                          // top
  ASSERT_EQ(p.size(), expected.size());
  for (size_t i = 0; i < p.size(); ++i) {
    EXPECT_FLOAT_EQ(p[i].x, expected[i].x) << "seat " << i;
    EXPECT_FLOAT_EQ(p[i].y, expected[i].y) << "seat " << i;
  }
}

// Each side edge is spaced by its own count. With five seats the right edge holds three with a gap
// of 450, while the left holds two with a gap of 1850 / 3 = 616.6667. That rounded figure is why
// the comparison allows 1e-3.
TEST(TableLayout, EdgeCasesOfPlacement) {
  struct Case {
    const char* what;
    float w, h;
    int n;
    std::vector<SeatPosition> expected;
  } cases[] = {
      {"one seat sits on the right edge, gap (H - 100) / 2", 1000, 2000, 1, {{500, 25}}},
      {"two seats: one per side edge", 1080, 1920, 2, {{540, 25}, {-540, -25}}},
      {"five seats: none on top or bottom",
       1000,
       2000,
       5,
       {{500, 525}, {500, 25}, {500, -475}, {-500, 616.6667f - 1000 + 25}, {-500, 1233.3334f - 1000 + 75}}},
      {"six seats: a single bottom seat at x = 50 and a single top seat at x = -50",
       1000,
       2000,
       6,
       {{500, 1000 - 616.6667f - 25},
        {500, 1000 - 1233.3334f - 75},
        {50, -1000},
        {-500, 616.6667f - 1000 + 25},
        {-500, 1233.3334f - 1000 + 75},
        {-50, 1000}}},
  };
  for (auto& c : cases) {
    auto p = room::ArrangePositions(c.w, c.h, c.n, 0.4f, 0.1f);
    ASSERT_EQ(p.size(), c.expected.size()) << c.what;
    for (size_t i = 0; i < p.size(); ++i) {
      EXPECT_NEAR(p[i].x, c.expected[i].x, 1e-3) << c.what << ", seat " << i;
      EXPECT_NEAR(p[i].y, c.expected[i].y, 1e-3) << c.what << ", seat " << i;
    }
  }
}

// The sizes are 6 and 2, so indices 0-5 are right, 6-7 bottom, 8-13 left and 14 top.
TEST(TableLayout, FifteenSeatsTwoOnTheBottomOneOnTop) {
  auto p = room::ArrangePositions(1080, 1920, 15, 0.4f, 0.1f);
  ASSERT_EQ(p.size(), 15u);
  // Bottom row of two runs right to left around x = 0: 100 then -100.
  EXPECT_FLOAT_EQ(p[6].x, 100);
  EXPECT_FLOAT_EQ(p[7].x, -100);
  EXPECT_FLOAT_EQ(p[6].y, -960);
  // The lone top seat.
  EXPECT_FLOAT_EQ(p[14].x, -50);
  EXPECT_FLOAT_EQ(p[14].y, 960);
  // The left edge runs bottom to top, mirroring the right edge through the centre.
  for (int j = 0; j < 6; ++j) {
    EXPECT_FLOAT_EQ(p[8 + j].x, -540);
    // The mirroring holds because both sides have six seats. With unequal sides, as for five
    // seats, the gaps differ and it would not.
    EXPECT_NEAR(p[8 + j].y, -p[j].y, 1e-3);
  }
}

TEST(TableLayout, EveryCountFromOneToEighteenGivesOnePositionPerSeatInsideTheCanvas) {
  for (int n = 1; n <= 18; ++n) {
    auto p = room::ArrangePositions(1080, 1920, n, 0.4f, 0.1f);
    ASSERT_EQ(p.size(), static_cast<size_t>(n));
    for (auto& q : p) {
      // The limits are inclusive because seats lie exactly on the edges, at x = 540 or y = 960 for
      // instance.
      EXPECT_LE(std::abs(q.x), 540.0f);
      EXPECT_LE(std::abs(q.y), 960.0f);
    }
  }
}

// An index below s is right, the next t are bottom, the next s left and the rest top. With t = 0
// the bottom is skipped, so index 2 is left for three seats but bottom for six.
TEST(TableLayout, TemplateOfANewSeatFollowsTheTargetSizes) {
  // Three seats (s = 2, t = 0): right, right, left.
  room::EdgeSizes three = room::ComputeEdgeSizes(3, 0.4f, 0.1f);
  EXPECT_EQ(room::EdgeForSeat(0, three), room::Edge::Right);
  EXPECT_EQ(room::EdgeForSeat(1, three), room::Edge::Right);
  EXPECT_EQ(room::EdgeForSeat(2, three), room::Edge::Left);
  // Six seats (s = 2, t = 1): indices 3, 4, 5 are left, left, top.
  room::EdgeSizes six = room::ComputeEdgeSizes(6, 0.4f, 0.1f);
  EXPECT_EQ(room::EdgeForSeat(2, six), room::Edge::Bottom);
  EXPECT_EQ(room::EdgeForSeat(3, six), room::Edge::Left);
  EXPECT_EQ(room::EdgeForSeat(4, six), room::Edge::Left);
  EXPECT_EQ(room::EdgeForSeat(5, six), room::Edge::Top);
}

// At 0.5 the two side edges already take every seat, for example 3 and 3 of six, so a larger share
// has no seats to draw on.
TEST(TableLayout, RatiosAreClampedToZeroToAHalf) {
  EXPECT_FLOAT_EQ(room::ClampRatio(0.7f), 0.5f);
  EXPECT_FLOAT_EQ(room::ClampRatio(-1.0f), 0.0f);
  EXPECT_FLOAT_EQ(room::ClampRatio(0.25f), 0.25f);
}

}  // namespace
