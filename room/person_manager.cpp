/*
 * Checks the table's references, seats the starting group, then re-arranges the seats when the
 * canvas size changes. If the check fails, ready_ stays false and Update does nothing.
 */
#include "room/person_manager.h"

#include "engine/engine.h"
#include "platform/log/log.h"

namespace room {

void PersonManager::Start() {
  std::string missing = table_.MissingReferenceError();
  if (!missing.empty()) {
    platform::log::Error(missing);
    return;
  }
  table_.canvasRect = table_.canvas->rect;
  ready_ = true;
  AddCharacter(kSeatsAtStart);
}

void PersonManager::AddCharacter(int count) { table_.AddCharacter(engine().scenes(), count, _maxCharacters); }

void PersonManager::RemoveCharacter(int count) { table_.RemoveCharacter(engine().scenes(), count); }

void PersonManager::Update() {
  if (!ready_ || !table_.canvas) return;
  const auto& now = table_.canvas->rect;
  // Only width and height count: a canvas that merely moves keeps its arrangement.
  if (now.width == table_.canvasRect.width && now.height == table_.canvasRect.height) return;
  table_.canvasRect = now;
  table_.ArrangeCharacters();
}

}  // namespace room
