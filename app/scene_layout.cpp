/*
 * Flattens the engine's object tree into a list of draw items and answers point queries on it.
 * LayoutScene walks the tree depth first, so a parent comes before its children and later items
 * lie on top; the code below relies on that order. AdvanceLooks moves the animations of an
 * existing layout on without a walk, and when it returns false the layout may be half updated and
 * needs a new LayoutScene. Hashes per item and for the whole list show what changed. Items point
 * into the scene, so a layout must not be used after its objects are gone.
 */
#include "app/scene_layout.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <typeinfo>
#include <string_view>
#include <unordered_map>

#include "app/animation_look.h"
#include "app/video_background.h"
#include "engine/components.h"
#include "engine/scene_manager.h"

namespace app {

namespace {

// Word at a time: the layout hashes every item of every frame, and a byte-wise hash of its hundred-odd
// bytes was most of the walk's time.
struct Hasher {
  uint64_t h = 1469598103934665603ull;
  void Word(uint64_t w) {
    // The mixer of splitmix64: every input bit reaches every output bit.
    w += 0x9e3779b97f4a7c15ull;
    w = (w ^ (w >> 30)) * 0xbf58476d1ce4e5b9ull;
    w = (w ^ (w >> 27)) * 0x94d049bb133111ebull;
    h = (h ^ w ^ (w >> 31)) * 0x100000001b3ull;
  }
  template <class T>
  void Add(const T& v) {
    static_assert(sizeof(T) <= sizeof(uint64_t), "one word at a time");
    // Cleared first because a smaller value fills only some bytes: a bool sets one, and the rest
    // must be the same every time for equal values to hash alike.
    uint64_t w = 0;
    std::memcpy(&w, &v, sizeof v);
    Word(w);
  }
  void Str(std::string_view s) {
    Add(s.size());
    Word(std::hash<std::string_view>{}(s));
  }
  void Col(const engine::Color& c) {
    Add(c.r);
    Add(c.g);
    Add(c.b);
    Add(c.a);
  }
};

// A moving look keeps frames coming at the rate it needs.
void NoteLook(const Look& look, SceneLayout& out) {
  out.animating |= look.animating;
  // The shortest interval wins: 0.1 followed by 0.03 leaves 0.03. Zero means no rate was given, so
  // it must not take part in the minimum.
  if (look.animating && look.frame_interval > 0)
    out.animation_interval =
        out.animation_interval > 0 ? std::min(out.animation_interval, look.frame_interval) : look.frame_interval;
}

// The object's rectangle in its parent, with its look on top of its own pivot, rotation and scale.
QTransform LocalTransform(const QRectF& local, const engine::RectTransform& r, const Look& look) {
  // The scene's y axis points up and the screen's down, so the pivot is flipped: a pivot_y of 0.25
  // in a height of 100 lies 75 below the top. The object's own rotation is negated below for the
  // same reason.
  QPointF pivot_local(local.width() * r.pivot_x, local.height() * (1 - r.pivot_y));
  QTransform t;
  // Qt applies these calls to a point last to first: the pivot moves to the origin, the item is
  // scaled and turned around it, then put in its place in the parent.
  t.translate(local.left() + pivot_local.x() + look.dx, local.top() + pivot_local.y() + look.dy);
  t.rotate(-r.rotation + look.rotation);
  t.scale(r.scale_x * look.scale, r.scale_y * look.scale);
  t.translate(-pivot_local.x(), -pivot_local.y());
  return t;
}

// What an item draws, and which item it is drawn over (a reordering changes the picture).
uint64_t StillLook(uint64_t below_id, const DrawItem& item) {
  // The video time is left out, so a new video frame needs only WithVideoFrame on top of this
  // value.
  Hasher mine;
  mine.Add(below_id);
  mine.Add(item.world.m11());
  mine.Add(item.world.m12());
  mine.Add(item.world.m21());
  mine.Add(item.world.m22());
  mine.Add(item.world.dx());
  mine.Add(item.world.dy());
  mine.Add(item.size.width());
  mine.Add(item.size.height());
  mine.Add(item.opacity);
  mine.Add(item.clipped);
  if (item.clipped) {
    mine.Add(item.clip.x());
    mine.Add(item.clip.y());
    mine.Add(item.clip.width());
    mine.Add(item.clip.height());
  }
  // The contents hash made during the walk. AdvanceLooks reuses it, so a changed text or colour
  // shows only after a new LayoutScene.
  mine.Word(item.parts);
  return mine.h;
}

uint64_t WithVideoFrame(uint64_t still_look, double video_time) {
  // A negative time stands for no moving video; otherwise the hash carries on from the still look.
  if (video_time < 0) return still_look;
  Hasher mine{still_look};
  mine.Add(video_time);
  return mine.h;
}

// Depends on order as well as content: the same items in another order give another signature.
uint64_t Signature(const std::vector<DrawItem>& items) {
  Hasher hash;
  for (const DrawItem& item : items) {
    hash.Add(item.id);
    hash.Add(item.depth);
    hash.Add(item.look);
  }
  return hash.h;
}

// The exact type of a data component (none is derived from): a type comparison, cheaper than a cast
// that walks the hierarchy, for the components of every item of every frame.
template <class T>
const T* As(const engine::Component* c) {
  // The pointer must not be null, and a class derived from T would not match, so its fields would
  // silently go unhashed.
  return typeid(*c) == typeid(T) ? static_cast<const T*>(c) : nullptr;
}

// What the rows need from their list, kept because the object that holds the rows can lie below
// the list.
struct ListInfo {
  const engine::ScrollList* list;
  QSizeF view;
  uint64_t list_id;
};

// The state of one walk. A list enters its content object in content_of before the walk goes down,
// so the entry is there when that object is reached.
struct Walker {
  double now;
  bool videos_move;
  SceneLayout& out;
  std::unordered_map<const engine::Object*, ListInfo> content_of;

  // The number added first tells component kinds apart when their fields are equal. A field that
  // affects the picture must be added here, or changing it leaves the item's look as it was.
  void HashComponents(engine::Object& o, Hasher& hash) {
    for (auto& c : o.components()) {
      if (auto* img = As<engine::Image>(c.get())) {
        hash.Add(1);
        hash.Add(img->sprite.get());
        if (img->sprite) {
          hash.Str(img->sprite->name);
          // Hashed apart from the sprite, so a texture replaced inside the same sprite still
          // changes the look.
          hash.Add(img->sprite->texture.get());
        }
        hash.Col(img->color);
        hash.Add(img->fill_amount);
        hash.Add(img->preserve_aspect);
      } else if (auto* l = As<engine::Label>(c.get())) {
        hash.Add(2);
        hash.Str(l->text);
        hash.Col(l->color);
        hash.Add(l->font_size);
        hash.Add(l->bold);
        hash.Add(l->align);
        hash.Add(l->right_to_left);
      } else if (auto* b = As<engine::Button>(c.get())) {
        hash.Add(3);
        hash.Add(b->interactable);
        hash.Col(b->normal_color);
        hash.Col(b->disabled_color);
      } else if (auto* in = As<engine::InputField>(c.get())) {
        hash.Add(4);
        hash.Str(in->text);
        hash.Str(in->placeholder);
        hash.Add(in->interactable);
        hash.Add(in->content_type);
      } else if (auto* d = As<engine::Dropdown>(c.get())) {
        hash.Add(5);
        hash.Add(d->value);
        hash.Add(d->options.size());
        // A value such as -1, with no matching option, adds no text.
        if (d->value >= 0 && d->value < static_cast<int>(d->options.size())) hash.Str(d->options[d->value]);
      } else if (auto* s = As<engine::ScrollList>(c.get())) {
        hash.Add(6);
        hash.Add(s->scroll);
      } else if (auto* a = As<engine::Animator>(c.get())) {
        hash.Add(7);
        hash.Str(a->current_state);
        hash.Add(a->state_started);
        for (auto& [k, v] : a->bools) {
          hash.Str(k);
          hash.Add(v);
        }
      } else if (auto* v = As<engine::Video>(c.get())) {
        hash.Add(8);
        hash.Str(v->clip);
        hash.Add(v->playing);
      } else if (auto* t = As<engine::Toggle>(c.get())) {
        hash.Add(9);
        hash.Add(t->isOn);
        hash.Add(t->interactable);
      }
    }
  }

  // `placed` replaces the computed rectangle for rows of a list, and `parent_item` is an index
  // into the items, -1 for a root. An inactive or dying object is left out with its whole subtree.
  void Walk(engine::Object& o, const QTransform& parent_world, QSizeF parent_size, float parent_opacity,
            bool clipped, QRectF clip, int depth, const QRectF* placed, int parent_item) {
    if (!o.active_self() || o.pending_destroy()) return;
    QRectF local = placed ? *placed : LocalRect(o.rect, parent_size);
    Look look;
    // The few components the walk itself reads, found in one pass by exact type.
    engine::Animator* anim = nullptr;
    const engine::Video* video = nullptr;
    const engine::ScrollList* list = nullptr;
    for (auto& c : o.components()) {
      const std::type_info& type = typeid(*c);
      if (type == typeid(engine::Animator)) {
        if (!anim) anim = static_cast<engine::Animator*>(c.get());
      } else if (type == typeid(engine::Video)) {
        if (!video) video = static_cast<const engine::Video*>(c.get());
      } else if (type == typeid(engine::ScrollList)) {
        if (!list) list = static_cast<const engine::ScrollList*>(c.get());
      }
    }
    if (anim) {
      // Changes the animator, and must come before its look is read. AdvanceLooks leaves waiting
      // triggers to this call.
      ConsumeTriggers(*anim);
      look = LookOf(*anim, now, static_cast<float>(local.width()), static_cast<float>(local.height()));
      NoteLook(look, out);
    }
    // Drops the children too. NoteLook has already run, so a hidden object that is animating still
    // asks for frames.
    if (look.hidden) return;

    DrawItem item;
    item.object = &o;
    item.id = o.id();
    item.parent = parent_item;
    item.local_rect = local;
    item.local = LocalTransform(local, o.rect, look);
    // Qt applies the left matrix first: a child at 20 in an unscaled parent at 100 lands at 120.
    item.world = item.local * parent_world;
    item.size = local.size();
    item.own_opacity = look.opacity;
    item.opacity = parent_opacity * look.opacity;
    item.clipped = clipped;
    item.clip = clip;
    item.depth = depth;
    item.animator = anim;
    item.lists = list != nullptr;
    Hasher parts;
    HashComponents(o, parts);
    item.parts = parts.h;
    // Must run before this item is pushed, while back() is still the item below it.
    item.still_look = StillLook(out.items.empty() ? uint64_t{0} : out.items.back().id, item);
    item.video = video;
    if (video && video->playing && videos_move) item.video_time = VideoFrameTime(now);
    item.look = WithVideoFrame(item.still_look, item.video_time);
    if (video && video->playing) out.video_playing = true;
    const QTransform world = item.world;
    const float opacity = item.opacity;
    // An index stays good when the vector grows, where a pointer to the item would not.
    int index = static_cast<int>(out.items.size());
    out.items.push_back(item);

    if (list) {
      // With no content named, or none found, the list object holds the rows itself.
      engine::Object* content = list->content.empty() ? &o : o.TryFind(list->content);
      if (!content) content = &o;
      content_of[content] = ListInfo{list, local.size(), o.id()};
      QRectF box = world.mapRect(QRectF(QPointF(0, 0), local.size()));
      // Applies to what lies under the list; its own item was stored with the outer clip. The box
      // is upright, so a rotated list clips to the rectangle around it.
      clip = clipped ? clip.intersected(box) : box;
      clipped = true;
    }

    auto it = content_of.find(&o);
    if (it == content_of.end()) {
      for (auto& child : o.children())
        Walk(*child, world, local.size(), opacity, clipped, clip, depth + 1, nullptr, index);
      return;
    }
    // Rows of a scroll list: stacked from the top (or, across, from the right), scrolled together.
    ListInfo info = it->second;
    // Two passes: the scroll offset depends on the total length, known only once every row is
    // placed.
    std::vector<std::pair<engine::Object*, QRectF>> rows;
    double length = 0;
    for (auto& child : o.children()) {
      if (!child->active_self() || child->pending_destroy()) continue;
      QRectF row = LocalRect(child->rect, local.size());
      double extent = info.list->vertical ? row.height() : row.width();
      if (!rows.empty()) length += info.list->spacing;
      if (info.list->vertical) {
        row.moveTop(length);
      } else {
        // In a width of 300, rows 80 wide with spacing 10 start at 220, then at 130.
        row.moveLeft(local.width() - length - row.width());
      }
      length += extent;
      rows.emplace_back(child.get(), row);
    }
    double view = info.list->vertical ? info.view.height() : info.view.width();
    // Three rows of 40 with spacing 10 take 140; a view of 100 leaves an overflow of 40, and a
    // scroll of 0.5 shifts the rows by 20. Rows that fit give 0 and do not move.
    double overflow = std::max(0.0, length - view);
    out.scroll_overflow[info.list_id] = overflow;
    double offset = std::clamp(static_cast<double>(info.list->scroll), 0.0, 1.0) * overflow;
    for (auto& [child, row] : rows) {
      if (info.list->vertical) {
        row.translate(0, -offset);
      } else {
        // Further rows lie to the left, so scrolling brings them in by moving right.
        row.translate(offset, 0);
      }
      Walk(*child, world, local.size(), opacity, clipped, clip, depth + 1, &row, index);
    }
  }
};

bool IsRaycastTarget(const engine::Object& o) {
  for (auto& c : o.components()) {
    if (auto* img = dynamic_cast<const engine::Image*>(c.get())) {
      // An image that takes no clicks does not settle it: a Button on the same object still makes
      // it a target.
      if (img->raycast_target) return true;
    } else if (dynamic_cast<const engine::Button*>(c.get()) ||
               dynamic_cast<const engine::InputField*>(c.get()) ||
               dynamic_cast<const engine::Dropdown*>(c.get()) ||
               dynamic_cast<const engine::Toggle*>(c.get())) {
      return true;
    }
  }
  return false;
}

bool Contains(const DrawItem& item, QPointF point) {
  if (item.clipped && !item.clip.contains(point)) return false;
  bool invertible = false;
  // The point is taken back into the item's own coordinates, which keeps the test exact for
  // rotated items. An item scaled to zero has no inverse and contains nothing.
  QTransform inverse = item.world.inverted(&invertible);
  if (!invertible) return false;
  return QRectF(QPointF(0, 0), item.size).contains(inverse.map(point));
}

}  // namespace

QRectF LocalRect(const engine::RectTransform& r, QSizeF parent) {
  double pw = parent.width(), ph = parent.height();
  double ax0 = r.anchor_min_x * pw, ax1 = r.anchor_max_x * pw;
  double ay0 = r.anchor_min_y * ph, ay1 = r.anchor_max_y * ph;  // y up
  // The size adds to the anchors' span: anchors 0 and 1 in a parent 400 wide with width -20 give
  // 380. With anchors and pivot at 0.5 in a 400 by 300 parent, a 100 by 40 box at x 10, y 20 gets
  // left 160 and top 110.
  double w = (ax1 - ax0) + r.width;
  double h = (ay1 - ay0) + r.height;
  double px = ax0 + (ax1 - ax0) * r.pivot_x + r.x;
  double py_up = ay0 + (ay1 - ay0) * r.pivot_y + r.y;
  double left = px - w * r.pivot_x;
  double top_up = py_up + h * (1 - r.pivot_y);
  return QRectF(left, ph - top_up, w, h);
}

SceneLayout LayoutScene(const engine::SceneManager& scenes, double now, QSizeF reference, bool videos_move) {
  SceneLayout out;
  out.items.reserve(256);
  Walker walker{now, videos_move, out, {}};
  for (auto& root : scenes.roots())
    walker.Walk(*root, QTransform(), reference, 1.0f, false, QRectF(), 0, nullptr, -1);
  out.signature = Signature(out.items);
  return out;
}

bool AdvanceLooks(SceneLayout& layout, double now, bool videos_move) {
  auto& items = layout.items;
  std::vector<uint8_t> moved(items.size(), 0);
  // Gathered afresh by NoteLook, so an animation that has ended stops asking for frames.
  layout.animating = false;
  layout.animation_interval = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    DrawItem& item = items[i];
    const DrawItem* parent = item.parent >= 0 ? &items[static_cast<size_t>(item.parent)] : nullptr;
    // The parent's entry is final by now, since parents come first in the list; this carries a
    // move down the whole subtree.
    bool changed = parent && moved[static_cast<size_t>(item.parent)];
    if (item.animator) {
      if (!item.animator->triggers.empty()) return false;
      Look look = LookOf(*item.animator, now, static_cast<float>(item.local_rect.width()),
                         static_cast<float>(item.local_rect.height()));
      // A hidden object has no items, so the list itself would have to change, which takes a walk.
      if (look.hidden) return false;
      NoteLook(look, layout);
      QTransform local = LocalTransform(item.local_rect, item.object->rect, look);
      if (local != item.local || look.opacity != item.own_opacity) {
        item.local = local;
        item.own_opacity = look.opacity;
        changed = true;
      }
    }
    if (changed) {
      // The clip of the items under a list was computed from the list's old place, and only a walk
      // renews it.
      if (item.lists) return false;
      item.world = item.local * (parent ? parent->world : QTransform());
      item.opacity = (parent ? parent->opacity : 1.0f) * item.own_opacity;
      item.still_look = StillLook(i == 0 ? uint64_t{0} : items[i - 1].id, item);
      moved[i] = 1;
    }
    double video_time = item.video && item.video->playing && videos_move ? VideoFrameTime(now) : -1;
    // An unmoved item whose video is still on the same frame keeps its look, so it is not
    // repainted.
    if (changed || video_time != item.video_time) {
      item.video_time = video_time;
      item.look = WithVideoFrame(item.still_look, video_time);
    }
  }
  layout.signature = Signature(items);
  return true;
}

Hit HitTest(const SceneLayout& layout, QPointF point) {
  // Back to front, so the topmost item wins.
  for (auto it = layout.items.rbegin(); it != layout.items.rend(); ++it) {
    if (it->opacity <= 0.01f || !IsRaycastTarget(*it->object) || !Contains(*it, point)) continue;
    Hit hit;
    hit.target = it->object;
    // The nearest control at or above the target handles the hit, so a click on an image inside a
    // button reaches the button. With none found the hit still returns with its target, and items
    // underneath are not tried.
    for (engine::Object* o = it->object; o; o = o->parent()) {
      if (o->Get<engine::Button>())
        hit.kind = HitKind::Button;
      else if (o->Get<engine::InputField>())
        hit.kind = HitKind::InputField;
      else if (o->Get<engine::Dropdown>())
        hit.kind = HitKind::Dropdown;
      else if (o->Get<engine::Toggle>())
        hit.kind = HitKind::Toggle;
      if (hit.kind != HitKind::None) {
        hit.handler = o;
        break;
      }
    }
    return hit;
  }
  return {};
}

engine::Object* ScrollListAt(const SceneLayout& layout, QPointF point) {
  // For nested lists this finds the inner one, which comes later in the items.
  for (auto it = layout.items.rbegin(); it != layout.items.rend(); ++it)
    if (it->object->Get<engine::ScrollList>() && Contains(*it, point)) return it->object;
  return nullptr;
}

const DrawItem* ItemOf(const SceneLayout& layout, const engine::Object* object) {
  for (auto& item : layout.items)
    if (item.object == object) return &item;
  // Also the answer for objects the walk left out, such as inactive or hidden ones.
  return nullptr;
}

// The upright box around the item, larger than the item when it is rotated and not cut to its
// clip.
QRectF ScreenRect(const DrawItem& item) { return item.world.mapRect(QRectF(QPointF(0, 0), item.size)); }

}  // namespace app
