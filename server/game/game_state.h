// The state of one running game as plain data: the seats in seat order with their roles, sides,
// life and locks, the remaining uses of every ability, the night's collected decisions and the
// day's pending effects (guns, bomb, cards). The rules (rules.h) are pure functions over it; the
// runner owns one copy per room and publishes what the rules return.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace server::game {

using json = nlohmann::json;

enum class Side { White, Dark, Independent };
// "white", "dark", "independent": the words of states[].side and role.side.
std::string_view SideName(Side side);
// 1 white, 2 dark, 3 independent (the catalogue's numbers).
Side SideFromNumber(int number);

// The wire words of PlayerState: "in_game", "killed", "exiled", "finished"; "left" for a player who
// abandoned the game (the roster shows it; the rules treat it like a death that cannot be undone).
enum class SeatState { InGame, Killed, Exiled, Finished, Left };
std::string_view SeatStateName(SeatState state);

enum class GunKind { Live, Blank };

struct Seat {
  int64_t account = 0;
  std::string role;  // catalogue role name ("Doctor", "Gaurd", ...), changed by buy, face-off, Sherlock
  Side side = Side::White;
  SeatState state = SeatState::InGame;

  bool bought = false;         // joined the dark side by a purchase (what the Reporter looks for)
  bool role_revealed = false;  // the exact role is public (identity card)
  bool side_revealed = false;  // the side is public (Kane's reveal)
  bool shield = false;         // Strongman: the first night shot on him is absorbed

  // Locks. `locked`: tonight's abilities are void (guard, handcuffs). `locked_next_night`: handcuffs
  // drawn today, active from the next night. `sherlock_locked`: Sherlock took this seat's role
  // tonight. `forever_locked`: no night ability any more.
  bool locked = false;
  bool locked_next_night = false;
  bool sherlock_locked = false;
  bool forever_locked = false;  // set by no seeded rule; kept for a decision of the gods
  bool lock_announced = false;     // "Locked" went to this seat tonight
  bool silenced = false;           // silent today (passes the turn at once)
  bool silenced_next_day = false;  // silenced tonight or by a card, silent from the next day on

  // Day cards placed on the seat for the next day (green mile, red carpet), and today's copy.
  bool no_vote_next_day = false;
  bool to_defence_next_day = false;
  bool no_vote_today = false;
  bool to_defence_today = false;
  bool kept_today = false;  // the beautiful mind guessed right: today's exile does not take him

  // Remaining uses per ability name; an ability without a limit is absent. `self_left` likewise for
  // uses on the own seat.
  std::map<std::string, int> uses_left;
  std::map<std::string, int> self_left;

  std::optional<GunKind> gun;   // a gun for the coming day (Gunner); cleared when the day ends
  int guns_given = 0;           // Gunner: the first gun is live, the next ones blanks
  std::optional<int> linked;    // Jack's curse or the Hunter's mark: leaves the game with this seat
  bool ocean_woken = false;     // woken by the Ocean (knows the Ocean)

  bool Alive() const { return state == SeatState::InGame; }
};

// One recorded night decision.
struct NightDecision {
  int seat = 0;
  std::string ability;
  int target = 0;
  std::string role_arg;  // the guessed role (six sense) or the bomb code
};

// A last card drawn by the suspect and waiting for its targets.
struct PendingCard {
  std::string card;
  int suspect = 0;
  int slot = 0;
  int uses_left = 0;
  std::vector<int> targets;
};

struct Bomb {
  int seat = 0;       // the seat the bomb was placed on
  int planter = 0;
  std::string code;
  bool keeper_agreed = false;  // the Keeper took the guess upon himself
};

struct NostraState {
  int seat = -1;                 // -1: no Nostra in this game
  std::vector<int> picks;        // seats inquired on the first night
  bool choose_sent = false;      // "Nostra Choose" went out
  std::optional<Side> choice;    // chosen tonight, applied at dawn
  bool decided = false;          // the choice has been applied
};

struct GameState {
  std::vector<Seat> seats;  // seat order = index = seat number on the wire
  std::string scenario;     // scenario name ("CurrentScenario")
  std::string icon_base;    // public address prefix of the role icons ("http://host:port/")
  std::vector<std::string> cards;  // the game's five last cards, by slot

  // The blind day is round 0; each night opens a new round (the first night is round 1) and the
  // day after it keeps that number.
  int round = 0;
  bool night = false;

  std::vector<NightDecision> decisions;  // tonight's, in arrival order
  std::optional<int> team_kill;          // index into `decisions`: the dark team's one kill act tonight
  bool skip_next_night = false;          // insomnia card: the coming night is skipped
  bool skip_tonight = false;             // this night is skipped (set by BeginNight)
  std::optional<int> final_shot_by;      // final-shot card: this (exiled) seat shoots tonight
  std::optional<int> final_shot_target;

  std::optional<Bomb> bomb;
  NostraState nostra;
  std::vector<int> ocean_friends;     // seats the Ocean has woken
  std::vector<std::string> letters;   // Zodiak's letters for the next day
  std::optional<PendingCard> card;    // a last card waiting for targets
  std::set<std::string> cards_drawn;  // each of the game's five cards is drawn once
};

}  // namespace server::game
