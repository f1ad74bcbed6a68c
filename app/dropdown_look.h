// Drop-down options with pictures: the selected option's picture on the leading (right) side of the
// closed field, and each option's picture beside its text in the open list.
#pragma once

#include <QIcon>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include "engine/sprite.h"

class QPainter;

namespace app {

class AssetLibrary;

// The square the selected option's picture takes at the leading end of a field of `field` size
// (object-local pixels).
QRectF DropdownPictureBox(const QSizeF& field);

// Draws the picture into its square; false when it cannot be drawn (the field then shows text only).
bool PaintDropdownPicture(QPainter& p, const QTransform& device, const QSizeF& field, AssetLibrary& assets,
                          const engine::Sprite& sprite);

// An icon of `pixels` square for the open list; null when the picture cannot be drawn.
QIcon DropdownIcon(AssetLibrary& assets, const engine::Sprite& sprite, int pixels);

}  // namespace app
