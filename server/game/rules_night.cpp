// The night's steps and decisions: who wakes when, what may be chosen, and what a choice announces
// at once. What the decisions come to is resolved at dawn (rules_resolve.cpp).
#include <algorithm>

#include "server/game/rules_internal.h"
#include "server/validate.h"

namespace server::game {

using namespace detail;

namespace {

constexpr std::string_view kZodiakShot = "zodiakshot";
constexpr std::string_view kZodiakLetter = "zodiakletter";
constexpr std::string_view kNostraInquiry = "nostrainquiry";
constexpr std::string_view kGuard = "guard";
constexpr size_t kLetterMaxChars = 200;
constexpr size_t kBombCodeMaxDigits = 8;

// Tells whether a seat's role acts in this step; CheckNightDecision relies on it to refuse a
// choice sent at the wrong time. A role with no wake step cannot act at night.
bool WakesIn(const GameState& state, const Seat& seat, wire::Step step) {
  const RoleRule* rule = RoleRules(seat.role);
  if (!rule || !rule->wakes) return false;
  // The Guard wakes again with the mafia, to hold one of them before they act.
  if (seat.role == "Gaurd") return step == wire::Step::GuardNight || step == wire::Step::NormalMafiaNight;
  // The Commander's waking depends on a shot already recorded, so his step has to come after the
  // mafia's.
  if (seat.role == "Commander") return step == *rule->wakes && ShotOnCommander(state);
  return step == *rule->wakes;
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// team_kill is a position in decisions, and erasing an earlier entry shifts it: a kill at 2 sits
// at 1 once entry 0 is gone. It is found again by looking for the ability marked team_kill;
// CheckNightDecision admits one at a time.
void RecomputeTeamKill(GameState& state) {
  state.team_kill.reset();
  for (size_t k = 0; k < state.decisions.size(); ++k) {
    const auto& d = state.decisions[k];
    const AbilityRule* ab = AbilityOf(state.seats[d.seat].role, d.ability);
    if (ab && ab->team_kill) state.team_kill = static_cast<int>(k);
  }
}

// A lock that arrives after the seat acted voids what it chose tonight; a voided team act frees the
// team's kill for another member.
void VoidDecisionsOf(GameState& state, int seat, Outcome& out) {
  // The target is saved first because the dark team's remove message needs it after the decision
  // is erased.
  std::optional<int> old_kill_target;
  if (state.team_kill && state.decisions[*state.team_kill].seat == seat)
    old_kill_target = state.decisions[*state.team_kill].target;
  // The uses the seat spent on these acts are not given back.
  std::erase_if(state.decisions, [seat](const NightDecision& d) { return d.seat == seat; });
  RecomputeTeamKill(state);
  if (old_kill_target) out.activities.push_back(ToDarkTeam(wire::StateKind::Darks, ActivityField(seat, *old_kill_target, "remove")));
}

// Sends the Nostra how many of the inquired players are in the dark team, as a bare number: picks
// of one dark and one white seat give 1. Setting choose_sent is what lets NostraChoice accept an
// answer, and it keeps the count from going out twice.
Activity NostraChoose(GameState& state) {
  int found = 0;
  for (int pick : state.nostra.picks) found += InDarkTeam(state.seats[pick]);
  state.nostra.choose_sent = true;
  return ToSeats(wire::StateKind::NostraChoose, {{"currentOrder", state.nostra.seat}, {"response", std::to_string(found)}},
                 {state.nostra.seat});
}

}  // namespace

void BeginNight(GameState& state) {
  state.round += 1;
  state.night = true;
  state.decisions.clear();
  state.team_kill.reset();
  // The flag moves from next night to tonight and is then cleared, so one Insomnia card skips one
  // night.
  state.skip_tonight = state.skip_next_night;
  state.skip_next_night = false;
  for (auto& s : state.seats) {
    s.locked = s.locked_next_night;
    s.locked_next_night = false;
    s.sherlock_locked = false;
    s.lock_announced = false;
  }
}

std::vector<PlannedStep> NightPlan(const GameState& state) {
  using wire::Step;
  if (state.skip_tonight) return {};
  if (state.round <= 1) return {{Step::FirstMafiaNight, ""}, {Step::EndNight, ""}};
  auto alive_role = [&](std::string_view role) {
    return std::any_of(state.seats.begin(), state.seats.end(), [&](const Seat& s) { return s.Alive() && s.role == role; });
  };
  std::vector<PlannedStep> plan;
  // The Guard goes first so that his hold reaches a mafia member before the mafia acts.
  if (alive_role("Gaurd")) plan.push_back({Step::GuardNight, ""});
  plan.push_back({Step::NormalMafiaNight, ""});
  // Each living independent gets a step of his own, with the role name in response; AwakeAt uses
  // that name to wake just the one it is meant for.
  for (std::string_view role : {"Jack", "Sherlock"})
    if (alive_role(role)) plan.push_back({Step::IndependentsNight, std::string(role)});
  plan.push_back({Step::NormalCitizenNight, ""});
  plan.push_back({Step::EndNight, ""});
  return plan;
}

Outcome OpenNightStep(GameState& state, wire::Step step) {
  Outcome out;
  // A hold made in the Guard's own step is kept quiet until the mafia's step opens, and is told
  // here together with the handcuffs put on by day.
  if (step != wire::Step::NormalMafiaNight) return out;
  for (int k = 0; k < static_cast<int>(state.seats.size()); ++k) {
    Seat& s = state.seats[k];
    if (!s.Alive() || !s.locked || s.lock_announced) continue;
    s.lock_announced = true;
    out.activities.push_back(ToSeats(wire::StateKind::Locked, {{"currentOrder", k}}, {k}));
    if (InDarkTeam(s)) out.activities.push_back(ToDarkTeam(wire::StateKind::Darks, ActivityField(k, k, "lock")));
  }
  return out;
}

std::vector<int> AwakeAt(const GameState& state, const PlannedStep& step) {
  std::vector<int> awake;
  for (int k = 0; k < static_cast<int>(state.seats.size()); ++k) {
    const Seat& s = state.seats[k];
    if (!s.Alive()) continue;
    bool wakes = false;
    switch (step.step) {
      // The dark team wakes here as a whole, whatever wake step its roles carry. Being awake does
      // not yet let a seat act, since CheckNightDecision asks WakesIn instead.
      case wire::Step::FirstMafiaNight: wakes = InDarkTeam(s) || s.role == "Nostra"; break;
      case wire::Step::NormalMafiaNight: wakes = InDarkTeam(s) || s.role == "Gaurd"; break;
      case wire::Step::IndependentsNight:
        wakes = WakesIn(state, s, step.step) && (step.response.empty() || step.response == s.role);
        break;
      case wire::Step::GuardNight:
      case wire::Step::NormalCitizenNight: wakes = WakesIn(state, s, step.step); break;
      default: break;
    }
    if (wakes) awake.push_back(k);
  }
  return awake;
}

// Counts the team's recorded shot and the Final Shot card alike; a purchase aimed at the Commander
// does not wake him.
bool ShotOnCommander(const GameState& state) {
  auto is_commander = [&](int seat) { return ValidSeat(state, seat) && state.seats[seat].role == "Commander"; };
  if (state.team_kill) {
    const auto& d = state.decisions[*state.team_kill];
    if (d.ability == "shot" && is_commander(d.target)) return true;
  }
  return state.final_shot_target && is_commander(*state.final_shot_target);
}

// Checks without changing anything, so it can be asked ahead of RecordNightDecision, which runs it
// again. The order decides which refusal the player sees when several apply. No value means the
// choice is allowed.
std::optional<std::string> CheckNightDecision(const GameState& state, wire::Step step, int seat,
                                              std::string_view ability, int target, std::string_view role_arg) {
  if (!state.night || state.skip_tonight) return refuse::kNotNow;
  if (!ValidSeat(state, seat) || !state.seats[seat].Alive()) return refuse::kDead;
  const Seat& s = state.seats[seat];
  const AbilityRule* ab = AbilityOf(s.role, ability);
  if (!ab) return refuse::kNotYourRole;
  if (ab->day_only) return refuse::kDayOnly;
  if (state.round < ab->usable_from_round || state.round > ab->usable_until_round) return refuse::kRound;
  // The Zodiak shoots on even nights only; his letters go any night.
  if (ability == kZodiakShot && state.round % 2 != 0) return refuse::kRound;
  if (!WakesIn(state, s, step)) return refuse::kNotAwake;
  if (s.locked || s.sherlock_locked || s.forever_locked) return refuse::kLocked;
  // A missing entry means the ability has no limit; zero or less means it is spent.
  if (auto it = s.uses_left.find(std::string(ability)); it != s.uses_left.end() && it->second <= 0)
    return refuse::kNoUses;
  int tonight = 0;
  // The same ability is counted for the per_night limit below; a different one blocks the choice
  // unless one of the two is always usable. Both are tested, so the order of use does not matter.
  for (const auto& d : state.decisions) {
    if (d.seat != seat) continue;
    if (d.ability == ability) {
      ++tonight;
      continue;
    }
    // A role with several abilities uses one of them a night; an always-usable one comes on top.
    const AbilityRule* other = AbilityOf(s.role, d.ability);
    if (!ab->always_usable && !(other && other->always_usable)) return refuse::kTonightDone;
  }
  if (ab->per_night >= 0 && tonight >= ab->per_night) return refuse::kTonightDone;
  if (ab->team_kill) {
    if (state.final_shot_by && ability != "buy") return refuse::kNoMafiaShot;
    if (state.team_kill) return refuse::kTeamDone;
  }

  // A letter has no target: the writer names his own seat and the text travels in role_arg. It
  // returns here, before the self-target rule below could refuse it.
  if (ability == kZodiakLetter) {
    if (target != seat) return refuse::kBadTarget;
    // Length is counted in code points: 200 Persian letters pass although they take 400 bytes in
    // UTF-8.
    if (!validate::CleanText(std::string(role_arg)) || validate::Trim(std::string(role_arg)).empty() ||
        validate::CodePoints(std::string(role_arg)) > kLetterMaxChars)
      return refuse::kBadText;
    return std::nullopt;
  }
  if (!ValidSeat(state, target)) return refuse::kBadTarget;
  const Seat& t = state.seats[target];
  if (ability == wire::ability::kRevive) {
    // Only a player out of the game by a death or an exile comes back; an identity shown to all stays out.
    if (t.state != SeatState::Killed && t.state != SeatState::Exiled) return refuse::kBadTarget;
  } else if (!t.Alive()) {
    return refuse::kBadTarget;
  }
  // Outside the dark team a self choice needs an entry left in self_left on top of the ordinary
  // uses. A missing entry here means not allowed, the opposite of uses_left.
  if (target == seat) {
    auto it = s.self_left.find(std::string(ability));
    // The dark team may choose itself (the client lets it); others need self uses left.
    if (!InDarkTeam(s) && (it == s.self_left.end() || it->second <= 0)) return refuse::kNoSelf;
  }
  // BeginNight does not clear picks, so a player inquired on an earlier night is refused as well.
  if (ability == kNostraInquiry &&
      std::find(state.nostra.picks.begin(), state.nostra.picks.end(), target) != state.nostra.picks.end())
    return refuse::kBadTarget;
  if (ability == wire::Name(wire::Act::SixSense) || ability == wire::Name(wire::Act::SherlockSixSense)) {
    if (!RoleRules(role_arg)) return refuse::kNeedGuess;
  }
  if (ability == wire::Name(wire::Act::Bomb)) {
    std::string code = validate::AsciiDigits(role_arg);
    if (!AllDigits(code) || code.size() > kBombCodeMaxDigits) return refuse::kBadText;
  }
  return std::nullopt;
}

Outcome RecordNightDecision(GameState& state, wire::Step step, int seat, std::string_view ability, int target,
                            std::string_view role_arg) {
  if (auto refusal = CheckNightDecision(state, step, seat, ability, target, role_arg)) return Refused(*refusal);
  Outcome out;
  Seat& s = state.seats[seat];
  const std::string name(ability);
  // Uses are spent when the choice is made, not at dawn, so the next check already sees them.
  if (auto it = s.uses_left.find(name); it != s.uses_left.end()) --it->second;
  if (target == seat)
    if (auto it = s.self_left.find(name); it != s.self_left.end()) --it->second;
  // Codes are compared as ASCII digits whichever digits the phone typed.
  std::string arg = ability == wire::Name(wire::Act::Bomb) ? validate::AsciiDigits(role_arg) : std::string(role_arg);
  state.decisions.push_back({seat, name, target, arg});
  const AbilityRule* ab = AbilityOf(s.role, ability);
  // The new decision is last, so its index is size minus one. Anything that erases decisions must
  // recompute this.
  if (ab->team_kill) state.team_kill = static_cast<int>(state.decisions.size()) - 1;

  if (ability != kZodiakLetter)
    out.activities.push_back(ToSeats(wire::StateKind::Action, ActivityField(seat, target), {seat}));
  if (ab->team_kill && InDarkTeam(s))
    out.activities.push_back(ToDarkTeam(wire::StateKind::Darks, ActivityField(seat, target, ability)));

  if (ability == kGuard) {
    Seat& t = state.seats[target];
    t.locked = true;
    // The lock alone stops new choices; what the target already chose has to be withdrawn as well.
    VoidDecisionsOf(state, target, out);
    // The mafia's step is already open here, so OpenNightStep has run and the news must go out
    // now.
    if (step == wire::Step::NormalMafiaNight) {
      t.lock_announced = true;
      out.activities.push_back(ToSeats(wire::StateKind::Locked, {{"currentOrder", target}}, {target}));
    }
    if (InDarkTeam(t) && t.lock_announced)
      out.activities.push_back(ToDarkTeam(wire::StateKind::Darks, ActivityField(target, target, "lock")));
  } else if (ability == wire::Name(wire::Act::SherlockSixSense) && state.seats[target].role == role_arg) {
    // A right guess holds the guessed player for the rest of the night; the role passes at dawn.
    state.seats[target].sherlock_locked = true;
    VoidDecisionsOf(state, target, out);
    out.activities.push_back(ToSeats(wire::StateKind::SherlockLocked, {{"currentOrder", target}}, {target}));
  } else if (ability == kNostraInquiry) {
    state.nostra.picks.push_back(target);
    // The last inquiry brings the count at once, without waiting for the step to close.
    if (s.uses_left[name] <= 0 && !state.nostra.choose_sent) out.activities.push_back(NostraChoose(state));
  }
  return out;
}

Outcome CloseNightStep(GameState& state, wire::Step step) {
  Outcome out;
  const int n = state.nostra.seat;
  // Covers a Nostra who did not use all his inquiries: the count goes out for the picks made, 0 if
  // there are none.
  if (step == wire::Step::FirstMafiaNight && ValidSeat(state, n) && state.seats[n].Alive() && !state.nostra.choose_sent)
    out.activities.push_back(NostraChoose(state));
  return out;
}

namespace detail {
void ApplyNostraChoice(GameState& state, Outcome& out) {
  if (!state.nostra.choice || state.nostra.decided) return;
  const int n = state.nostra.seat;
  state.nostra.decided = true;
  // The seat must be valid, which both callers check. The side is set before RoleJson builds the
  // message from it.
  state.seats[n].side = *state.nostra.choice;
  auto kind = *state.nostra.choice == Side::Dark ? wire::StateKind::NostraDark : wire::StateKind::NostraResult;
  out.activities.push_back(ToSeats(kind, {{"currentOrder", n}, {"role", RoleJson(state, "Nostra", state.seats[n].side)}}, {n}));
}
}  // namespace detail

Outcome NostraChoice(GameState& state, int seat, int choice) {
  const NostraState& n = state.nostra;
  if (seat != n.seat || !ValidSeat(state, seat) || !state.seats[seat].Alive()) return Refused(refuse::kNotYourRole);
  if (!n.choose_sent || n.choice || n.decided) return Refused(refuse::kNotNow);
  if (choice != 0 && choice != 1) return Refused(refuse::kBadText);
  state.nostra.choice = choice == 0 ? Side::Dark : Side::White;
  Outcome out;
  // Chosen at night, it takes effect at dawn with the other team changes; chosen late, at once.
  if (!state.night) {
    ApplyNostraChoice(state, out);
    // The Nostra taking a side shifts the balance of the living, so a choice made by day may end
    // the game.
    CheckWinInto(state, out);
  }
  return out;
}

}  // namespace server::game
