// Which parts of the screen a new layout changes: each item's look (what it draws and where) is
// compared with the last painted layout's, and a changed, new or gone item marks its old and new
// boxes. A view repaints only those; the painter skips every item outside them.
#pragma once

#include <QRectF>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "app/scene_layout.h"

namespace app {

class PaintDiff {
 public:
  struct Changes {
    bool all = false;           // the whole screen: nothing painted yet, or most of it changed
    std::vector<QRectF> rects;  // reference screen
  };

  // Compares `layout` with the last one given and remembers it.
  Changes Update(const SceneLayout& layout);
  // The next Update marks the whole screen (a resize, a new painter state).
  void Reset();

  // The box each item of the last layout may paint, reference screen, in item order.
  const std::vector<QRectF>& bounds() const { return bounds_; }

 private:
  struct Drawn {
    uint64_t look = 0;
    QRectF box;
    uint64_t seen = 0;
  };
  std::unordered_map<uint64_t, Drawn> drawn_;  // object id -> its last painted look
  std::vector<QRectF> bounds_;
  uint64_t generation_ = 0;
  bool all_ = true;
};

// The box `item` may paint on the reference screen: its rectangle inside its clip.
QRectF PaintBounds(const DrawItem& item);

}  // namespace app
