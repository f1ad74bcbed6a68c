#include "engine/engine.h"
#include "room/room_controller.h"

namespace room {

void LoadingRoom::AddCharacter(int32_t count) {
  table_.AddCharacter(engine().scenes(), count, _maxCharacters);
}
void LoadingRoom::ArrangeCharacters() { table_.ArrangeCharacters(); }
void LoadingRoom::RemoveCharacter(int32_t count) { table_.RemoveCharacter(engine().scenes(), count); }
void LoadingRoom::RemoveFromLists(engine::Object* seat) { table_.RemoveFromLists(seat); }
void LoadingRoom::UpdateRatios(float newSideRatio, float newTopBottomRatio) {
  table_.UpdateRatios(newSideRatio, newTopBottomRatio);
}
EdgeCounts LoadingRoom::GetCharacterCounts() const { return table_.GetCharacterCounts(); }

}  // namespace room
