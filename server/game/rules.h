// The rules of the game as pure functions over GameState: what each role may do and when, what a
// night's decisions come to, what each last card does, the day's gun, bomb and chaos, and who has
// won. A function either refuses (a Persian text for the player, the state unchanged) or changes
// the state and returns the activities the runner publishes, each with its recipients.
//
// Night resolution order (ResolveNight), one pass, each step seeing the ones before it:
//   1 locks      guard, handcuffs and Sherlock's hold void every ability of the seat tonight;
//                Natasha's silence, Jack's curse and the Hunter's mark take hold
//   2 saves      doctor (every night shot), bodyguard (the dark team's shot only)
//   3 shots      dark team shot or final-shot card, finisher, Leon, Pro, Zodiak, Commander
//   4 inquiries  detective, reporter, Kane (Nostra's are answered during the first night)
//   5 purchases  buy (a plain citizen joins the dark side)
//   6 six sense  Godfather's guess (kills through saves), Sherlock's (takes the role)
//                -- the night's dead leave here, each taking its linked seat along (Jack, Hunter)
//   7 revival    Constantine (someone out before tonight)
//   8 bomb       a bomb is placed for the next day
//   9 team       Nostra's choice, Ocean's wake-ups (waking a non-citizen kills him); the Gunner's
//                guns and Zodiak's letters for the day
// Then the next day's silences and cards take hold and the win check runs. The dark team has one
// kill act a night (shot, six sense, buy or finisher), taken by whichever member acts first.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/wire/room_wire.h"
#include "server/game/game_state.h"

namespace server::game {

// ==== the role table ==============================================================================
struct AbilityRule {
  std::string name;
  int max_use = -1;          // -1: no limit
  int per_night = -1;        // -1: no limit
  int on_self = -1;          // uses on the own seat; 0 or -1: none (the dark team may always)
  bool always_usable = false;
  int usable_from_round = 0;     // usable_after_night
  int usable_until_round = 1000; // unable_after_night
  bool team_kill = false;        // one of the dark team's kill acts (one a night for the team)
  bool day_only = false;         // spent by a day decision, not at night
};

struct RoleRule {
  std::string name;
  std::string in_game;
  Side side = Side::White;
  std::vector<AbilityRule> abilities;
  // The night step in which the role's abilities open.
  std::optional<wire::Step> wakes;
};

// nullptr for a name the catalogue does not hold.
const RoleRule* RoleRules(std::string_view name);
const AbilityRule* AbilityOf(std::string_view role, std::string_view ability);
// Seats that hear the dark team (darks channel, "Darks" marks): dark side, not the Nostra.
bool InDarkTeam(const Seat& seat);

// ==== outcomes ====================================================================================
// Who receives an activity. Gods receive everything; the runner adds them.
struct Recipients {
  bool everyone = false;
  bool dark_team = false;  // InDarkTeam seats, alive or not
  std::vector<int> seats;
};

struct Activity {
  std::string kind;  // a wire::StateKind name
  json data;         // the whole `data` object of the activities message, "state" included
  Recipients to;
};

enum class Winner { Darks, Whites, Independent };
// The win step's name.
wire::Step WinStep(Winner winner);

struct Outcome {
  std::optional<std::string> refusal;  // set: nothing changed, show this to the caller
  std::vector<Activity> activities;    // in publishing order
  std::vector<int> deaths;             // seats that left the game, in order
  std::vector<int> lives;              // seats that came back
  std::optional<Winner> winner;        // the game is over
  bool ok() const { return !refusal; }
};

// ==== the game ====================================================================================
struct SeatDeal {
  int64_t account = 0;
  std::string role;
};
// A new game on its blind day (round 0) with full uses per ability.
GameState NewGame(const std::vector<SeatDeal>& deal, std::string scenario, std::vector<std::string> cards,
                  std::string icon_base);

// role{name, icon, side} of a seat as Bought/FaceOff/SherlockSixSense carry it.
json RoleJson(const GameState& state, const std::string& role, Side side);

// The side a viewer may see for a seat in states[] ("" when hidden). viewer -1: a god.
std::string VisibleSide(const GameState& state, int seat, int viewer);

// ==== the night ===================================================================================
struct PlannedStep {
  wire::Step step;
  std::string response;  // independents_night: the role clip key
};
// A new round begins: decisions cleared, handcuffs take hold. Then NightPlan; a skipped night
// (insomnia) has no steps, and ResolveNight still opens the next day.
void BeginNight(GameState& state);
// The steps of this night in order, after BeginNight. The first night (round 1) is the
// introduction night: the dark team meets and only the Nostra acts.
std::vector<PlannedStep> NightPlan(const GameState& state);
// Activities due when a night step opens: at normal_mafia_night the locks of the night go to their
// targets (the client stores "Locked" only during that step).
Outcome OpenNightStep(GameState& state, wire::Step step);
// Seats woken in this step: whose abilities open, and the dark team, which meets in both mafia
// steps (on the introduction night without acting).
std::vector<int> AwakeAt(const GameState& state, const PlannedStep& step);
// Whether the dark team's shot tonight targets the Commander (normal_citizen_night wakes him).
bool ShotOnCommander(const GameState& state);

// Checks a night act: the step wakes the role, the seat is alive and unlocked, the ability has uses
// left tonight and in the game, the round allows it, the target is valid.
std::optional<std::string> CheckNightDecision(const GameState& state, wire::Step step, int seat,
                                              std::string_view ability, int target, std::string_view role_arg);
// Records it (after the same check). Immediate activities: "Action" to the actor, "Darks" to the
// dark team for its acts, "Locked" to a guard's target in the mafia step, "SherlockLocked" to the
// seat whose role Sherlock guessed right, "Nostra Choose" after the Nostra's third inquiry.
Outcome RecordNightDecision(GameState& state, wire::Step step, int seat, std::string_view ability, int target,
                            std::string_view role_arg);
// Activities due when a night step closes: "Nostra Choose" if the Nostra inquired fewer than three.
Outcome CloseNightStep(GameState& state, wire::Step step);
// The Nostra's team: 0 the mafia, 1 the citizens. Applied at dawn.
Outcome NostraChoice(GameState& state, int seat, int choice);
// Dawn: the night's decisions in the order above. `deaths`/`lives` are what early_day lists.
Outcome ResolveNight(GameState& state);

// ==== the day =====================================================================================
// Seats holding a gun today.
std::vector<int> GunHolders(const GameState& state);
std::optional<std::string> CheckGunUp(const GameState& state, int seat);
// A live gun kills the target; a blank does nothing. The gun is spent either way.
Outcome GunShot(GameState& state, int holder, int target);
// Bomb: the Keeper answers whether he guesses (1) or leaves it to the bombed seat (0); then the
// guesser types the code. A wrong code kills the guesser.
Outcome KeeperAnswer(GameState& state, int seat, int answer);
Outcome BombCode(GameState& state, int seat, std::string_view code, bool* defused);
// The seat whose code guess is awaited (the Keeper if he agreed, else the bombed seat).
std::optional<int> BombGuesser(const GameState& state);
// Chaos (three left): the chooser picks one of the two others, who leaves.
Outcome ChaosPick(GameState& state, int chooser, int candidate);
// Voted out (or picked in chaos): the seat is exiled and its linked seats leave with it. A suspect
// whose beautiful-mind guess was right today stays (nothing happens).
Outcome Exile(GameState& state, int seat);
// A player who abandons the running game.
Outcome Leave(GameState& state, int seat);
// Inquiry result: sides of the seats out of the game, {white, dark, independent}.
json InquiryCounts(const GameState& state);
// The letter Zodiak sent last night ("" when none); consumed.
std::string TakeLetter(GameState& state);
// Day over: today's silences, cards and guns end; a card still waiting for targets takes effect
// with the targets it has.
Outcome EndDay(GameState& state);

// ==== last cards ==================================================================================
// The nine cards and their target act names (sent back as the ability name of the card's target).
namespace card {
inline constexpr std::string_view kFaceOff = "تغییر چهره";
inline constexpr std::string_view kBeautifulMind = "ذهن زیبا";
inline constexpr std::string_view kSilence = "سکوت بره ها";
inline constexpr std::string_view kHandcuffs = "دست بند";
inline constexpr std::string_view kIdentity = "افشای هویت";
inline constexpr std::string_view kGreenMile = "مسیر سبز";
inline constexpr std::string_view kRedCarpet = "فرش قرمز";
inline constexpr std::string_view kFinalShot = "شلیک نهایی";
inline constexpr std::string_view kInsomnia = "بی خوابی";
}  // namespace card
// The act name of a card's target ("cardfaceoff", ...); empty for the cards without a target.
std::string_view CardAct(std::string_view card);
// How many targets a card takes (0 for identity and insomnia).
int CardTargets(std::string_view card);
// The suspect draws a card (once per card per game). Cards with targets answer "LastCard" (to all)
// and wait for CardTarget; the others take effect at once.
Outcome DrawLastCard(GameState& state, int suspect, std::string_view card, int slot);
// A target of the drawn card. The card's effect follows its last target.
Outcome CardTarget(GameState& state, int seat, std::string_view act, int target);
// Same as DrawLastCard followed by CardTarget for each target (for callers that have them all).
Outcome ApplyLastCard(GameState& state, std::string_view card, int suspect, const std::vector<int>& targets);

// ==== the win =====================================================================================
// Independent when one stands among the last two; whites when no dark and no independent is left;
// darks when they are at least as many as everyone else alive.
std::optional<Winner> CheckWin(const GameState& state);

}  // namespace server::game
