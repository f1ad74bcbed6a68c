// Scenes by name. Loading (single mode) happens at the end of the frame: the old scene's objects are
// destroyed (except those kept across loads), their routines end, and the new scene is built from its
// file in scenes/ and its setup attaches the controllers.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/components.h"
#include "engine/object.h"

namespace engine {

class Engine;
class Behaviour;

// What a scene file declares besides objects: clips, clip arrays and sprites bound by name.
struct SceneAssets {
  std::map<std::string, std::shared_ptr<AudioClip>> clips;
  std::map<std::string, std::vector<std::shared_ptr<AudioClip>>> clip_arrays;
  std::map<std::string, std::shared_ptr<Sprite>> sprites;
};

class SceneManager {
 public:
  using Setup = std::function<void(SceneManager& scenes)>;

  explicit SceneManager(Engine& engine);
  ~SceneManager();

  // Folder of the scene files (<folder>/<Name>.json).
  void SetSceneFolder(std::string folder) { folder_ = std::move(folder); }
  const std::string& scene_folder() const { return folder_; }
  // `setup` runs after the scene's objects exist, to attach controllers.
  void Register(const std::string& name, Setup setup);
  bool IsRegistered(const std::string& name) const { return registry_.count(name) > 0; }

  // Queued; takes effect at the end of the frame.
  void Load(const std::string& name);
  const std::string& active_scene() const { return active_; }
  std::optional<std::string> pending_load() const { return pending_; }

  // Root lookup "Canvas/Panel/Name" across the active scene and the kept objects.
  Object* Find(std::string_view path) const;
  Object* FindWithTag(std::string_view tag) const;
  std::vector<Object*> FindAllWithTag(std::string_view tag) const;
  const std::vector<std::shared_ptr<Object>>& roots() const { return roots_; }
  // Objects kept across scene loads; drawn above the scene's own.
  const std::vector<std::shared_ptr<Object>>& kept() const { return kept_; }
  const SceneAssets& assets() const { return assets_; }

  // Puts a new object at the root of the active scene (or under `parent`).
  Object* Add(std::shared_ptr<Object> object, Object* parent = nullptr);
  // A deep copy of `original` under `parent` (the scene root when null).
  Object* Instantiate(const Object& original, Object* parent = nullptr);
  // Marks for destruction at the end of the frame; the object stays findable until then.
  void Destroy(Object* object);
  // The root object containing `object` survives scene loads.
  void DontDestroyOnLoad(Object* object);

  // Frame steps called by the engine.
  void UpdateBehaviours();
  void FlushDestroys();
  void ApplyPendingLoad();
  size_t object_count() const;

  // Called right before a scene is built; the crash reporter hooks "Static Scene" elsewhere.
  std::function<void(const std::string& scene)> on_scene_loaded;

 private:
  void BuildScene(const std::string& name);
  void Tear(Object& object);
  void CollectBehaviours(Object& object);
  void StartPending();

  Engine& engine_;
  std::string folder_;
  std::map<std::string, Setup> registry_;
  std::string active_;
  std::optional<std::string> pending_;
  std::vector<std::shared_ptr<Object>> roots_;
  std::vector<std::shared_ptr<Object>> kept_;
  std::vector<ObjectRef> destroy_queue_;
  // The behaviours of the active trees, in tree order, kept until the trees change shape.
  std::vector<std::pair<ObjectRef, Behaviour*>> behaviours_;
  uint64_t behaviours_version_ = 0;
  SceneAssets assets_;
};

}  // namespace engine
