// The view's picture kept in layers, so a frame repaints only what changed and draws only what moves:
//
//   below    the items up to and including a playing background video (drawn again where they change,
//            at the video's own rate)
//   overlay  every item that has stood still for a moment and lies under nothing that moves, drawn once
//            into a cached image and blended over the video (with no video, the image holds the black
//            ground too and is copied); let go after a few seconds in which no video played and nothing
//            larger than a spinner moved
//   live     what changed lately (a turning spinner, a counting timer, a blinking seat), drawn over
//            the overlay (which holds every still item); only where a still picture lies over a live
//            item is the overlay not used: there every item above the below layer is drawn in its own
//            order, so what stands over a moving item still covers it
//
// Each frame compares every item's look with the last one (like PaintDiff): the boxes of changed, new
// and gone items are the region the window must repaint (all of it past half the window), and items that
// move between overlay and live redraw the overlay in their boxes only.
#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QTransform>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "app/scene_layout.h"
#include "app/scene_painter.h"

namespace app {

class AssetLibrary;

class LayerCache {
 public:
  // An item that has not changed for this long goes into the cached overlay.
  static constexpr double kSettleSeconds = 0.75;
  // After this long with nothing moving the overlay is let go (see Update).
  static constexpr double kQuietSeconds = 3;
  // What moves over less than this share of the window (a spinner, a timer) is drawn straight onto a
  // still screen without a cached overlay.
  static constexpr double kSmallShare = 0.1;
  // Up to this many changed boxes are repainted each by itself, however much of the window they cover.
  static constexpr size_t kFewBoxes = 40;

  // Brings the layers up to date with `layout` drawn through `screen` on a window of `device` pixels
  // and returns the window region to repaint (all of it at first, after a resize or a Reset).
  QRegion Update(const SceneLayout& layout, const QTransform& screen, QSize device, AssetLibrary& assets,
                 double now, const PaintState& state);
  // Paints `region` of the window from the layers of the last Update (its layout must still be alive).
  void Paint(QPainter& painter, const QRegion& region, const SceneLayout& layout, AssetLibrary& assets,
             double now, const PaintState& state) const;
  void Reset() { all_ = true; }

  bool cached() const { return !direct_; }
  size_t overlay_bytes() const { return static_cast<size_t>(overlay_.sizeInBytes()); }
  size_t patch_bytes() const { return static_cast<size_t>(patch_.sizeInBytes()); }
  // Items of the last layout in each layer.
  int below_count() const { return Count(below_); }
  int overlay_count() const { return Count(in_overlay_); }
  int live_count() const { return Count(live_); }

 private:
  struct Seen {
    uint64_t id = 0;  // the object's; 0 once taken over by the next frame
    uint64_t look = 0;
    QRect box;            // device pixels
    double changed_at = 0;
    bool in_overlay = false;
    QRect overlay_box;    // where it was drawn into the overlay
    uint64_t still_look = 0;
    double video_time = -1;
  };
  static int Count(const std::vector<uint8_t>& v);
  // The last frame's record of the item with `id`, this frame's item number `position`; null if none.
  Seen* Earlier(uint64_t id, size_t position);
  // Draws the sky item in `region` with the overlay blended over it; false when it cannot (then
  // nothing is drawn and the sky and the overlay are drawn each by itself).
  bool PaintSkyUnderOverlay(QPainter& painter, const QRegion& region, const DrawItem& sky, double now,
                            const PaintState& state) const;
  // Without an overlay: brings the patch (the still items drawn under the box of what moves) up to date.
  void UpdatePatch(const QRegion& overlay_dirty, const SceneLayout& layout, AssetLibrary& assets, double now,
                   const PaintState& state);
  void RedrawOverlay(const QRegion& region, const SceneLayout& layout, AssetLibrary& assets, double now,
                     const PaintState& state);

  // What the layers hold of each item of the last layout, in its order (a frame's items mostly come in
  // the same order as the last frame's: found by position first, by id only when that fails).
  std::vector<Seen> seen_;
  std::vector<Seen> next_seen_;
  std::unordered_map<uint64_t, size_t> seen_at_;  // id -> index in seen_, made only when needed
  std::vector<uint8_t> below_, in_overlay_, live_, above_;
  QRegion moving_;   // device pixels: the boxes of the live items
  QRegion covered_;  // the parts of them a still picture lies over
  int sky_ = -1;    // the one below item: a video covering the window
  mutable QImage band_;  // a few rows of the window on their way to it
  std::vector<QRectF> bounds_;  // reference screen, one per item
  QImage overlay_;
  // Without an overlay, the still items under the box of what moves (a spinner's), when that is small.
  QImage patch_;
  QRect patch_at_;
  QSize device_;
  QTransform screen_;
  bool all_ = true;
  bool below_opaque_ = false;  // a video covers the window: nothing needs clearing under it
  bool ground_hidden_ = false;  // a playing video (moving or not) covers the window
  bool overlay_opaque_ = false;  // the overlay includes the black ground (nothing is drawn below it)
  bool direct_ = false;        // no overlay: every item is drawn in the repainted region
  double quiet_since_ = 0;
};

}  // namespace app
