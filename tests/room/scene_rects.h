// Where a scene object lies: its rectangle in the coordinates of an ancestor (origin at the ancestor's
// centre, y up), from the anchors, anchored positions, sizes, pivots and scales on the way. Rotation is
// left out: the layouts checked with it do not rotate.
#pragma once

#include <algorithm>
#include <ostream>
#include <vector>

#include "engine/object.h"

namespace testsupport {

struct Box {
  float left = 0, bottom = 0, right = 0, top = 0;
  float width() const { return right - left; }
  float height() const { return top - bottom; }
  bool Overlaps(const Box& o) const { return left < o.right && o.left < right && bottom < o.top && o.bottom < top; }
  bool Contains(const Box& o) const {
    return left <= o.left && o.right <= right && bottom <= o.bottom && o.top <= top;
  }
};

inline std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << "[" << b.left << ", " << b.bottom << " .. " << b.right << ", " << b.top << "]";
}

// The size an object has inside a parent of the given size.
inline void SizeIn(const engine::RectTransform& r, float pw, float ph, float& w, float& h) {
  w = (r.anchor_max_x - r.anchor_min_x) * pw + r.width;
  h = (r.anchor_max_y - r.anchor_min_y) * ph + r.height;
}

// The object's rectangle in `ancestor`'s coordinates (centre origin). `ancestor` must be above `o`.
inline Box BoxIn(const engine::Object& o, const engine::Object& ancestor) {
  std::vector<const engine::Object*> chain;
  for (const engine::Object* p = &o; p && p != &ancestor; p = p->parent()) chain.push_back(p);
  std::reverse(chain.begin(), chain.end());
  // The current parent's frame: its size, and the map from its local coordinates (centre origin)
  // to the ancestor's: ancestor = origin + local * scale.
  float pw = ancestor.rect.width, ph = ancestor.rect.height;
  float ox = 0, oy = 0, sx = 1, sy = 1;
  Box box{-pw / 2, -ph / 2, pw / 2, ph / 2};
  for (const engine::Object* p : chain) {
    const auto& r = p->rect;
    float w, h;
    SizeIn(r, pw, ph, w, h);
    // The pivot's place in the parent's local coordinates (centre origin).
    float ax0 = (r.anchor_min_x - 0.5f) * pw, ax1 = (r.anchor_max_x - 0.5f) * pw;
    float ay0 = (r.anchor_min_y - 0.5f) * ph, ay1 = (r.anchor_max_y - 0.5f) * ph;
    float px = ax0 + (ax1 - ax0) * r.pivot_x + r.x;
    float py = ay0 + (ay1 - ay0) * r.pivot_y + r.y;
    // The object's own centre, in the parent's local coordinates, after its scale about the pivot.
    float cx = px + (0.5f - r.pivot_x) * w * r.scale_x;
    float cy = py + (0.5f - r.pivot_y) * h * r.scale_y;
    float nsx = sx * r.scale_x, nsy = sy * r.scale_y;
    float gx = ox + cx * sx, gy = oy + cy * sy;
    box = {gx - w / 2 * nsx, gy - h / 2 * nsy, gx + w / 2 * nsx, gy + h / 2 * nsy};
    ox = gx;
    oy = gy;
    sx = nsx;
    sy = nsy;
    pw = w;
    ph = h;
  }
  return box;
}

}  // namespace testsupport
