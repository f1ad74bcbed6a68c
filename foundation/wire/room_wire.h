// The words of the running game that the game server and the client both speak: the room channel's
// events, the step names of "states", the activity kinds with who may send each, the acts of the
// decision requests and the abilities whose names must not collide with those acts. Each list is
// spelt once here; the server's runner and the room's handlers are both made from it, so a word can't
// drift between the two sides.
#pragma once

#include <optional>
#include <string_view>

namespace wire {

// ==== room channel events: the server publishes every one but "activities" on rooms/R/to/C/E =====
// X(identifier, wire name)
#define MAFIA_ROOM_EVENTS(X)        \
  X(Connected, "connected")         \
  X(States, "states")               \
  X(Speakers, "speakers")           \
  X(Listeners, "listeners")         \
  X(Activities, "activities")       \
  X(Disconnected, "disconnected")   \
  X(Darks, "darks")

// ==== step names carried in states.data.state ===================================================
#define MAFIA_GAME_STEPS(X)                                     \
  X(Joined, "Joined")                                           \
  X(InGame, "in_game")                                          \
  X(Started, "started")                                         \
  X(Inquiry, "inquiry")                                         \
  X(EarlyDay, "early_day")                                      \
  X(SkipEarlyDay, "skip_early_day")                             \
  X(NewRound, "new_round")                                      \
  X(Talking, "talking")                                         \
  X(Challenge, "challenge")                                     \
  X(Chaos, "chaos")                                             \
  X(ChaosDecision, "chaos_decision")                            \
  X(KeeperChoose, "keeper_choose")                              \
  X(Gunup, "gunup")                                             \
  X(Zodiakletter, "zodiakletter")                               \
  X(Gunshot, "gunshot")                                         \
  X(GuessCode, "guess_code")                                    \
  X(BombDefused, "bomb_defused")                                \
  X(BombExploded, "bomb_exploded")                              \
  X(ReadyForJudgement, "ready_for_judgement")                   \
  X(FirstPrimaryJudgement, "first_primary_judgement")           \
  X(PrimaryJudgement, "primary_judgement")                      \
  X(FirstPreExileTalking, "first_pre_exile_talking")            \
  X(PreExileTalking, "pre_exile_talking")                       \
  X(PrimaryJudgementEnd, "primary_judgement_end")               \
  X(PreExileTalkingEnd, "pre_exile_talking_end")                \
  X(FirstSecondaryJudgement, "first_secondary_judgement")       \
  X(SecondaryJudgement, "secondary_judgement")                  \
  X(LastCardSelection, "last_card_selection")                   \
  X(SecondaryJudgementEnd, "secondary_judgement_end")           \
  X(EndDay, "end_day")                                          \
  X(FirstMafiaNight, "first_mafia_night")                       \
  X(IndependentsNight, "independents_night")                    \
  X(GuardNight, "guard_night")                                  \
  X(NormalMafiaNight, "normal_mafia_night")                     \
  X(NormalCitizenNight, "normal_citizen_night")                 \
  X(EndNight, "end_night")                                      \
  X(DarksWon, "darks_won")                                      \
  X(WhitesWon, "whites_won")                                    \
  X(IndependentWon, "independent_won")

// ==== who may publish an activity kind ==========================================================
// Server: only from the server's own topics. Occupant: the client sitting on the seat the activity
// names (activity.player). Suspect: the seat stored as "suspectID". Speaker: the seat stored as
// "speakerID", or a god. Owner: the roster's owner. Moderator: the roster's moderator1/2. God: a
// connection among the roster's gods.
enum class Sender { Server, Occupant, Suspect, Speaker, Owner, Moderator, God };

// Kinds carried in data.state. X(identifier, wire name, sender)
#define MAFIA_STATE_KINDS(X)                            \
  X(LobbyClosed, "LobbyClosed", Server)                 \
  X(NewSituation, "NewSituation", Server)               \
  X(CurrentScenario, "CurrentScenario", Server)         \
  X(Inquiry, "Inquiry", Server)                         \
  X(InspectionResult, "InspectionResult", Server)       \
  X(Checksum, "Checksum", Server)                       \
  X(Deleted, "Deleted", Server)                         \
  X(Ready, "Ready", Server)                             \
  X(OceanWakeup, "OceanWakeup", Server)                 \
  X(Gunup, "Gunup", Server)                             \
  X(Back, "Back", Server)                               \
  X(Start, "Start", Server)                             \
  X(Paused, "Paused", God)                              \
  X(Continue, "Continue", God)                          \
  X(NotReady, "NotReady", Server)                       \
  X(MakeAdmin, "MakeAdmin", Server)                     \
  X(RemoveAdmin, "RemoveAdmin", Server)                 \
  X(MicOn, "MicOn", Server)                             \
  X(GiveMic, "GiveMic", Moderator)                      \
  X(CheckOnline, "Check Online", Server)                \
  X(Showed, "Showed", Server)                           \
  X(Darks, "Darks", Server)                             \
  X(Action, "Action", Server)                           \
  X(CardOn, "CardOn", Server)                           \
  X(AbilityCharge, "AbilityCharge", Server)             \
  X(FullShowed, "FullShowed", Server)                   \
  X(SideShowed, "SideShowed", Server)                   \
  X(Killed, "Killed", Server)                           \
  X(Reborn, "Reborn", Server)                           \
  X(ForeverLocked, "ForeverLocked", Server)             \
  X(PlayerId, "PlayerId", Occupant)                     \
  X(Disconnected, "Disconnected", Server)               \
  X(Connected, "Connected", Occupant)                   \
  X(ConnectionStates, "ConnectionStates", Server)       \
  X(CardReborn, "CardReborn", Server)                   \
  X(Bought, "Bought", Server)                           \
  X(FaceOff, "FaceOff", Server)                         \
  X(SherlockSixSense, "SherlockSixSense", Server)       \
  X(NostraResult, "Nostra Result", Server)              \
  X(NostraDark, "Nostra Dark", Server)                  \
  X(NostraChoose, "Nostra Choose", Server)              \
  X(Locked, "Locked", Server)                           \
  X(SherlockLocked, "SherlockLocked", Server)           \
  X(Unlocked, "Unlocked", Server)                       \
  X(Silenced, "Silenced", Server)                       \
  X(LastCard, "LastCard", Server)                       \
  X(DailyBox, "DailyBox", Speaker)                      \
  X(Notification, "Notification", Server)

// Gestures carried in data.response (read only when data.state names no state kind).
#define MAFIA_GESTURE_KINDS(X)                          \
  X(LastCardChoice, "LastCardChoice", Suspect)          \
  X(Stop, "Stop", Server)                               \
  X(Next, "Next", Speaker)                              \
  X(Speaker, "Speaker", Server)                         \
  X(Like, "Like", Occupant)                             \
  X(Hearts, "Hearts", Owner)                            \
  X(Challenge, "Challenge", Occupant)                   \
  X(Challenger, "Challenger", Server)                   \
  X(VoteLock, "VoteLock", Server)                       \
  X(VoteUnlock, "VoteUnlock", Server)                   \
  X(Chaos, "Chaos", Server)                             \
  X(Votes, "Votes", Server)                             \
  X(Suspected, "Suspected", Server)                     \
  X(Dislike, "Dislike", Occupant)                       \
  X(Vote, "Vote", Occupant)                             \
  X(GunUp, "GunUp", Occupant)

// ==== acts of api/lobbies/action/{channel}/{act}/{seat}/{player}[/{role}] ========================
// Acts that are not ability names. An ability of the catalogue never takes one of these names.
#define MAFIA_ACTS(X)                         \
  X(Primary, "primary")                       \
  X(Secondary, "secondary")                   \
  X(Inquiry, "inquiry")                       \
  X(Gunup, "gunup")                           \
  X(Gunshot, "gunshot")                       \
  X(Chaos, "chaos")                           \
  X(Challenge, "challenge")                   \
  X(Online, "online")                         \
  X(Report, "report")                         \
  X(Exile, "exile")                           \
  X(ChangeAdmin, "changeadmin")               \
  X(Defuse, "defuse")                         \
  X(DefuseCode, "defusecode")                 \
  X(Bomb, "bomb")                             \
  X(Zodiakletter, "zodiakletter")             \
  X(NostraChoice, "nostrachoice")             \
  X(SixSense, "sixsense")                     \
  X(SherlockSixSense, "sherlocksixsense")     \
  X(Reborn, "reborn")

// Ability names the catalogue seeds where a plain word would collide with an act above: the
// revival ability is the act "reborn" itself (the client's revival targets need it), the others get
// names of their own.
namespace ability {
inline constexpr std::string_view kRevive = "reborn";              // Constantine
inline constexpr std::string_view kReporterCheck = "reportercheck"; // Reporter (not the day "report")
inline constexpr std::string_view kKaneReveal = "kanereveal";       // Kane (not the day "inquiry")
inline constexpr std::string_view kKeeperGuess = "keeperguess";     // Keeper (not the answer "defuse")
}  // namespace ability

// ==== enums and lookups made from the lists =====================================================
enum class Event {
#define MAFIA_WIRE_ENUM(id, name) id,
  MAFIA_ROOM_EVENTS(MAFIA_WIRE_ENUM)
#undef MAFIA_WIRE_ENUM
};
enum class Step {
#define MAFIA_WIRE_ENUM(id, name) id,
  MAFIA_GAME_STEPS(MAFIA_WIRE_ENUM)
#undef MAFIA_WIRE_ENUM
};
enum class StateKind {
#define MAFIA_WIRE_ENUM(id, name, sender) id,
  MAFIA_STATE_KINDS(MAFIA_WIRE_ENUM)
#undef MAFIA_WIRE_ENUM
};
enum class Gesture {
#define MAFIA_WIRE_ENUM(id, name, sender) id,
  MAFIA_GESTURE_KINDS(MAFIA_WIRE_ENUM)
#undef MAFIA_WIRE_ENUM
};
enum class Act {
#define MAFIA_WIRE_ENUM(id, name) id,
  MAFIA_ACTS(MAFIA_WIRE_ENUM)
#undef MAFIA_WIRE_ENUM
};

constexpr std::string_view Name(Event e) {
  switch (e) {
#define MAFIA_WIRE_CASE(id, name) case Event::id: return name;
    MAFIA_ROOM_EVENTS(MAFIA_WIRE_CASE)
#undef MAFIA_WIRE_CASE
  }
  return {};
}
constexpr std::string_view Name(Step s) {
  switch (s) {
#define MAFIA_WIRE_CASE(id, name) case Step::id: return name;
    MAFIA_GAME_STEPS(MAFIA_WIRE_CASE)
#undef MAFIA_WIRE_CASE
  }
  return {};
}
constexpr std::string_view Name(StateKind k) {
  switch (k) {
#define MAFIA_WIRE_CASE(id, name, sender) case StateKind::id: return name;
    MAFIA_STATE_KINDS(MAFIA_WIRE_CASE)
#undef MAFIA_WIRE_CASE
  }
  return {};
}
constexpr std::string_view Name(Gesture g) {
  switch (g) {
#define MAFIA_WIRE_CASE(id, name, sender) case Gesture::id: return name;
    MAFIA_GESTURE_KINDS(MAFIA_WIRE_CASE)
#undef MAFIA_WIRE_CASE
  }
  return {};
}
constexpr std::string_view Name(Act a) {
  switch (a) {
#define MAFIA_WIRE_CASE(id, name) case Act::id: return name;
    MAFIA_ACTS(MAFIA_WIRE_CASE)
#undef MAFIA_WIRE_CASE
  }
  return {};
}
constexpr Sender SenderOf(StateKind k) {
  switch (k) {
#define MAFIA_WIRE_CASE(id, name, sender) case StateKind::id: return Sender::sender;
    MAFIA_STATE_KINDS(MAFIA_WIRE_CASE)
#undef MAFIA_WIRE_CASE
  }
  return Sender::Server;
}
constexpr Sender SenderOf(Gesture g) {
  switch (g) {
#define MAFIA_WIRE_CASE(id, name, sender) case Gesture::id: return Sender::sender;
    MAFIA_GESTURE_KINDS(MAFIA_WIRE_CASE)
#undef MAFIA_WIRE_CASE
  }
  return Sender::Server;
}

// Exact, case-sensitive lookups of a wire word.
inline std::optional<Step> StepNamed(std::string_view text) {
#define MAFIA_WIRE_FIND(id, name) if (text == name) return Step::id;
  MAFIA_GAME_STEPS(MAFIA_WIRE_FIND)
#undef MAFIA_WIRE_FIND
  return std::nullopt;
}
inline std::optional<StateKind> StateKindNamed(std::string_view text) {
#define MAFIA_WIRE_FIND(id, name, sender) if (text == name) return StateKind::id;
  MAFIA_STATE_KINDS(MAFIA_WIRE_FIND)
#undef MAFIA_WIRE_FIND
  return std::nullopt;
}
inline std::optional<Gesture> GestureNamed(std::string_view text) {
#define MAFIA_WIRE_FIND(id, name, sender) if (text == name) return Gesture::id;
  MAFIA_GESTURE_KINDS(MAFIA_WIRE_FIND)
#undef MAFIA_WIRE_FIND
  return std::nullopt;
}
inline std::optional<Act> ActNamed(std::string_view text) {
#define MAFIA_WIRE_FIND(id, name) if (text == name) return Act::id;
  MAFIA_ACTS(MAFIA_WIRE_FIND)
#undef MAFIA_WIRE_FIND
  return std::nullopt;
}

}  // namespace wire
