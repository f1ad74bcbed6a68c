// A component with logic: per-frame update, start, and routines that end with it.
#pragma once

#include <cstdint>

#include "engine/component.h"
#include "engine/routine.h"

namespace engine {

class Engine;

class Behaviour : public Component {
 public:
  ~Behaviour() override;
  // Behaviours are not copied with templates: their state belongs to the running scene.
  std::unique_ptr<Component> Clone() const override { return nullptr; }
  const char* TypeName() const override { return "Behaviour"; }
  Behaviour* AsBehaviour() final { return this; }

  // Called once, before the first Update, when the object is part of a running scene.
  virtual void Start() {}
  virtual void Update() {}
  // Called when the object is destroyed (end of frame) or its scene unloads; routines end right after.
  virtual void OnDestroy() {}

  // Runs the routine until its first wait; it belongs to this behaviour from then on.
  uint64_t StartRoutine(Routine routine);
  void StopRoutine(uint64_t id);
  void StopAllRoutines();

  Engine& engine() const;
  bool started() const { return started_; }
  bool enabled = true;

 private:
  friend class SceneManager;
  bool started_ = false;
  bool destroyed_ = false;
};

}  // namespace engine
