#include "engine/engine.h"
#include "room/room_controller.h"

namespace room {

namespace {
// Each seat carries its own highlight, a disc behind its avatar, so the own-seat and connection
// colours show on the seat they are about.
void TakeSeatHighlights(LoadingRoom& room) {
  room.players.clear();
  for (engine::Object* seat : room.playersObjects)
    room.players.push_back(seat ? seat->Find<engine::Image>("Highlight") : nullptr);
}
}  // namespace

void LoadingRoom::AddCharacter(int32_t count) {
  table_.AddCharacter(engine().scenes(), count, _maxCharacters);
  TakeSeatHighlights(*this);
}
void LoadingRoom::ArrangeCharacters() { table_.ArrangeCharacters(); }
void LoadingRoom::RemoveCharacter(int32_t count) {
  table_.RemoveCharacter(engine().scenes(), count);
  TakeSeatHighlights(*this);
}
void LoadingRoom::RemoveFromLists(engine::Object* seat) {
  table_.RemoveFromLists(seat);
  TakeSeatHighlights(*this);
}
void LoadingRoom::UpdateRatios(float newSideRatio, float newTopBottomRatio) {
  table_.UpdateRatios(newSideRatio, newTopBottomRatio);
}
EdgeCounts LoadingRoom::GetCharacterCounts() const { return table_.GetCharacterCounts(); }

}  // namespace room
