// Scene objects: a named tree with tags, active flags, rectangle transforms and components.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/component.h"
#include "engine/rect_transform.h"

namespace engine {

class Engine;
class Object;
// A handle that resolves to nothing once the object is gone (never dangles).
using ObjectRef = std::weak_ptr<Object>;

// Moves on with every change of any object tree's shape (a child added or released, a component added,
// an active flag flipped, a root added or dropped): a walk over the trees can be kept until it moves.
uint64_t TreeShapeVersion();
void NoteTreeShapeChanged();

class Object : public std::enable_shared_from_this<Object> {
 public:
  static std::shared_ptr<Object> Create(std::string name);
  ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  uint64_t id() const { return id_; }
  const std::string& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }
  const std::string& tag() const { return tag_; }
  void set_tag(std::string tag) { tag_ = std::move(tag); }

  bool active_self() const { return active_; }
  bool active_in_hierarchy() const;
  void SetActive(bool active);

  RectTransform rect;

  Object* parent() const { return parent_; }
  const std::vector<std::shared_ptr<Object>>& children() const { return children_; }
  size_t child_count() const { return children_.size(); }
  Object* child(size_t index) const { return index < children_.size() ? children_[index].get() : nullptr; }
  // Direct child by name (first match).
  Object* Child(std::string_view name) const;
  // Walks "A/B/C" one child name per segment; nullptr (and a log line naming the path) when missing.
  Object* Find(std::string_view path) const;
  // The same without the log line, for lookups that may fail by design.
  Object* TryFind(std::string_view path) const;
  template <class C>
  C* Find(std::string_view path) const {
    Object* o = Find(path);
    return o ? o->Get<C>() : nullptr;
  }
  // "Canvas/Panel/Name" from the root.
  std::string Path() const;

  // Takes ownership of `child` (detaching it from any former parent).
  Object* AddChild(std::shared_ptr<Object> child);
  // Releases this object from its parent; the caller gets the owning pointer.
  std::shared_ptr<Object> Detach();
  int sibling_index() const;

  template <class C, class... Args>
  C& Add(Args&&... args) {
    auto c = std::make_unique<C>(std::forward<Args>(args)...);
    C& ref = *c;
    AddComponent(std::move(c));
    return ref;
  }
  Component* AddComponent(std::unique_ptr<Component> component);
  template <class C>
  C* Get() const {
    for (auto& c : components_)
      if (auto* p = dynamic_cast<C*>(c.get())) return p;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  ObjectRef ref() { return weak_from_this(); }

  // Set while the object belongs to a running scene (or is kept across loads).
  Engine* engine() const { return engine_; }
  bool pending_destroy() const { return pending_destroy_; }

  // A deep copy of this object, its children and its copyable components, not attached anywhere.
  std::shared_ptr<Object> CloneTree() const;

 private:
  explicit Object(std::string name);
  friend class SceneManager;
  void AttachTo(Engine* engine);

  uint64_t id_;
  std::string name_;
  std::string tag_;
  bool active_ = true;
  bool pending_destroy_ = false;
  Object* parent_ = nullptr;
  Engine* engine_ = nullptr;
  std::vector<std::shared_ptr<Object>> children_;
  std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace engine
