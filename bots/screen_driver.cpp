/*
 * Drives the active scene by widget path for a script. The lookups report what is there, while
 * typing, choosing and pressing throw ScriptFailure when the widget cannot take the input, so a
 * script stops at its first impossible step. After a successful input the engine is marked dirty.
 * Await is the wait that checks the deadline, which set_time_limit should set first.
 */
#include "bots/screen_driver.h"

#include <algorithm>

#include "engine/components.h"
#include "engine/engine.h"
#include "engine/scene_manager.h"

namespace bots {

// The deadline is kept in engine time and limit_ serves only the message: with 480 engine seconds
// shown as 120, the wait lasts 480 and the error says 120 s.
void ScreenDriver::set_time_limit(double seconds, double shown_seconds) {
  limit_ = shown_seconds < 0 ? seconds : shown_seconds;
  deadline_ = engine_.now() + seconds;
}

engine::Object* ScreenDriver::Find(const std::string& path) const { return engine_.scenes().Find(path); }

bool ScreenDriver::Shown(const std::string& path) const {
  engine::Object* o = Find(path);
  return o && o->active_in_hierarchy();
}

bool ScreenDriver::Pressable(const std::string& path) const {
  engine::Object* o = Find(path);
  auto* b = o ? o->Get<engine::Button>() : nullptr;
  return b && b->interactable && o->active_in_hierarchy();
}

void ScreenDriver::Type(const std::string& field, const std::string& text) {
  auto* input = Get<engine::InputField>(field);
  if (!input || !Shown(field)) throw ScriptFailure("no input field to type into at " + field);
  input->SetTextFromUser(text);
  engine_.MarkDirty();
}

// The text must match an option exactly; the first match's index is what gets selected.
void ScreenDriver::Choose(const std::string& dropdown, const std::string& option) {
  auto* list = Get<engine::Dropdown>(dropdown);
  if (!list || !list->interactable || !Shown(dropdown)) throw ScriptFailure("no drop-down to choose from at " + dropdown);
  auto at = std::find(list->options.begin(), list->options.end(), option);
  if (at == list->options.end()) throw ScriptFailure("no option \"" + option + "\" in " + dropdown);
  list->Select(static_cast<int>(at - list->options.begin()));
  engine_.MarkDirty();
}

void ScreenDriver::Click(const std::string& path) {
  auto* button = Get<engine::Button>(path);
  if (!button || !button->Click()) throw ScriptFailure("cannot press " + path + " (missing, hidden or disabled)");
  engine_.MarkDirty();
}

std::string ScreenDriver::Scene() const { return engine_.scenes().active_scene(); }

// Both arguments are taken by value so they live in the coroutine's frame across the suspension.
engine::Task<> ScreenDriver::Await(std::function<bool()> done, std::string what) {
  auto* self = this;
  auto wait = engine::until([self, done] { return done() || self->engine_.now() > self->deadline_; });
  co_await wait;
  // The condition is tested again, so one that comes true on the very frame the deadline passes
  // still counts as success.
  if (!done()) {
    std::string screen = describe_screen ? describe_screen() : std::string();
    throw ScriptFailure("timed out after " + std::to_string(static_cast<int>(limit_)) + " s waiting for " + what + " (screen " + Scene() +
                        (screen.empty() ? std::string() : ", " + screen) + ")");
  }
}

engine::Task<> ScreenDriver::Pause(double seconds) {
  auto wait = engine::seconds(seconds);
  co_await wait;
}

engine::Task<> ScreenDriver::Settle(int frames) {
  for (int i = 0; i < frames; ++i) {
    auto frame = engine::next_frame();
    co_await frame;
  }
}

}  // namespace bots
