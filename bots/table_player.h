// The bot's hands at the table: each look at the room presses what a player could press now (the
// controls the room has opened: pass the turn, vote, like, dislike, challenge, inquiry, the gun, the
// chaos pick, a last card, an ability slot, a target seat) as a small seeded policy chooses, at most
// once per kind and step. The same seed and the same steps give the same choices, so a game replays.
// On its own turn a bot says a short line into its microphone once the room opens it.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bots/speech.h"

namespace services {
class ClientServices;
}
namespace engine {
class Button;
class Object;
}  // namespace engine

namespace bots {

class ScreenDriver;

// The controls of the room the policy may press, by scene path.
namespace controls {
inline constexpr const char* kNext = "Canvas/MainPanel/Next";
inline constexpr const char* kVote = "Canvas/MainPanel/Vote";
inline constexpr const char* kLike = "Canvas/MainPanel/Like";
inline constexpr const char* kDislike = "Canvas/MainPanel/Dislike";
inline constexpr const char* kChallenge = "Canvas/MainPanel/Challenge";
inline constexpr const char* kInquiry = "Canvas/MainPanel/Inquiry";
inline constexpr const char* kGun = "Canvas/MainPanel/Gun";
inline constexpr const char* kChaos1 = "Canvas/MainPanel/ChaosBox/Chaos1";
inline constexpr const char* kChaos2 = "Canvas/MainPanel/ChaosBox/Chaos2";
inline constexpr const char* kLastCards = "Canvas/LastCardsBox/Cards";
// The ability slots: each takes the name of the ability it holds, so they are found as the box's children.
inline constexpr const char* kAbilityBox = "Canvas/AbilityBox";
inline constexpr const char* kSeats = "Canvas/Table/Players";
// The night sky behind the table: shown while a night clip plays.
inline constexpr const char* kNightSky = "Canvas/Background/Night";

// The answer forms the room opens in its additional box.
namespace forms {
inline constexpr const char* kBombCode = "Canvas/AdditionalBox/Bomber/Code/Input";
inline constexpr const char* kBombSend = "Canvas/AdditionalBox/Bomber/Code/Send";
inline constexpr const char* kKeeperYes = "Canvas/AdditionalBox/Keeper/Ask/Yes";
inline constexpr const char* kKeeperNo = "Canvas/AdditionalBox/Keeper/Ask/No";
inline constexpr const char* kGuessCode = "Canvas/AdditionalBox/Keeper/Code/Input";
inline constexpr const char* kGuessSend = "Canvas/AdditionalBox/Keeper/Code/Send";
inline constexpr const char* kLetter = "Canvas/AdditionalBox/Zodiak/Letter";
inline constexpr const char* kLetterSend = "Canvas/AdditionalBox/Zodiak/Send";
inline constexpr const char* kNostraMafia = "Canvas/AdditionalBox/Nostra/Choose/Mafia";
inline constexpr const char* kNostraCitizen = "Canvas/AdditionalBox/Nostra/Choose/Citizen";
// The sixth sense's role choices (copies of the role button, named by role).
inline constexpr const char* kSixSenseRoles = "Canvas/AdditionalBox/Godfather/Roles";
}  // namespace forms
}  // namespace controls

// How likely the policy presses an optional control when it is offered.
struct PolicyOdds {
  double vote = 0.5;
  // A player has one vote a day, and the exile vote among the defenders leans to the first of them, as
  // a table talked into one suspect does: votes spread evenly reach no majority and exile no one.
  double vote_first_candidate = 0.7;
  double vote_first_defender = 0.7;
  double vote_other_defender = 0.15;
  double like = 0.15;
  double dislike = 0.1;
  double challenge = 0.2;
  double accept_challenge = 0.5;
  double inquiry = 0.5;
  double gun = 0.5;
  double keeper_takes_bomb = 0.5;
  int bomb_codes = 3;
  // Of several ability slots, the shooting one ("...shot") first this often, as a mafia does.
  double shooting_slot = 0.7;  // codes are 1..bomb_codes, so a guess is right now and then
  double min_talk = 1.0;  // seconds before passing the turn
  double max_talk = 3.0;
};

class TablePlayer {
 public:
  TablePlayer(services::ClientServices& services, ScreenDriver& driver, uint32_t seed, const SpeechBank* speech);

  std::function<void(const std::string&)> say;
  // First sight of a kind of step, once it has settled: "day-turn", "vote", "defence", "last-card",
  // "night", "win"; and "night-targets" the first time the room offers this player a target.
  std::function<void(const std::string&)> shoot;

  // The owner of a friendly lobby: once every seat is taken, names a moderator and starts the game.
  bool hosting = false;

  // One look at the table.
  void Act();

  const std::string& step() const { return step_; }
  // The end step when the game was won ("whites_won", "darks_won", "independent_won"), else "".
  const std::string& result() const { return result_; }
  int presses() const { return presses_; }
  int lines_said() const { return lines_said_; }

  static bool IsWinStep(const std::string& step);
  static bool IsNightStep(const std::string& step);
  // The kind of step a picture is taken of ("" for the steps between).
  static std::string KindOf(const std::string& step);

  PolicyOdds odds;

 private:
  std::string Moment() const;
  // The owner's part before the game; true while it is busy with it.
  bool Host();
  // Once per moment and kind: whether this kind was already decided (and marks it decided). A new
  // decision draws from its own stream, seeded by the bot's seed, the step (its name and how many steps
  // came before it) and the kind, so a look more or fewer, or a store key arriving a frame later, does
  // not shift the choices after it: the same seeds at the same steps make the same game.
  bool Decided(const std::string& kind);
  void Reseed(const std::string& kind);
  // The game's trace in the log: each step with its speaker and suspect ("bot: step ..."), each seat
  // that leaves the game or comes back ("bot: seat N killed"), the result ("bot: result ...").
  std::string TraceOf(const std::string& step) const;
  void TraceSeats();
  bool Chance(double p);
  size_t PickIndex(size_t n);
  void Press(const std::string& path, const std::string& what);
  // Seats share their template's name, so a seat's button is pressed as itself, never by path.
  void PressButton(engine::Button& button, const std::string& what);
  void FirstSight(const std::string& kind);
  bool NightSkyShown() const;
  void OwnTurn(const std::string& moment);
  void NightTalk();
  // Answers each form the room has opened (bomb code, the Keeper's question and the code guess, the
  // Zodiak's letter, the Nostra's side, the sixth sense's role) by typing and pressing as a player would.
  void AnswerForms();
  std::string PickCode();
  std::vector<std::string> PressableChildren(const std::string& parent) const;
  // The seats in seat order (the room's own list; the table's children when no room runs).
  std::vector<engine::Object*> Seats() const;
  // Seats the room has opened as targets: shown, interactable, with the room's handler on them.
  std::vector<std::pair<int, engine::Button*>> TargetSeats() const;

  services::ClientServices& services_;
  ScreenDriver& driver_;
  uint32_t seed_;
  std::mt19937 rng_;
  int step_count_ = 0;  // steps applied so far (a new checksum is a new step)
  std::string step_checksum_;
  std::vector<std::string> seat_states_;
  const SpeechBank* speech_;
  std::string step_;
  std::string result_;
  std::string moment_;
  std::string pending_shot_;
  double pending_shot_at_ = 0;
  std::set<std::string> decided_;
  std::string target_moment_;
  int targets_clicked_ = 0;
  std::set<std::string> seen_kinds_;
  // The own turn in progress.
  std::string turn_;
  double turn_started_ = 0;
  double talk_until_ = 0;
  bool spoken_ = false;
  bool moderator_named_ = false;
  bool started_ = false;
  int presses_ = 0;
  int lines_said_ = 0;
};

}  // namespace bots
