#pragma once

namespace engine {

// A rectangle placed inside its parent: anchors as fractions of the parent (0..1, y up), a position
// offset from the anchor point and a size in reference pixels, a pivot, and a uniform-per-axis scale.
struct RectTransform {
  float anchor_min_x = 0.5f, anchor_min_y = 0.5f;
  float anchor_max_x = 0.5f, anchor_max_y = 0.5f;
  float x = 0, y = 0;           // anchored position
  float width = 100, height = 100;  // size delta when anchors are apart: added to the anchored span
  float pivot_x = 0.5f, pivot_y = 0.5f;
  float scale_x = 1, scale_y = 1;
  float rotation = 0;  // degrees
};

}  // namespace engine
