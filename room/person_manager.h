// A standalone table of seats for any scene: checks its references when its scene starts, then seats
// eleven players; logs what it does. The game room uses the same SeatTable with its own cap.
#pragma once

#include <vector>

#include "engine/behaviour.h"
#include "room/seat_table.h"

namespace room {

class PersonManager : public engine::Behaviour {
 public:
  PersonManager() : table_(SeatTable::Verbosity::Verbose) {}

  static constexpr int _maxCharacters = 18;
  static constexpr int kSeatsAtStart = 11;

  // Scene references, set by whoever builds the scene before it starts.
  SeatTable& table() { return table_; }
  const SeatTable& table() const { return table_; }

  void Start() override;
  // Re-arranges when the canvas really changed size.
  void Update() override;

  void AddCharacter(int count);
  void ArrangeCharacters() { table_.ArrangeCharacters(); }
  void RemoveCharacter(int count);
  void RemoveFromLists(engine::Object* seat) { table_.RemoveFromLists(seat); }
  void UpdateRatios(float side, float topBottom) { table_.UpdateRatios(side, topBottom); }
  EdgeCounts GetCharacterCounts() const { return table_.GetCharacterCounts(); }

  std::vector<engine::Image*> GetPlayersAvatar() const { return table_.playersAvatar; }
  std::vector<engine::Image*> GetPlayersFrames() const { return table_.playersFrames; }
  std::vector<engine::Object*> GetPlayersObjects() const { return table_.playersObjects; }
  std::vector<engine::Label*> GetPlayersName() const { return table_.playersName; }

  bool ready() const { return ready_; }

 private:
  SeatTable table_;
  bool ready_ = false;
};

}  // namespace room
