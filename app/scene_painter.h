// Draws a laid-out scene with QPainter: videos, images (sprite, tint, button colours, fill), labels,
// input fields, drop-downs and toggles, each object's subtree faded by its animator's look.
#pragma once

#include <QColor>
#include <QRegion>
#include <QTransform>
#include <cstdint>
#include <vector>

#include "app/scene_layout.h"
#include "engine/color.h"
#include "engine/components.h"

class QPainter;

namespace app {

class AssetLibrary;

struct PaintState {
  const engine::Object* pressed = nullptr;  // a button held down: drawn a little darker
  const engine::Object* editing = nullptr;  // an input field under the text editor: its text is not drawn
  bool videos_move = true;                  // false: playing videos show their first frame
  // A partial repaint: items whose box (reference screen, one per layout item) misses `dirty` (device
  // pixels) are skipped. Null: everything is drawn.
  const std::vector<QRectF>* bounds = nullptr;
  const QRegion* dirty = nullptr;
  // Only the items flagged here (one flag per layout item) are drawn; null: all of them.
  const std::vector<uint8_t>* include = nullptr;
};

// `screen` maps reference pixels to the device. `now` is the engine time (video frames).
void PaintScene(QPainter& painter, const SceneLayout& layout, const QTransform& screen, AssetLibrary& assets,
                double now, const PaintState& state = {});

// Whether `item` is a video covering the whole device with opaque pixels (a video draws its frame,
// or its first one, opaquely over its rectangle), so that nothing drawn before it shows.
bool HidesWhatIsBelow(const DrawItem& item, const QTransform& screen, QSize device);

// The colour an image is drawn in: its own colour times its button's normal or disabled colour.
engine::Color EffectiveTint(const engine::Object& object, const engine::Image& image, bool pressed);

// The font size (reference pixels) and text colour an input field or drop-down draws its text with.
float FieldFontSize(double field_height);
QColor FieldTextColor(const engine::Object& object);

}  // namespace app
