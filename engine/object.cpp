/*
 * Keeps the scene tree: a parent owns its children through shared pointers, and each child holds a
 * plain pointer back that AddChild and Detach update together with the list. Changes of shape
 * advance a global counter, so that a cached walk can tell it is stale.
 */
#include "engine/object.h"

#include <algorithm>
#include <atomic>
#include <iostream>

#include "engine/behaviour.h"
#include "engine/engine.h"

namespace engine {

namespace {
std::atomic<uint64_t> next_object_id{1};
std::atomic<uint64_t> tree_shape_version{1};
}  // namespace

uint64_t TreeShapeVersion() { return tree_shape_version.load(std::memory_order_relaxed); }
// Relaxed order is enough for a counter: it publishes no tree data to other threads.
void NoteTreeShapeChanged() { tree_shape_version.fetch_add(1, std::memory_order_relaxed); }

Object::Object(std::string name) : id_(next_object_id++), name_(std::move(name)) {}

Object::~Object() = default;

std::shared_ptr<Object> Object::Create(std::string name) {
  return std::shared_ptr<Object>(new Object(std::move(name)));
}

bool Object::active_in_hierarchy() const {
  for (const Object* o = this; o; o = o->parent_)
    if (!o->active_) return false;
  return true;
}

void Object::SetActive(bool active) {
  // An unchanged flag must not invalidate cached walks or ask for a repaint.
  if (active_ == active) return;
  active_ = active;
  NoteTreeShapeChanged();
  if (engine_) engine_->MarkDirty();
}

Object* Object::Child(std::string_view name) const {
  for (auto& c : children_)
    if (c->name_ == name) return c.get();
  return nullptr;
}

Object* Object::TryFind(std::string_view path) const {
  const Object* cur = this;
  while (!path.empty() && cur) {
    size_t slash = path.find('/');
    std::string_view segment = path.substr(0, slash);
    // Empty segments stay on the current object, so "/A//B" resolves like "A/B" and an empty path
    // yields this object.
    cur = segment.empty() ? cur : cur->Child(segment);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  return const_cast<Object*>(cur);
}

Object* Object::Find(std::string_view path) const {
  Object* found = TryFind(path);
  if (!found) std::cerr << "[engine] no object '" << path << "' under '" << Path() << "'\n";
  return found;
}

std::string Object::Path() const {
  std::string p = name_;
  for (const Object* o = parent_; o; o = o->parent_) p = o->name_ + "/" + p;
  return p;
}

Object* Object::AddChild(std::shared_ptr<Object> child) {
  if (!child) return nullptr;
  // A child already under this object is moved to the end of the list.
  if (child->parent_) {
    auto self = child;  // keep alive while moving
    child->Detach();
    child = self;
  }
  child->parent_ = this;
  Object* raw = child.get();
  children_.push_back(std::move(child));
  NoteTreeShapeChanged();
  // The whole subtree takes this object's engine, null included.
  if (engine_ != raw->engine_) raw->AttachTo(engine_);
  if (engine_) engine_->MarkDirty();
  return raw;
}

std::shared_ptr<Object> Object::Detach() {
  if (!parent_) return shared_from_this();
  auto& siblings = parent_->children_;
  auto it = std::find_if(siblings.begin(), siblings.end(), [this](auto& c) { return c.get() == this; });
  std::shared_ptr<Object> self;
  if (it != siblings.end()) {
    // Taken before the erase, since the list may hold the last owning pointer to this object.
    self = *it;
    siblings.erase(it);
  }
  // engine_ is left as it was; AddChild replaces it if the new parent's differs.
  parent_ = nullptr;
  NoteTreeShapeChanged();
  return self;
}

int Object::sibling_index() const {
  if (!parent_) return 0;
  auto& siblings = parent_->children_;
  for (size_t i = 0; i < siblings.size(); ++i)
    if (siblings[i].get() == this) return static_cast<int>(i);
  return -1;
}

Component* Object::AddComponent(std::unique_ptr<Component> component) {
  if (!component) return nullptr;
  component->object_ = this;
  components_.push_back(std::move(component));
  NoteTreeShapeChanged();
  return components_.back().get();
}

void Object::AttachTo(Engine* engine) {
  engine_ = engine;
  for (auto& c : children_) c->AttachTo(engine);
}

std::shared_ptr<Object> Object::CloneTree() const {
  // The copy gets its own id and starts with no parent and no engine.
  auto copy = Create(name_);
  copy->tag_ = tag_;
  copy->active_ = active_;
  copy->rect = rect;
  // A component whose Clone returns null is left out of the copy.
  for (auto& c : components_)
    if (auto cloned = c->Clone()) copy->AddComponent(std::move(cloned));
  for (auto& child : children_) copy->AddChild(child->CloneTree());
  return copy;
}

}  // namespace engine
