#include "app/layer_cache.h"

#include <QPainter>

#include "app/paint_bands.h"
#include "app/paint_diff.h"
#include "app/sky_pixels.h"
#include "app/video_background.h"
#include "engine/components.h"

namespace app {

namespace {

bool PlayingVideo(const DrawItem& item, const PaintState& state) {
  return item.video && item.video->playing && state.videos_move;
}

// The painter's own state (a held button, a field under the editor) is part of what an item looks like.
uint64_t EffectiveLook(const DrawItem& item, const PaintState& state, uint64_t look) {
  if (state.pressed == item.object) look ^= 0x9e3779b97f4a7c15ull;
  if (state.editing == item.object) look ^= 0xc2b2ae3d27d4eb4full;
  return look;
}

// Whether the item puts any pixel on the screen (containers and sound sources do not; nor does a
// picture whose colour is wholly transparent).
bool Draws(const DrawItem& item) {
  if (item.opacity <= 0.002f) return false;
  for (auto& c : item.object->components()) {
    const std::type_info& type = typeid(*c);
    if (type == typeid(engine::Image)) {
      if (static_cast<const engine::Image&>(*c).color.a > 0.001f) return true;
    } else if (type == typeid(engine::Label)) {
      if (!static_cast<const engine::Label&>(*c).text.empty()) return true;
    } else if (type == typeid(engine::Video) || type == typeid(engine::InputField) ||
               type == typeid(engine::Dropdown) || type == typeid(engine::Toggle)) {
      return true;
    }
  }
  return false;
}

}  // namespace

LayerCache::Seen* LayerCache::Earlier(uint64_t id, size_t position) {
  if (position < seen_.size() && seen_[position].id == id) return &seen_[position];
  if (seen_at_.empty())
    for (size_t k = 0; k < seen_.size(); ++k)
      if (seen_[k].id) seen_at_.emplace(seen_[k].id, k);
  auto it = seen_at_.find(id);
  if (it == seen_at_.end() || seen_[it->second].id != id) return nullptr;
  return &seen_[it->second];
}

int LayerCache::Count(const std::vector<uint8_t>& v) {
  int n = 0;
  for (uint8_t b : v) n += b;
  return n;
}

QRegion LayerCache::Update(const SceneLayout& layout, const QTransform& screen, QSize device,
                           AssetLibrary& assets, double now, const PaintState& state) {
  QRegion window;
  if (device != device_ || screen != screen_) all_ = true;
  bool all = all_;
  all_ = false;
  if (all) {
    seen_.clear();
    device_ = device;
    screen_ = screen;
    window = QRegion(QRect(QPoint(0, 0), device));
  }
  size_t n = layout.items.size();
  next_seen_.resize(n);
  seen_at_.clear();
  bounds_.resize(n);
  below_.assign(n, 0);
  in_overlay_.assign(n, 0);
  live_.assign(n, 0);
  above_.assign(n, 0);

  // Everything up to the last playing video is drawn below the overlay, again wherever it changes.
  size_t video_end = 0, hidden_end = 0;
  below_opaque_ = false;
  ground_hidden_ = false;
  for (size_t i = 0; i < n; ++i) {
    const DrawItem& item = layout.items[i];
    // A playing video over the whole window, still or moving, is drawn opaque over the black ground.
    if (layout.video_playing && item.video && item.video->playing && HidesWhatIsBelow(item, screen, device))
      ground_hidden_ = true;
    if (!PlayingVideo(item, state)) continue;
    video_end = i + 1;
    if (HidesWhatIsBelow(item, screen, device)) {
      hidden_end = i;
      below_opaque_ = true;
    }
  }

  QRegion overlay_dirty;
  std::vector<QRect> changed;
  moving_ = QRegion();
  covered_ = QRegion();
  for (size_t i = 0; i < n; ++i) {
    const DrawItem& item = layout.items[i];
    bounds_[i] = PaintBounds(item);
    QRect box = screen.mapRect(bounds_[i]).toAlignedRect().adjusted(-1, -1, 1, 1);
    uint64_t look = EffectiveLook(item, state, item.look);
    next_seen_[i] = {};
    Seen& s = next_seen_[i];
    bool fresh = true;
    if (Seen* old = Earlier(item.id, i)) {
      s = *old;
      old->id = 0;
      fresh = false;
    }
    s.id = item.id;
    uint64_t still = EffectiveLook(item, state, item.still_look);
    if (fresh || s.look != look) {
      if (!fresh && s.still_look == still && s.video_time >= 0 && item.video_time >= 0) {
        // Only the frame of a playing video moved on: where that frame differs is all that changed.
        for (const QRect& r : VideoChange(item.video->clip, s.video_time, item.video_time,
                                          QRectF(QPointF(0, 0), item.size), item.world * screen))
          changed.push_back(r.adjusted(-1, -1, 1, 1));
      } else {
        if (!fresh) changed.push_back(s.box);
        changed.push_back(box);
      }
      // A new item counts as settled only on the very first picture.
      s.changed_at = fresh && all ? now - kSettleSeconds : now;
      s.look = look;
    }
    s.still_look = still;
    s.video_time = item.video_time;
    s.box = box;

    bool overlay = false;
    above_[i] = i >= video_end;
    if (i < video_end) {
      below_[i] = i >= hidden_end;
    } else if (now - s.changed_at < kSettleSeconds) {
      live_[i] = 1;
      moving_ += box;
    } else {
      overlay = true;
      in_overlay_[i] = 1;
      // A still picture over something that moves: there the overlay cannot serve (see Paint).
      if (!moving_.isEmpty() && moving_.intersects(box) && Draws(item)) covered_ += moving_ & box;
    }
    if (s.in_overlay && (!overlay || s.overlay_box != box)) overlay_dirty += s.overlay_box;
    if (overlay && (!s.in_overlay || s.overlay_box != box)) overlay_dirty += box;
    s.in_overlay = overlay;
    s.overlay_box = overlay ? box : QRect();
  }
  // What the last frame held and this one does not: gone.
  for (const Seen& gone : seen_) {
    if (gone.id == 0) continue;
    changed.push_back(gone.box);
    if (gone.in_overlay) overlay_dirty += gone.overlay_box;
  }
  seen_.swap(next_seen_);
  // A single sky under the overlay is drawn and blended in one pass (see Paint).
  sky_ = -1;
  if (below_opaque_ && Count(below_) == 1) sky_ = static_cast<int>(hidden_end);
  // Many boxes over more than half the window: one whole repaint costs less than clipping to each. A
  // few large ones (the strips of a drifting sky) are repainted as they are.
  double area = 0;
  for (const QRect& r : changed) area += static_cast<double>(r.width()) * r.height();
  if (area > 0.5 * device.width() * device.height() && changed.size() > kFewBoxes) {
    window = QRegion(QRect(QPoint(0, 0), device));
  } else {
    for (const QRect& r : changed) window += r;
  }
  // A screen where nothing large has moved for a while needs no cached copy of itself (it would only
  // double the picture's memory): its repaints, rare or as small as a spinner's box, draw the items
  // themselves, until a video plays or something large moves again.
  double moving_area = 0;
  for (const QRect& r : moving_) moving_area += static_cast<double>(r.width()) * r.height();
  bool moves = video_end > 0 || moving_area > kSmallShare * device.width() * device.height();
  if (moves || all) quiet_since_ = now;
  if (!moves && now - quiet_since_ >= kQuietSeconds) {
    overlay_ = QImage();
    direct_ = true;
    UpdatePatch(all ? QRegion(QRect(QPoint(0, 0), device)) : overlay_dirty, layout, assets, now, state);
    return window & QRect(QPoint(0, 0), device);
  }
  patch_ = QImage();
  patch_at_ = QRect();
  // With nothing below it, the overlay holds the black ground too and is copied, not blended.
  bool opaque = video_end == 0;
  if (direct_ || overlay_.size() != device || opaque != overlay_opaque_) {
    direct_ = false;
    overlay_opaque_ = opaque;
    overlay_ = QImage(device, QImage::Format_ARGB32_Premultiplied);
    all = true;
  }
  if (all) overlay_dirty = QRegion(QRect(QPoint(0, 0), device));
  if (!overlay_dirty.isEmpty()) RedrawOverlay(overlay_dirty, layout, assets, now, state);
  return window & QRect(QPoint(0, 0), device);
}

void LayerCache::UpdatePatch(const QRegion& overlay_dirty, const SceneLayout& layout, AssetLibrary& assets,
                             double now, const PaintState& state) {
  QRect want = moving_.boundingRect() & QRect(QPoint(0, 0), device_);
  if (want.isEmpty() ||
      static_cast<double>(want.width()) * want.height() > kSmallShare * device_.width() * device_.height()) {
    patch_ = QImage();
    patch_at_ = QRect();
    return;
  }
  // A turning spinner's box changes size from frame to frame, and a counting timer beside it moves in and
  // out of the moving set every second: a patch is made with room to spare and grows to hold what moves
  // (up to a tenth of the window); it goes when nothing moves.
  bool fresh = patch_.isNull() || !patch_at_.contains(want);
  if (fresh) {
    QRect roomy = want.adjusted(-want.width() / 8, -want.height() / 8, want.width() / 8, want.height() / 8);
    if (!patch_.isNull()) roomy |= patch_at_;
    roomy &= QRect(QPoint(0, 0), device_);
    if (static_cast<double>(roomy.width()) * roomy.height() <= kSmallShare * device_.width() * device_.height())
      want = roomy;
    patch_ = QImage(want.size(), QImage::Format_ARGB32_Premultiplied);
    patch_at_ = want;
  }
  QRegion redraw = fresh ? QRegion(patch_at_) : overlay_dirty & patch_at_;
  if (redraw.isEmpty()) return;
  // Drawn as the window would be, moved so that the patch's corner is the picture's.
  QPoint to = -patch_at_.topLeft();
  QRegion local = redraw.translated(to);
  QPainter p(&patch_);
  p.setClipRegion(local);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.fillRect(local.boundingRect(), Qt::black);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  PaintState s = state;
  s.bounds = &bounds_;
  s.include = &in_overlay_;
  s.dirty = &local;
  PaintScene(p, layout, screen_ * QTransform::fromTranslate(to.x(), to.y()), assets, now, s);
}

void LayerCache::RedrawOverlay(const QRegion& region, const SceneLayout& layout, AssetLibrary& assets,
                               double now, const PaintState& state) {
  QPainter p(&overlay_);
  PaintState s = state;
  s.bounds = &bounds_;
  s.include = &in_overlay_;
  p.setClipRegion(region);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  QColor ground = overlay_opaque_ ? QColor(Qt::black) : QColor(Qt::transparent);
  ForBands(region, [&](const QRegion& band) { p.fillRect(band.boundingRect(), ground); });
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  s.dirty = &region;
  PaintScene(p, layout, screen_, assets, now, s);
}

void LayerCache::Paint(QPainter& p, const QRegion& region, const SceneLayout& layout, AssetLibrary& assets,
                       double now, const PaintState& state) const {
  if (layout.items.size() != bounds_.size()) return;
  p.save();
  QRegion clipped = region & QRect(QPoint(0, 0), device_);
  PaintState s = state;
  s.bounds = &bounds_;
  s.dirty = &clipped;
  p.setClipRegion(clipped);
  if (direct_) {
    // The patch under what moves serves where no still picture lies over it; the rest is drawn.
    QRegion patched = patch_.isNull() ? QRegion() : (clipped & patch_at_) - covered_;
    QRegion rest = patched.isEmpty() ? clipped : clipped - patched;
    if (!rest.isEmpty()) {
      p.setClipRegion(rest);
      if (!ground_hidden_) ForBands(rest, [&](const QRegion& band) { p.fillRect(band.boundingRect(), Qt::black); });
      s.include = nullptr;
      s.dirty = &rest;
      PaintScene(p, layout, screen_, assets, now, s);
    }
    if (!patched.isEmpty()) {
      p.setClipRegion(patched);
      p.setOpacity(1);
      p.setTransform(QTransform());
      p.setCompositionMode(QPainter::CompositionMode_Source);
      ForBands(patched, [&](const QRegion& band) {
        for (const QRect& r : band) p.drawImage(r.topLeft(), patch_, r.translated(-patch_at_.topLeft()));
      });
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
      s.include = &live_;
      s.dirty = &patched;
      PaintScene(p, layout, screen_, assets, now, s);
    }
    p.restore();
    return;
  }
  if (!below_opaque_ && (direct_ || !overlay_opaque_))
    ForBands(clipped, [&](const QRegion& band) { p.fillRect(band.boundingRect(), Qt::black); });
  // Where a still picture lies over something that moves, everything above the below layer is drawn
  // in its own order ("direct"); elsewhere the overlay serves, with what moves drawn over it.
  QRegion direct = clipped & covered_;
  QRegion over = direct.isEmpty() ? clipped : clipped - direct;
  QRegion live = over & moving_;
  // With an opaque overlay only the direct part needs the ground under it.
  if (!below_opaque_ && overlay_opaque_)
    ForBands(direct, [&](const QRegion& band) { p.fillRect(band.boundingRect(), Qt::black); });
  bool fused = sky_ >= 0 && !over.isEmpty() && PaintSkyUnderOverlay(p, over, layout.items[sky_], now, state);
  s.include = &below_;
  s.dirty = fused ? &direct : &clipped;
  if (!s.dirty->isEmpty()) PaintScene(p, layout, screen_, assets, now, s);
  if (!over.isEmpty() && !fused) {
    p.setClipRegion(over);
    p.setOpacity(1);
    p.setTransform(QTransform());
    if (overlay_opaque_) p.setCompositionMode(QPainter::CompositionMode_Source);
    ForBands(over, [&](const QRegion& band) {
      for (const QRect& r : band) p.drawImage(r.topLeft(), overlay_, r);
    });
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  if (!live.isEmpty()) {
    s.include = &live_;
    s.dirty = &live;
    PaintScene(p, layout, screen_, assets, now, s);
  }
  if (!direct.isEmpty()) {
    s.include = &above_;
    s.dirty = &direct;
    PaintScene(p, layout, screen_, assets, now, s);
  }
  p.restore();
}

}  // namespace app

namespace app {

bool LayerCache::PaintSkyUnderOverlay(QPainter& p, const QRegion& region, const DrawItem& sky, double now,
                                      const PaintState& state) const {
  const engine::Video* video = sky.video;
  if (!video || overlay_opaque_) return false;
  double t = video->playing && state.videos_move ? VideoFrameTime(now) : 0;
  QRectF rect(QPointF(0, 0), sky.size);
  QTransform device = sky.world * screen_;
  // Into the window's own picture: each row of the sky made and the overlay blended over it in place.
  VideoRows rows;
  if (overlay_.size() == device_ && rows.Prepare(video->clip, t, rect, device) &&
      PaintSkyIntoPicture(p, region, rows, overlay_))
    return true;
  if (band_.width() != device_.width() || band_.height() != kPaintBand)
    band_ = QImage(device_.width(), kPaintBand, QImage::Format_ARGB32_Premultiplied);
  // Each band: the sky's rows straight into a small picture that stays in the processor's cache, the
  // overlay blended over them there, and the result copied to the window: one write of each pixel.
  bool drawn = true;
  p.save();
  p.setClipping(false);
  p.setOpacity(1);
  p.setTransform(QTransform());
  p.setCompositionMode(QPainter::CompositionMode_Source);
  ForBands(region, [&](const QRegion& band) {
    if (!drawn) return;
    QPoint origin(0, band.boundingRect().top());
    for (const QRect& r : band)
      if (!VideoPixels(video->clip, t, rect, device, r, band_, r.topLeft() - origin)) drawn = false;
    if (!drawn) return;
    {
      QPainter bp(&band_);
      for (const QRect& r : band) bp.drawImage(r.topLeft() - origin, overlay_, r);
    }
    for (const QRect& r : band) p.drawImage(r.topLeft(), band_, r.translated(-origin));
  });
  p.restore();
  return drawn;
}

}  // namespace app
