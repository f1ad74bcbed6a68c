#include "app/paint_diff.h"


namespace app {

namespace {

// Antialiased edges and rounding to device pixels reach a little past the exact box.
constexpr double kEdge = 3;

}  // namespace

QRectF PaintBounds(const DrawItem& item) {
  // Texts are clipped to their rectangles when drawn, so the rectangle holds everything.
  QRectF local(QPointF(0, 0), item.size);
  QRectF box = item.world.mapRect(local).adjusted(-kEdge, -kEdge, kEdge, kEdge);
  if (item.clipped) box = box.intersected(item.clip.adjusted(-kEdge, -kEdge, kEdge, kEdge));
  return box;
}

void PaintDiff::Reset() { all_ = true; }

PaintDiff::Changes PaintDiff::Update(const SceneLayout& layout) {
  Changes changes;
  changes.all = all_;
  all_ = false;
  ++generation_;
  bounds_.clear();
  bounds_.reserve(layout.items.size());
  for (const DrawItem& item : layout.items) {
    auto [it, fresh] = drawn_.try_emplace(item.object->id());
    Drawn& d = it->second;
    if (fresh || d.look != item.look) {
      if (!fresh) changes.rects.push_back(d.box);
      d.look = item.look;
      d.box = PaintBounds(item);
      changes.rects.push_back(d.box);
    }
    d.seen = generation_;
    bounds_.push_back(d.box);
  }
  for (auto it = drawn_.begin(); it != drawn_.end();) {
    if (it->second.seen != generation_) {
      changes.rects.push_back(it->second.box);
      it = drawn_.erase(it);
    } else {
      ++it;
    }
  }
  // Past half the screen, many clipped boxes cost more than one whole repaint.
  double area = 0;
  for (const QRectF& r : changes.rects) area += r.width() * r.height();
  if (area > 0.5 * kReferenceWidth * kReferenceHeight) changes.all = true;
  if (changes.all) changes.rects.clear();
  return changes;
}

}  // namespace app
