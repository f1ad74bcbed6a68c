/*
 * Turns the step on the table into speaking rights. SeatSpeaks judges one seat, and FloorOf
 * applies it to the occupied seats to build the sets for the voice gate, adding by itself the
 * gods, the moderators and those a host gave the floor, whom SeatSpeaks does not know about. The
 * day speakers and the night speakers are never filled together.
 */
#include "server/game/step_voice.h"

#include "server/game/rules.h"
#include "server/game/step_table.h"

namespace server::game {

namespace {
bool DarkTeamStep(wire::Step s) { return s == wire::Step::FirstMafiaNight || s == wire::Step::NormalMafiaNight; }
}  // namespace

std::optional<bool> SeatSpeaks(const Table& t, int seat) {
  const GameState& g = t.state;
  if (IsWinStep(t.step)) return true;
  if (DarkTeamStep(t.step)) return std::nullopt;
  // Must come after the win check, which lets the dead and seat -1 speak too; from here on only a
  // living seat can.
  if (seat < 0 || seat >= static_cast<int>(g.seats.size()) || !g.seats[seat].Alive()) return false;
  if (IsTurnStep(t.step)) return t.speaker == seat;
  if (t.step == wire::Step::Chaos) return true;
  return false;
}

voice_gate::Floor FloorOf(const Table& t) {
  voice_gate::Floor f;
  const GameState& g = t.state;
  f.night = IsNightStep(t.step);
  for (int s = 0; s < static_cast<int>(g.seats.size()); ++s) {
    const Seat& seat = g.seats[s];
    if (!seat.account || seat.state == SeatState::Left) continue;
    if (InDarkTeam(seat)) {
      f.dark_team.insert(seat.account);
      // The team set takes dead members too, but only the living may speak.
      if (DarkTeamStep(t.step) && seat.Alive()) f.night_speakers.insert(seat.account);
    }
    if (!f.night && SeatSpeaks(t, s).value_or(false)) f.speakers.insert(seat.account);
  }
  for (int64_t god : t.gods) {
    if (!f.night) f.speakers.insert(god);
    if (DarkTeamStep(t.step)) f.night_speakers.insert(god);
  }
  // A host's GiveMic lasts the step it was given in.
  if (!f.night)
    for (const auto& [seat, checksum] : t.floor_given)
      if (checksum == t.checksum && seat >= 0 && seat < static_cast<int>(g.seats.size()) && g.seats[seat].Alive())
        f.speakers.insert(g.seats[seat].account);
  // A moderator holds the watchers' microphone button in the day, like the gods.
  if (!f.night)
    for (int64_t m : t.moderators)
      for (const Seat& seat : g.seats)
        if (seat.account == m && seat.state != SeatState::Left) f.speakers.insert(m);
  return f;
}

}  // namespace server::game
