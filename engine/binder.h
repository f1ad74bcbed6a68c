// Scene references: a controller binds the objects it needs by path when its scene starts. The same
// binding code, run in checking mode against a scene file, lists every reference the file lacks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/components.h"
#include "engine/object.h"
#include "engine/scene_manager.h"

namespace engine {

class Binder {
 public:
  explicit Binder(const SceneManager& scenes) : scenes_(scenes) {}

  Object* Obj(const std::string& path);
  template <class C>
  C* Comp(const std::string& path) {
    Object* o = Obj(path);
    if (!o) return nullptr;
    C* c = o->Get<C>();
    if (!c) missing_.push_back(path + " (no " + C().TypeName() + ")");
    return c;
  }
  // Children of `path` in order (e.g. seat lists); fewer than `at_least` counts as missing.
  std::vector<Object*> Children(const std::string& path, size_t at_least = 0);
  std::shared_ptr<AudioClip> Clip(const std::string& name);
  std::vector<std::shared_ptr<AudioClip>> Clips(const std::string& name, size_t at_least);
  std::shared_ptr<Sprite> SpriteNamed(const std::string& name);
  // Objects found by tag, at least one.
  Object* Tagged(const std::string& tag);

  const std::vector<std::string>& missing() const { return missing_; }
  bool complete() const { return missing_.empty(); }

 private:
  const SceneManager& scenes_;
  std::vector<std::string> missing_;
};

}  // namespace engine
