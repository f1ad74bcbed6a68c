/*
 * Places the selected option's picture in a closed field and makes the icons for the open list,
 * both from pictures the asset library renders at the exact pixel size asked for.
 */
#include "app/dropdown_look.h"

#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>

#include "app/asset_library.h"
#include "engine/color.h"

namespace app {

QRectF DropdownPictureBox(const QSizeF& field) {
  // The same gap is left above, below and at the right: a field of 200 by 50 gives side 39 and gap
  // 5.5, so the box starts at (155.5, 5.5).
  double side = field.height() * 0.78;
  double gap = (field.height() - side) / 2;
  return QRectF(field.width() - gap - side, gap, side, side);
}

bool PaintDropdownPicture(QPainter& p, const QTransform& device, const QSizeF& field, AssetLibrary& assets,
                          const engine::Sprite& sprite) {
  QRectF dev = device.mapRect(DropdownPictureBox(field));
  QSize size(std::max(1, static_cast<int>(std::lround(dev.width()))),
             std::max(1, static_cast<int>(std::lround(dev.height()))));
  QImage picture = assets.Picture(sprite, size, engine::Color::White());
  if (picture.isNull()) return false;
  p.save();
  // The box is already in device pixels, so no transform may be applied to it again.
  p.setTransform(QTransform());
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRectF(dev.topLeft(), QSizeF(size)), picture);
  p.restore();
  return true;
}

QIcon DropdownIcon(AssetLibrary& assets, const engine::Sprite& sprite, int pixels) {
  QImage picture = assets.Picture(sprite, QSize(pixels, pixels), engine::Color::White());
  return picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture));
}

}  // namespace app
