// Fingers for a script: finds widgets of the active scene by path, types into input fields and
// presses buttons exactly as a user's touch would (a hidden or disabled button cannot be pressed), and
// waits inside a routine while the frames keep running. Every wait ends at the script's deadline.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include "engine/routine.h"

namespace engine {
class Engine;
class Object;
}  // namespace engine

namespace bots {

struct ScriptFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class ScreenDriver {
 public:
  explicit ScreenDriver(engine::Engine& engine) : engine_(engine) {}

  // Waits give up (ScriptFailure) `seconds` of the engine's clock from now; a time-out names the limit as
  // `shown_seconds` (real seconds under a scaled clock; the same when negative).
  void set_time_limit(double seconds, double shown_seconds = -1);
  double deadline() const { return deadline_; }
  // Text added to a time-out's message (what the screen showed).
  std::function<std::string()> describe_screen;

  engine::Object* Find(const std::string& path) const;
  bool Shown(const std::string& path) const;
  template <class C>
  C* Get(const std::string& path) const;
  // Whether a press on the button at `path` would reach its listeners now.
  bool Pressable(const std::string& path) const;
  void Type(const std::string& field, const std::string& text);
  // Picks the option with this text in the drop-down at `path`, as a tap on it would.
  void Choose(const std::string& dropdown, const std::string& option);
  void Click(const std::string& button);
  std::string Scene() const;

  // Waits (frames keep running) until `done`; throws with `what` when the deadline passes first.
  engine::Task<> Await(std::function<bool()> done, std::string what);
  // Waits `seconds` on the engine's clock.
  engine::Task<> Pause(double seconds);
  // Lets a freshly shown screen or panel start (its controller wires its buttons on start).
  engine::Task<> Settle(int frames = 3);

  engine::Engine& engine() const { return engine_; }

 private:
  engine::Engine& engine_;
  double deadline_ = 1e300;
  double limit_ = 0;
};

}  // namespace bots

#include "engine/object.h"

template <class C>
C* bots::ScreenDriver::Get(const std::string& path) const {
  engine::Object* o = Find(path);
  return o ? o->Get<C>() : nullptr;
}
