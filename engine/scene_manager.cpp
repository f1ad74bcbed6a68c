/*
 * Owns the object trees of the active scene and those kept across loads, and drives their
 * behaviours through start, update and destruction. Load and Destroy merely record a request;
 * ApplyPendingLoad and FlushDestroys carry it out later, outside the walk over behaviours. The
 * started_ and destroyed_ flags on a behaviour keep Start and OnDestroy from running twice,
 * whichever path reaches it. Behaviours are held as raw pointers next to an ObjectRef, which must
 * be locked before the pointer is used.
 */
#include "engine/scene_manager.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "engine/behaviour.h"
#include "engine/engine.h"
#include "engine/scene_file.h"
#include "engine/scheduler.h"

namespace engine {

SceneManager::SceneManager(Engine& engine) : engine_(engine) {}

SceneManager::~SceneManager() {
  // Both lists are torn down before either is cleared, so an OnDestroy can still look up other
  // objects. Tear uses the engine's routines, which must therefore still exist here.
  for (auto& r : roots_) Tear(*r);
  for (auto& r : kept_) Tear(*r);
  roots_.clear();
  kept_.clear();
}

void SceneManager::Register(const std::string& name, Setup setup) { registry_[name] = std::move(setup); }

// A second call before the load is applied replaces the first name.
void SceneManager::Load(const std::string& name) { pending_ = name; }

namespace {
Object* FindAmong(const std::vector<std::shared_ptr<Object>>& roots, std::string_view path) {
  // For "Canvas/Panel/Name" the root must be called Canvas and is then asked for "Panel/Name".
  // Root names may repeat: if one root lacks the rest of the path, the next with that name is
  // tried.
  size_t slash = path.find('/');
  std::string_view first = path.substr(0, slash);
  for (auto& r : roots) {
    if (r->name() != first) continue;
    if (slash == std::string_view::npos) return r.get();
    if (Object* o = r->TryFind(path.substr(slash + 1))) return o;
  }
  return nullptr;
}

// Visits a parent before its children and does not skip inactive objects, so FindWithTag returns
// the first match in tree order, scene roots before kept ones.
void CollectTagged(Object& o, std::string_view tag, std::vector<Object*>& out) {
  if (o.tag() == tag) out.push_back(&o);
  for (auto& c : o.children()) CollectTagged(*c, tag, out);
}
}  // namespace

Object* SceneManager::Find(std::string_view path) const {
  if (Object* o = FindAmong(roots_, path)) return o;
  return FindAmong(kept_, path);
}

std::vector<Object*> SceneManager::FindAllWithTag(std::string_view tag) const {
  std::vector<Object*> out;
  for (auto& r : roots_) CollectTagged(*r, tag, out);
  for (auto& r : kept_) CollectTagged(*r, tag, out);
  return out;
}

Object* SceneManager::FindWithTag(std::string_view tag) const {
  auto all = FindAllWithTag(tag);
  return all.empty() ? nullptr : all.front();
}

Object* SceneManager::Add(std::shared_ptr<Object> object, Object* parent) {
  if (!object) return nullptr;
  // Taken now because the shared pointer is moved away below.
  Object* raw = object.get();
  if (parent) {
    parent->AddChild(std::move(object));
  } else {
    object->AttachTo(&engine_);
    roots_.push_back(std::move(object));
    NoteTreeShapeChanged();
  }
  engine_.MarkDirty();
  return raw;
}

Object* SceneManager::Instantiate(const Object& original, Object* parent) {
  return Add(original.CloneTree(), parent);
}

void SceneManager::Destroy(Object* object) {
  // The flag makes a repeated call harmless, so an object is queued once.
  if (!object || object->pending_destroy_) return;
  object->pending_destroy_ = true;
  destroy_queue_.push_back(object->ref());
}

// Climbs to the root, since whole trees are kept. A root that is not in roots_, such as one
// already kept, is left alone.
void SceneManager::DontDestroyOnLoad(Object* object) {
  while (object && object->parent()) object = object->parent();
  if (!object) return;
  auto it = std::find_if(roots_.begin(), roots_.end(), [object](auto& r) { return r.get() == object; });
  if (it == roots_.end()) return;
  kept_.push_back(*it);
  roots_.erase(it);
  NoteTreeShapeChanged();
}

// Ends every behaviour of the subtree: OnDestroy, then its routines.
void SceneManager::Tear(Object& object) {
  for (auto& c : object.children()) Tear(*c);
  for (auto& comp : object.components()) {
    if (auto* b = dynamic_cast<Behaviour*>(comp.get())) {
      if (b->destroyed_) continue;
      // Set before the call, so a subtree that is torn again, for instance because parent and
      // child were both queued, does not get a second OnDestroy.
      b->destroyed_ = true;
      try {
        b->OnDestroy();
      } catch (...) {
        engine_.ReportException(std::current_exception(), "OnDestroy");
      }
      // Coming after OnDestroy, this also ends routines that OnDestroy itself started for this
      // owner.
      engine_.routines().StopOwnedBy(b);
    }
  }
}

void SceneManager::FlushDestroys() {
  // Destroying may queue more destroys (an OnDestroy that destroys): loop until quiet.
  while (!destroy_queue_.empty()) {
    // Moving the queue out lets OnDestroy append to destroy_queue_ without disturbing this loop.
    auto queue = std::move(destroy_queue_);
    destroy_queue_.clear();
    for (auto& ref : queue) {
      auto obj = ref.lock();
      // The object may have gone already, for example with a parent destroyed earlier in this
      // pass.
      if (!obj) continue;
      Tear(*obj);
      if (obj->parent()) {
        obj->Detach();
      } else {
        auto drop = [&](std::vector<std::shared_ptr<Object>>& list) {
          list.erase(std::remove(list.begin(), list.end(), obj), list.end());
        };
        drop(roots_);
        drop(kept_);
        NoteTreeShapeChanged();
      }
      obj->AttachTo(nullptr);
    }
    engine_.MarkDirty();
  }
}

void SceneManager::UpdateBehaviours() {
  // The list is collected before any update runs (an update may add or destroy objects: what it adds
  // is updated from the next frame on) and kept while the trees keep their shape.
  if (behaviours_version_ != TreeShapeVersion()) {
    behaviours_version_ = TreeShapeVersion();
    behaviours_.clear();
    struct Walk {
      std::vector<std::pair<ObjectRef, Behaviour*>>& live;
      void operator()(Object& o) {
        // An inactive object hides its whole subtree, not just its own behaviours.
        if (!o.active_self()) return;
        for (auto& comp : o.components())
          if (auto* b = comp->AsBehaviour()) live.emplace_back(o.ref(), b);
        for (auto& c : o.children()) (*this)(*c);
      }
    } walk{behaviours_};
    for (auto& r : roots_) walk(*r);
    for (auto& r : kept_) walk(*r);
  }
  // Iterated by index over a list that a shape change during an update leaves as it is until the
  // next frame; entries whose object is gone are skipped.
  size_t count = behaviours_.size();
  for (size_t i = 0; i < count; ++i) {
    // The lock keeps the object alive during the call. It must be tested before b is read, because
    // b may dangle once the object is gone.
    auto keep = behaviours_[i].first.lock();
    Behaviour* b = behaviours_[i].second;
    if (!keep || keep->pending_destroy() || b->destroyed_ || !b->enabled) continue;
    try {
      if (!b->started_) {
        // Set before Start, so a Start that throws is reported once and not retried. The first
        // Update comes on a later pass.
        b->started_ = true;
        b->Start();
      } else {
        b->Update();
      }
    } catch (...) {
      engine_.ReportException(std::current_exception(), "update of " + keep->name());
    }
  }
}

void SceneManager::StartPending() {
  // Collected first because a Start may change the trees being walked. The flags are checked again
  // below, since an earlier Start may have destroyed a later entry.
  std::vector<std::pair<ObjectRef, Behaviour*>> fresh;
  std::function<void(Object&)> walk = [&](Object& o) {
    if (!o.active_self()) return;
    for (auto& comp : o.components())
      if (auto* b = dynamic_cast<Behaviour*>(comp.get()))
        if (!b->started_) fresh.emplace_back(o.ref(), b);
    for (auto& c : o.children()) walk(*c);
  };
  for (auto& r : roots_) walk(*r);
  for (auto& [ref, b] : fresh) {
    auto keep = ref.lock();
    if (!keep || b->destroyed_ || b->started_) continue;
    b->started_ = true;
    try {
      b->Start();
    } catch (...) {
      engine_.ReportException(std::current_exception(), "start of " + keep->name());
    }
  }
}

void SceneManager::BuildScene(const std::string& name) {
  SceneContent content;
  std::string path = folder_ + "/" + name + ".json";
  if (std::filesystem::exists(path)) {
    // Asset paths resolve against the parent of the scene folder: with "game/scenes" the root is
    // "game". A registered scene needs no file and then begins empty.
    content = LoadSceneFile(path, std::filesystem::path(folder_).parent_path().string());
  } else if (!registry_.count(name)) {
    throw std::runtime_error("no scene named '" + name + "'");
  }
  assets_ = std::move(content.assets);
  for (auto& o : content.objects) {
    o->AttachTo(&engine_);
    roots_.push_back(std::move(o));
  }
  NoteTreeShapeChanged();
  active_ = name;
  // The hook sees the new objects and assets, but the registered setup has not run yet.
  if (on_scene_loaded) on_scene_loaded(name);
  auto it = registry_.find(name);
  if (it != registry_.end() && it->second) it->second(*this);
  // Runs after setup so that controllers attached there are started with the scene.
  StartPending();
}

void SceneManager::ApplyPendingLoad() {
  if (!pending_) return;
  std::string name = *pending_;
  // Cleared before building, so a Load made by the new scene's setup or Start stays queued for the
  // next call.
  pending_.reset();
  // The old roots leave roots_ first, so lookups made from OnDestroy no longer find them.
  auto old = std::move(roots_);
  roots_.clear();
  NoteTreeShapeChanged();
  // Every old tree is torn down before the first is detached from the engine.
  for (auto& r : old) Tear(*r);
  for (auto& r : old) r->AttachTo(nullptr);
  old.clear();
  destroy_queue_.clear();
  try {
    // The old scene is already gone here, so a failed build is reported but does not bring it
    // back.
    BuildScene(name);
  } catch (...) {
    engine_.ReportException(std::current_exception(), "scene load " + name);
  }
  engine_.MarkDirty();
}

size_t SceneManager::object_count() const {
  size_t n = 0;
  std::function<void(const Object&)> count = [&](const Object& o) {
    ++n;
    for (auto& c : o.children()) count(*c);
  };
  for (auto& r : roots_) count(*r);
  for (auto& r : kept_) count(*r);
  return n;
}

}  // namespace engine
