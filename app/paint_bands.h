// Qt's raster engine hands a drawing of more than about a hundred spans (an antialiased edge makes
// several a line) to its thread pool. For the few hundred lines a frame repaints, waking the pool
// costs more CPU than the split saves, so large drawings are made in bands of a few lines each.
#pragma once

#include <QPainter>
#include <QRect>
#include <QRegion>

namespace app {

inline constexpr int kPaintBand = 24;
// A rotated or sheared drawing has antialiased edges on every line: each edge pixel is a span of its own.
inline constexpr int kTransformedPaintBand = 8;

// Calls `draw` once per band of `device_box` (device pixels), the painter clipped to the band;
// `draw` sets the transform it needs.
template <class F>
void InBands(QPainter& p, const QRect& device_box, F&& draw, int band = kPaintBand) {
  if (device_box.height() <= band) {
    draw();
    return;
  }
  for (int y = device_box.top(); y <= device_box.bottom(); y += band) {
    p.save();
    p.setTransform(QTransform());
    p.setClipRect(QRect(device_box.left(), y, device_box.width(), band), Qt::IntersectClip);
    draw();
    p.restore();
  }
}

// Calls `paint` once per band of `region`.
template <class F>
void ForBands(const QRegion& region, F&& paint) {
  QRect box = region.boundingRect();
  for (int y = box.top(); y <= box.bottom(); y += kPaintBand) {
    QRegion band = region & QRect(box.left(), y, box.width(), kPaintBand);
    if (!band.isEmpty()) paint(band);
  }
}

}  // namespace app
