/*
 * Splits n seats over the four screen edges and turns the split into coordinates around a centre
 * origin. ComputeEdgeSizes picks one size for the two sides and one for top and bottom,
 * GetCharacterCounts deals seats out against those sizes, and ArrangePositions places what each
 * edge got. Counts, positions and EdgeForSeat share one order, right, bottom, left, top, so
 * changing it in one place breaks the others.
 */
#include "room/table_layout.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

namespace room {

int NearestEven(float value) {
  // rint honours the current rounding mode; the default (to nearest, ties to even) is what we want,
  // so make sure nobody changed it under us.
  int saved = std::fegetround();
  if (saved != FE_TONEAREST) std::fesetround(FE_TONEAREST);
  float r = std::nearbyint(value);
  if (saved != FE_TONEAREST) std::fesetround(saved);
  return static_cast<int>(r);
}

EdgeSizes ComputeEdgeSizes(int n, float sideRatio, float topBottomRatio) {
  float fn = static_cast<float>(n);
  int t = std::min(NearestEven(topBottomRatio * fn), kMaxTopBottom);
  int s = NearestEven(sideRatio * fn);
  int rem = n - 2 * (s + t);
  // Rounding can leave seats over, so each side takes half of them, rounded up. For n = 11 with
  // ratios 0.4 and 0.1, s = 4 and t = 1 leave 1 seat, and s becomes 5.
  if (rem > 0) s = s + rem / 2 + rem % 2;
  return {s, t};
}

EdgeCounts GetCharacterCounts(int n, float sideRatio, float topBottomRatio) {
  EdgeSizes z = ComputeEdgeSizes(n, sideRatio, topBottomRatio);
  EdgeCounts c;
  int left_over = std::max(n, 0);
  // Caps each edge at what remains, so an overshoot shrinks the last edges: n = 11 asks for 5, 1,
  // 5, 1 and deals 5, 1, 5, 0.
  auto take = [&left_over](int want) {
    int k = std::clamp(want, 0, left_over);
    left_over -= k;
    return k;
  };
  c.right = take(z.side);
  c.bottom = take(z.top_bottom);
  c.left = take(z.side);
  c.top = take(z.top_bottom);
  return c;
}

Edge EdgeForSeat(int index, EdgeSizes z) {
  if (index < z.side) return Edge::Right;
  if (index < z.side + z.top_bottom) return Edge::Bottom;
  if (index < 2 * z.side + z.top_bottom) return Edge::Left;
  return Edge::Top;
}

namespace {

// Gap between seats on a side edge holding k seats.
float SideGap(float height, int k) {
  float kf = static_cast<float>(k);
  return (height - kHalfSeatUnit * (kf + 1.0f)) / (kf + 1.0f);
}

// Step between seats on the top or bottom edge holding k seats.
float RowStep(int k) {
  float span = kSeatUnit * static_cast<float>(k);
  // One seat would divide by zero, hence 1. Two seats give a step of 200, with x at 100 and -100.
  float d = k == 1 ? 1.0f : static_cast<float>(k - 1);
  return span / d;
}

}  // namespace

std::vector<SeatPosition> ArrangePositions(float W, float H, int n, float sideRatio, float topBottomRatio) {
  EdgeCounts c = GetCharacterCounts(n, sideRatio, topBottomRatio);
  std::vector<SeatPosition> out;
  out.reserve(static_cast<size_t>(std::max(n, 0)));

  if (c.right > 0) {
    float g = SideGap(H, c.right);
    for (int j = 0; j < c.right; ++j) {
      float jf = static_cast<float>(j);
      out.push_back({W / 2.0f, H / 2.0f - g * (jf + 1.0f) - kHalfSeatUnit * (jf + 0.5f)});
    }
  }
  if (c.bottom > 0) {
    float step = RowStep(c.bottom);
    for (int j = 0; j < c.bottom; ++j)
      out.push_back({kHalfSeatUnit * static_cast<float>(c.bottom) - step * static_cast<float>(j), -H / 2.0f});
  }
  if (c.left > 0) {
    float g = SideGap(H, c.left);
    for (int j = 0; j < c.left; ++j) {
      float jf = static_cast<float>(j);
      out.push_back({-W / 2.0f, g * (jf + 1.0f) - H / 2.0f + kHalfSeatUnit * (jf + 0.5f)});
    }
  }
  if (c.top > 0) {
    float step = RowStep(c.top);
    for (int j = 0; j < c.top; ++j)
      out.push_back({step * static_cast<float>(j) - kHalfSeatUnit * static_cast<float>(c.top), H / 2.0f});
  }
  return out;
}

float ClampRatio(float ratio) {
  // std::clamp would hand NaN back, because both of its comparisons are false for NaN.
  if (std::isnan(ratio)) return 0.0f;
  return std::clamp(ratio, 0.0f, 0.5f);
}

}  // namespace room
