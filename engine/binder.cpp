/*
 * Looks up scene objects and assets and notes what it cannot find instead of stopping at the first
 * gap. A failed lookup adds an entry to missing_ and returns null or a short list, so a caller can
 * bind everything and then read all the gaps at once; until it has checked, its pointers may be
 * null.
 */
#include "engine/binder.h"

namespace engine {

Object* Binder::Obj(const std::string& path) {
  Object* o = scenes_.Find(path);
  if (!o) missing_.push_back(path);
  return o;
}

std::vector<Object*> Binder::Children(const std::string& path, size_t at_least) {
  std::vector<Object*> out;
  Object* o = Obj(path);
  // Obj has already noted the path, so the child count is not reported as well.
  if (!o) return out;
  for (auto& c : o->children()) out.push_back(c.get());
  if (out.size() < at_least)
    missing_.push_back(path + " (" + std::to_string(out.size()) + " of " + std::to_string(at_least) + " children)");
  return out;
}

std::shared_ptr<AudioClip> Binder::Clip(const std::string& name) {
  auto it = scenes_.assets().clips.find(name);
  if (it == scenes_.assets().clips.end()) {
    missing_.push_back("clip " + name);
    return nullptr;
  }
  return it->second;
}

std::vector<std::shared_ptr<AudioClip>> Binder::Clips(const std::string& name, size_t at_least) {
  auto it = scenes_.assets().clip_arrays.find(name);
  std::vector<std::shared_ptr<AudioClip>> out;
  if (it != scenes_.assets().clip_arrays.end()) out = it->second;
  // This also catches an absent array, unless at_least is 0.
  if (out.size() < at_least)
    missing_.push_back("clips " + name + " (" + std::to_string(out.size()) + " of " + std::to_string(at_least) + ")");
  return out;
}

std::shared_ptr<Sprite> Binder::SpriteNamed(const std::string& name) {
  auto it = scenes_.assets().sprites.find(name);
  if (it == scenes_.assets().sprites.end()) {
    missing_.push_back("sprite " + name);
    return nullptr;
  }
  return it->second;
}

Object* Binder::Tagged(const std::string& tag) {
  Object* o = scenes_.FindWithTag(tag);
  if (!o) missing_.push_back("tag " + tag);
  return o;
}

}  // namespace engine
