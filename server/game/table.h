// One running room as the runner holds it: the rules' game state, the step on the table with every
// field the step message carries, the steps still to come, and the day's bookkeeping (turns, votes,
// challenges, guns) and the connections. Touched only on the scheduler's thread.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/wire/room_wire.h"
#include "server/game/game_state.h"
#include "server/game/rules.h"
#include "server/game/scheduler.h"

namespace server::game {

// A step still to come. `seat` is the step's subject: the speaker of a turn, the candidate of a
// vote or a defence, the gun holder, the suspect.
struct Planned {
  wire::Step step;
  int seat = -1;
  std::string response;
};

struct Table {
  int64_t lobby_id = 0;
  std::string channel;
  bool friendly = false;
  std::optional<int64_t> owner;
  std::vector<int64_t> gods, moderators;
  std::vector<int> role_ids;  // catalogue role id per seat (history rows)
  GameState state;

  // ---- the step on the table ----
  wire::Step step = wire::Step::InGame;
  std::string title, time;   // currentState.step / currentState.time
  std::string checksum;
  std::optional<int> speaker;          // speakerID: whose turn it is (also the defender or the suspect)
  int suspect = 0;                     // suspectID, kept from last_card_selection until the exile is done
  int on_vote = 0;                     // onVoteID
  std::optional<int> current_order;    // currentOrder
  int judgement_round = 0;
  int action_time = 0;
  std::string response;
  std::vector<int> listed;             // players / deaths of early_day, inquiry, chaos
  bool opened = false;                 // the first states has gone out
  Scheduler::TimerId timer = 0;
  Scheduler::Clock::time_point ends;   // when the step's timer fires
  bool paused = false;
  double paused_left = 0;              // game seconds left of the paused step
  bool finished = false;

  std::deque<Planned> plan;

  // ---- the day ----
  std::map<int, std::set<int>> primary_votes;    // candidate -> voters
  std::map<int, std::set<int>> secondary_votes;
  std::vector<int> defenders;
  std::optional<int> pending_challenger;         // picked by the speaker, speaks after the turn
  std::set<int> challenged;                      // speakers who gave a challenge today
  std::set<int> inquiry_askers;
  std::vector<int> gun_requests;                 // holders asking to shoot, in order
  std::optional<int> gun_target;
  std::map<int, int> chaos_picks;                // chooser -> candidate
  bool card_drawn_today = false;
  std::vector<int> dawn_deaths;                  // the night's dead, listed by early_day
  // What a closed night step still has to say (the Nostra's late choice), sent after the next step:
  // each step's start clears the players' forms, so sent before it, it would vanish unanswered.
  std::optional<Outcome> after_next_step;

  // ---- connections ----
  std::set<int> disconnected;
  std::map<int, Scheduler::TimerId> grace;
  std::map<int, std::string> telemetry;          // seat -> last step name it applied

  // ---- voice ----
  std::map<int, std::string> floor_given;        // seat -> checksum of the step a host gave it the floor in
};

}  // namespace server::game
