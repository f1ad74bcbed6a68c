// What the runner knows of each step name: its title and game time shown in the header, how long
// its timed part lasts, whose step it is, and the clips the client narrates before its timer.
#pragma once

#include <string>
#include <vector>

#include "foundation/wire/room_wire.h"
#include "server/game/game_state.h"

namespace server::game {

// The grace window of a dropped connection, in game seconds.
inline constexpr double kGraceSeconds = 30.0;

struct StepFacts {
  const char* title = "";
  int action_time = 5;    // seconds of the timed part after the narration
  bool turn = false;      // speakerID names whose turn it is
  bool vote = false;      // onVoteID names the candidate of a vote
  bool defence = false;   // onVoteID names the defender
  bool order = false;     // currentOrder names the step's subject
};

StepFacts FactsOf(wire::Step step);
bool IsNightStep(wire::Step step);
// Steps in which a player holds the floor (speakerID, Next from that player).
bool IsTurnStep(wire::Step step);
bool IsWinStep(wire::Step step);
// "روز معارفه", "روز دوم", "شب اول", ...
std::string GameTimeText(int round, bool night);
// The clips the client plays at this step before its timer starts; `response` is the step's
// response (the independents' role clip key, the keeper's answer).
std::vector<std::string> NarrationClips(wire::Step step, const std::string& response, const GameState& state);
// The client plays one of the clips (at random, or the one of its own role): the step lasts the
// longest. Otherwise it plays them in order.
bool LastsLongestClip(wire::Step step);

}  // namespace server::game
