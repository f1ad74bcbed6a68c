// The table of seats around the four screen edges, as pure functions: how many seats each edge takes
// and where every seat goes. The seat component (SeatTable) and both controllers use these.
#pragma once

#include <vector>

namespace room {

// Seats per edge, in the order the seats are handed out: right, bottom, left, top.
struct EdgeCounts {
  int right = 0, bottom = 0, left = 0, top = 0;
  friend bool operator==(const EdgeCounts&, const EdgeCounts&) = default;
};

// The two per-edge sizes the counts come from: s for each side edge, t for each of top and bottom.
struct EdgeSizes {
  int side = 0;
  int top_bottom = 0;
  friend bool operator==(const EdgeSizes&, const EdgeSizes&) = default;
};

enum class Edge { Right, Bottom, Left, Top };

struct SeatPosition {
  float x = 0, y = 0;
  friend bool operator==(const SeatPosition&, const SeatPosition&) = default;
};

inline constexpr float kDefaultSideRatio = 0.4f;
inline constexpr float kDefaultTopBottomRatio = 0.1f;
// The layout's spacing unit (a seat's footprint along an edge).
inline constexpr float kSeatUnit = 100.0f;
inline constexpr float kHalfSeatUnit = 50.0f;
// Top and bottom edges never hold more than this many seats each.
inline constexpr int kMaxTopBottom = 2;

// Nearest integer of a float, halves to the even neighbour (0.5 -> 0, 1.5 -> 2, 2.5 -> 2).
int NearestEven(float value);

// s and t for n seats: t = min(nearest(tb * n), 2), s = nearest(side * n), then s grows by the
// ceiling of half of whatever is left unplaced. Products in 32-bit float.
EdgeSizes ComputeEdgeSizes(int n, float sideRatio, float topBottomRatio);

// The seats each edge actually gets: right s, bottom t, left s, top t, each capped by what remains.
EdgeCounts GetCharacterCounts(int n, float sideRatio, float topBottomRatio);

// Which template a new seat with this index takes, for the sizes of the target seat count.
Edge EdgeForSeat(int index, EdgeSizes sizes);

// Positions of n seats, clockwise from the top of the right edge, for a canvas of width x height.
// Fewer positions than n come back only when the counts place fewer seats (never with valid ratios).
std::vector<SeatPosition> ArrangePositions(float width, float height, int n, float sideRatio,
                                           float topBottomRatio);

// Ratios live in [0, 0.5].
float ClampRatio(float ratio);

}  // namespace room
