#include "app/scene_layout.h"

#include <cstring>
#include <typeinfo>
#include <string_view>
#include <unordered_map>

#include "app/animation_look.h"
#include "app/video_background.h"
#include "engine/components.h"
#include "engine/scene_manager.h"

namespace app {

namespace {

struct Hasher {
  uint64_t h = 1469598103934665603ull;
  void Bytes(const void* data, size_t n) {
    auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) {
      h ^= p[i];
      h *= 1099511628211ull;
    }
  }
  template <class T>
  void Add(const T& v) {
    Bytes(&v, sizeof v);
  }
  void Str(std::string_view s) {
    Add(s.size());
    Bytes(s.data(), s.size());
  }
  void Col(const engine::Color& c) {
    Add(c.r);
    Add(c.g);
    Add(c.b);
    Add(c.a);
  }
};

// The exact type of a data component (none is derived from): a type comparison, cheaper than a cast
// that walks the hierarchy, for the components of every item of every frame.
template <class T>
const T* As(const engine::Component* c) {
  return typeid(*c) == typeid(T) ? static_cast<const T*>(c) : nullptr;
}

struct ListInfo {
  const engine::ScrollList* list;
  QSizeF view;
  uint64_t list_id;
};

struct Walker {
  double now;
  bool videos_move;
  SceneLayout& out;
  Hasher hash;
  std::unordered_map<const engine::Object*, ListInfo> content_of;

  void HashComponents(engine::Object& o, Hasher& hash) {
    for (auto& c : o.components()) {
      if (auto* img = As<engine::Image>(c.get())) {
        hash.Add(1);
        hash.Add(img->sprite.get());
        if (img->sprite) {
          hash.Str(img->sprite->name);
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

  void Walk(engine::Object& o, const QTransform& parent_world, QSizeF parent_size, float parent_opacity,
            bool clipped, QRectF clip, int depth, const QRectF* placed) {
    if (!o.active_self() || o.pending_destroy()) return;
    QRectF local = placed ? *placed : LocalRect(o.rect, parent_size);
    const auto& r = o.rect;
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
      ConsumeTriggers(*anim);
      look = LookOf(*anim, now, static_cast<float>(local.width()), static_cast<float>(local.height()));
      out.animating |= look.animating;
      if (look.animating && look.frame_interval > 0)
        out.animation_interval = out.animation_interval > 0
                                     ? std::min(out.animation_interval, look.frame_interval)
                                     : look.frame_interval;
    }
    hash.Add(o.id());
    hash.Add(depth);
    if (look.hidden) return;
    float opacity = parent_opacity * look.opacity;
    QPointF pivot_local(local.width() * r.pivot_x, local.height() * (1 - r.pivot_y));
    QTransform t;
    t.translate(local.left() + pivot_local.x() + look.dx, local.top() + pivot_local.y() + look.dy);
    t.rotate(-r.rotation + look.rotation);
    t.scale(r.scale_x * look.scale, r.scale_y * look.scale);
    t.translate(-pivot_local.x(), -pivot_local.y());
    QTransform world = t * parent_world;

    DrawItem item;
    item.object = &o;
    item.world = world;
    item.size = local.size();
    item.opacity = opacity;
    item.clipped = clipped;
    item.clip = clip;
    item.depth = depth;
    // What this item draws, and which item it is drawn over (a reordering changes the picture).
    Hasher mine;
    mine.Add(out.items.empty() ? uint64_t{0} : out.items.back().object->id());
    mine.Add(world.m11());
    mine.Add(world.m12());
    mine.Add(world.m21());
    mine.Add(world.m22());
    mine.Add(world.dx());
    mine.Add(world.dy());
    mine.Add(local.width());
    mine.Add(local.height());
    mine.Add(opacity);
    mine.Add(clipped);
    if (clipped) {
      mine.Add(clip.x());
      mine.Add(clip.y());
      mine.Add(clip.width());
      mine.Add(clip.height());
    }
    HashComponents(o, mine);
    item.still_look = mine.h;
    item.video = video;
    if (video && video->playing && videos_move) {
      item.video_time = VideoFrameTime(now);
      mine.Add(item.video_time);
    }
    item.look = mine.h;
    out.items.push_back(item);
    hash.Add(item.look);
    if (video && video->playing) out.video_playing = true;

    if (list) {
      engine::Object* content = list->content.empty() ? &o : o.TryFind(list->content);
      if (!content) content = &o;
      content_of[content] = ListInfo{list, local.size(), o.id()};
      QRectF box = world.mapRect(QRectF(QPointF(0, 0), local.size()));
      clip = clipped ? clip.intersected(box) : box;
      clipped = true;
    }

    auto it = content_of.find(&o);
    if (it == content_of.end()) {
      for (auto& child : o.children())
        Walk(*child, world, local.size(), opacity, clipped, clip, depth + 1, nullptr);
      return;
    }
    // Rows of a scroll list: stacked from the top (or, across, from the right), scrolled together.
    ListInfo info = it->second;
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
        row.moveLeft(local.width() - length - row.width());
      }
      length += extent;
      rows.emplace_back(child.get(), row);
    }
    double view = info.list->vertical ? info.view.height() : info.view.width();
    double overflow = std::max(0.0, length - view);
    out.scroll_overflow[info.list_id] = overflow;
    double offset = std::clamp(static_cast<double>(info.list->scroll), 0.0, 1.0) * overflow;
    for (auto& [child, row] : rows) {
      if (info.list->vertical) {
        row.translate(0, -offset);
      } else {
        row.translate(offset, 0);
      }
      Walk(*child, world, local.size(), opacity, clipped, clip, depth + 1, &row);
    }
  }
};

bool IsRaycastTarget(const engine::Object& o) {
  for (auto& c : o.components()) {
    if (auto* img = dynamic_cast<const engine::Image*>(c.get())) {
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
  QTransform inverse = item.world.inverted(&invertible);
  if (!invertible) return false;
  return QRectF(QPointF(0, 0), item.size).contains(inverse.map(point));
}

}  // namespace

QRectF LocalRect(const engine::RectTransform& r, QSizeF parent) {
  double pw = parent.width(), ph = parent.height();
  double ax0 = r.anchor_min_x * pw, ax1 = r.anchor_max_x * pw;
  double ay0 = r.anchor_min_y * ph, ay1 = r.anchor_max_y * ph;  // y up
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
  Walker walker{now, videos_move, out, {}, {}};
  for (auto& root : scenes.roots())
    walker.Walk(*root, QTransform(), reference, 1.0f, false, QRectF(), 0, nullptr);
  out.signature = walker.hash.h;
  return out;
}

Hit HitTest(const SceneLayout& layout, QPointF point) {
  for (auto it = layout.items.rbegin(); it != layout.items.rend(); ++it) {
    if (it->opacity <= 0.01f || !IsRaycastTarget(*it->object) || !Contains(*it, point)) continue;
    Hit hit;
    hit.target = it->object;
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
  for (auto it = layout.items.rbegin(); it != layout.items.rend(); ++it)
    if (it->object->Get<engine::ScrollList>() && Contains(*it, point)) return it->object;
  return nullptr;
}

const DrawItem* ItemOf(const SceneLayout& layout, const engine::Object* object) {
  for (auto& item : layout.items)
    if (item.object == object) return &item;
  return nullptr;
}

QRectF ScreenRect(const DrawItem& item) { return item.world.mapRect(QRectF(QPointF(0, 0), item.size)); }

}  // namespace app
