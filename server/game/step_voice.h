// Who may speak at the step on the table: one rule for the "speakers" event each player receives and
// for the voice gate, which makes the voice server obey it.
#pragma once

#include <optional>

#include "server/game/table.h"
#include "server/voice_gate/voice_gate.h"

namespace server::game {

// Whether the seat (-1: a god) may speak now: the turn's holder, the chaos three, everyone at a win
// step; nullopt at the dark team's night steps (each side knows its own).
std::optional<bool> SeatSpeaks(const Table& t, int seat);

// The room's floor for the voice gate: in the day the seats SeatSpeaks names, the gods and the
// moderators (both hold the watchers' microphone button); at night
// nobody in the room's channel, and in the night channel the living dark team (and the gods) at the
// dark team's steps only.
voice_gate::Floor FloorOf(const Table& t);

}  // namespace server::game
