/*
 * Runs a behaviour's routines on the engine's scheduler with the behaviour as their owner, so they
 * can be stopped together.
 */
#include "engine/behaviour.h"

#include <stdexcept>

#include "engine/engine.h"
#include "engine/object.h"
#include "engine/scheduler.h"

namespace engine {

Behaviour::~Behaviour() {
  // Tested by hand because engine() throws without a scene, and a throw from a destructor ends the
  // program.
  if (object() && object()->engine()) object()->engine()->routines().StopOwnedBy(this);
}

Engine& Behaviour::engine() const {
  if (!object() || !object()->engine()) throw std::logic_error("behaviour is not in a running scene");
  return *object()->engine();
}

uint64_t Behaviour::StartRoutine(Routine routine) {
  // Must come before engine(), which may throw once the object has left its scene.
  if (destroyed_) return 0;
  return engine().routines().Start(std::move(routine), this);
}

void Behaviour::StopRoutine(uint64_t id) { engine().routines().Stop(id); }

void Behaviour::StopAllRoutines() {
  if (object() && object()->engine()) object()->engine()->routines().StopOwnedBy(this);
}

}  // namespace engine
