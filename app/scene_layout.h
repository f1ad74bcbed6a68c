// Lays the active scene's object tree out on the portrait reference screen (1080 x 1920): anchors as
// fractions of the parent, y up, anchored position, size, pivot, scale, rotation, plus the animators'
// looks and the scroll lists' rows. The flat list it makes serves drawing and hit testing alike, and its
// signature tells whether anything visible changed since the last frame.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>
#include <cstdint>
#include <map>
#include <vector>

#include "engine/object.h"
#include "engine/rect_transform.h"

namespace engine {
class SceneManager;
struct Video;
struct Animator;
}

namespace app {

inline constexpr double kReferenceWidth = 1080;
inline constexpr double kReferenceHeight = 1920;

struct DrawItem {
  engine::Object* object = nullptr;
  QTransform world;  // object-local pixels (origin top left, y down) -> reference screen
  QSizeF size;
  float opacity = 1;
  bool clipped = false;
  QRectF clip;  // reference screen; meaningful when clipped
  int depth = 0;
  uint64_t look = 0;  // hash of everything this item draws (and of the item drawn before it)
  uint64_t still_look = 0;  // the same without the frame a playing video shows
  double video_time = -1;   // the frame (seconds into the loop) a moving video shows; -1: none
  const engine::Video* video = nullptr;  // the object's video, if it has one
  // What a frame in which only time moved on needs to bring the item up to date (AdvanceLooks)
  // without walking the scene again.
  uint64_t id = 0;                        // the object's
  int parent = -1;                        // the item of the object's parent; -1 for a root
  QTransform local;                       // object-local pixels -> the parent's, with its own look
  QRectF local_rect;                      // its rectangle in the parent's pixels
  float own_opacity = 1;                  // its look's share of `opacity`
  uint64_t parts = 0;                     // hash of its components
  engine::Animator* animator = nullptr;   // the object's animator, if it has one
  bool lists = false;                     // it holds a scroll list (which clips its rows)
};

struct SceneLayout {
  std::vector<DrawItem> items;                 // in drawing order: parents before children, siblings in order
  uint64_t signature = 0;                      // hash of everything drawn
  bool animating = false;                      // an animator's look is moving
  double animation_interval = 0;               // seconds between frames the moving looks need (0: none)
  bool video_playing = false;                  // a visible video is playing
  std::map<uint64_t, double> scroll_overflow;  // scroll list object id -> rows' length past the view
};

// The object's rectangle inside a parent of `parent` size: top-left corner in y-down parent pixels and
// its size. Pure, for tests.
QRectF LocalRect(const engine::RectTransform& rect, QSizeF parent);

// Walks the active scene. Animator triggers are played (consumed) on the way. `videos_move` false:
// playing videos show their first frame (their frames change nothing).
SceneLayout LayoutScene(const engine::SceneManager& scenes, double now,
                        QSizeF reference = {kReferenceWidth, kReferenceHeight}, bool videos_move = true);

// Brings a layout made by LayoutScene up to time `now` when only time has moved on since (no code ran,
// nothing was touched): the animators' looks and the videos' frames, and whatever hangs under a moving
// look. The result equals a fresh LayoutScene at `now`. False (the layout left in an unspecified
// state, to be made again) when that takes a walk: a look hides or shows an item, a trigger waits, or
// a scroll list moves.
bool AdvanceLooks(SceneLayout& layout, double now, bool videos_move = true);

enum class HitKind { None, Button, InputField, Dropdown, Toggle };
struct Hit {
  HitKind kind = HitKind::None;
  engine::Object* handler = nullptr;  // the object holding the handling component
  engine::Object* target = nullptr;   // the topmost picture under the point
};

// The topmost raycast target under `point` (reference screen) decides, like a touch on the phone: its
// nearest handling ancestor (itself included) gets the press. Raycast targets are images with their
// raycast flag, and objects with a button, input field, drop-down or toggle. Labels and videos let
// presses through.
Hit HitTest(const SceneLayout& layout, QPointF point);
// The topmost scroll list under `point`.
engine::Object* ScrollListAt(const SceneLayout& layout, QPointF point);
// The item of `object` in the layout, or null.
const DrawItem* ItemOf(const SceneLayout& layout, const engine::Object* object);
// The object's bounding box on the reference screen.
QRectF ScreenRect(const DrawItem& item);

}  // namespace app
