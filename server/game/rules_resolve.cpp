// Dawn: the night's decisions resolved in one fixed order (rules.h lists it), then the next day's
// silences and cards take hold.
#include <algorithm>
#include <set>

#include "server/game/rules_internal.h"

namespace server::game {

using namespace detail;

namespace {

bool Has(const std::vector<int>& seats, int seat) { return std::find(seats.begin(), seats.end(), seat) != seats.end(); }

struct Night {
  GameState& state;
  std::vector<NightDecision> acts;  // the decisions that still count after the locks
  std::set<int> healed, guarded;    // doctor saves (every shot), bodyguard saves (the dark team's shot)
  std::set<int> defended;           // the lawyer's: negative inspection tonight
  std::vector<int> dying;           // in the order they fall
  std::vector<Activity> follow;     // published after NewSituation

  std::vector<const NightDecision*> Of(std::string_view ability) const {
    std::vector<const NightDecision*> out;
    for (const auto& d : acts)
      if (d.ability == ability) out.push_back(&d);
    return out;
  }
  Seat& At(int seat) { return state.seats[seat]; }
  void Die(int seat) {
    if (!Has(dying, seat)) dying.push_back(seat);
  }
  // A night shot: the doctor's save stops any, the bodyguard's only the dark team's, the Strongman's
  // shield the first that reaches him.
  void Shot(int target, bool by_team) {
    if (healed.count(target) || (by_team && guarded.count(target))) return;
    if (At(target).shield) {
      At(target).shield = false;
      return;
    }
    Die(target);
  }
};

void Locks(Night& n) {
  for (const auto& d : n.state.decisions) {
    const Seat& s = n.At(d.seat);
    if (s.locked || s.sherlock_locked || s.forever_locked) continue;
    n.acts.push_back(d);
  }
  for (const auto* d : n.Of("silence")) n.At(d->target).silenced_next_day = true;
  // Jack's curse and the Hunter's mark hold from the moment they are made: a Jack shot tonight takes
  // tonight's cursed along.
  for (std::string_view name : {"jackshot", "huntershot"})
    for (const auto* d : n.Of(name)) n.At(d->seat).linked = d->target;
}

void Saves(Night& n) {
  for (const auto* d : n.Of("heal")) n.healed.insert(d->target);
  for (const auto* d : n.Of("protect")) n.guarded.insert(d->target);
}

void Shots(Night& n) {
  // The Commander, woken by the dark team's shot on him, answers with his one bullet: a dark target
  // falls and the shot on him is rejected; any other target wastes it.
  bool rejected = false;
  for (const auto* d : n.Of("commandershot"))
    if (n.At(d->target).side == Side::Dark) {
      n.Shot(d->target, false);
      rejected = true;
    }
  for (const auto* d : n.Of("shot"))
    if (!(rejected && n.At(d->target).role == "Commander")) n.Shot(d->target, true);
  // The Strongman's final blow goes through saves and shields.
  for (const auto* d : n.Of("finisher")) n.Die(d->target);
  if (n.state.final_shot_by && n.state.final_shot_target) n.Shot(*n.state.final_shot_target, true);
  // Leon and the Pro: a shot at a citizen comes back to the shooter, whatever saves he has.
  for (std::string_view name : {"leonshot", "proshot"})
    for (const auto* d : n.Of(name)) {
      if (n.At(d->target).side == Side::White)
        n.Die(d->seat);
      else
        n.Shot(d->target, false);
    }
  for (const auto* d : n.Of("zodiakshot")) n.Shot(d->target, false);
}

void Inquiries(Night& n) {
  for (const auto* d : n.Of("defend")) n.defended.insert(d->target);
  auto answer = [&](int inquirer, bool positive) {
    n.follow.push_back(ToSeats(wire::StateKind::InspectionResult,
                               {{"currentOrder", inquirer}, {"response", positive ? "like" : "dislike"}}, {inquirer}));
  };
  // Positive for the dark side except the Godfather and whoever the lawyer defends tonight.
  for (const auto* d : n.Of("inspection")) {
    const Seat& t = n.At(d->target);
    answer(d->seat, t.side == Side::Dark && t.role != "Godfather" && !n.defended.count(d->target));
  }
  for (const auto* d : n.Of(wire::ability::kReporterCheck)) answer(d->seat, n.At(d->target).bought);
  // Kane's mark on a dark player shows him to everyone in the morning.
  for (const auto* d : n.Of(wire::ability::kKaneReveal)) {
    Seat& t = n.At(d->target);
    if (t.side != Side::Dark) continue;
    t.side_revealed = true;
    n.follow.push_back(ToAll(wire::StateKind::Showed, {{"currentOrder", d->target}}));
  }
}

void Purchases(Night& n) {
  // Only a living plain citizen can be bought; anyone else makes the purchase fail silently.
  for (const auto* d : n.Of("buy")) {
    Seat& t = n.At(d->target);
    if (!t.Alive() || Has(n.dying, d->target) || t.role != "Citizen" || t.side != Side::White) continue;
    GiveRole(n.state, d->target, "Mafia", Side::Dark);
    t.bought = true;
    n.follow.push_back(RoleChange(n.state, wire::StateKind::Bought, d->target, Side::White));
  }
}

void SixSense(Night& n) {
  // The Godfather's right guess takes the player out through any save.
  for (const auto* d : n.Of("sixsense"))
    if (n.At(d->target).role == d->role_arg) n.Die(d->target);
  // Sherlock's right guess: he takes the role and its side, the player leaves the game.
  for (const auto* d : n.Of("sherlocksixsense")) {
    const Seat victim = n.At(d->target);
    if (victim.role != d->role_arg) continue;
    Side old_side = n.At(d->seat).side;
    GiveRole(n.state, d->seat, victim.role, victim.side);
    n.Die(d->target);
    n.follow.push_back(RoleChange(n.state, wire::StateKind::SherlockSixSense, d->seat, old_side));
  }
}

void Revival(Night& n, Outcome& out) {
  for (const auto* d : n.Of(wire::ability::kRevive)) {
    Seat& t = n.At(d->target);
    if ((t.state != SeatState::Killed && t.state != SeatState::Exiled) || Has(out.deaths, d->target)) continue;
    t.state = SeatState::InGame;
    out.lives.push_back(d->target);
    n.follow.push_back(ToAll(wire::StateKind::Reborn, {{"currentOrder", d->target}}));
  }
}

void Bombs(Night& n) {
  for (const auto* d : n.Of(wire::Name(wire::Act::Bomb)))
    if (n.At(d->target).Alive()) n.state.bomb = Bomb{d->target, d->seat, d->role_arg, false};
}

void TeamChanges(Night& n, Outcome& out) {
  GameState& state = n.state;
  if (ValidSeat(state, state.nostra.seat) && state.seats[state.nostra.seat].Alive()) ApplyNostraChoice(state, out);
  // The Ocean wakes citizens; waking anyone else costs him his life.
  for (const auto* d : n.Of("wakeup")) {
    if (!n.At(d->seat).Alive() || !n.At(d->target).Alive()) continue;
    if (n.At(d->target).side != Side::White) {
      Remove(state, d->seat, SeatState::Killed, out, false);
      continue;
    }
    if (!Has(state.ocean_friends, d->target)) state.ocean_friends.push_back(d->target);
    n.At(d->target).ocean_woken = true;
    std::vector<int> to = state.ocean_friends;
    to.push_back(d->seat);
    n.follow.push_back(ToSeats(wire::StateKind::OceanWakeup,
                               {{"ocean_friends", state.ocean_friends}, {"ocean_id", d->seat}}, to));
  }
  // The Gunner's first gun is a live one, the later ones blanks; the holder does not know which.
  for (const auto* d : n.Of("givegun"))
    if (n.At(d->target).Alive()) n.At(d->target).gun = n.At(d->seat).guns_given++ == 0 ? GunKind::Live : GunKind::Blank;
  for (const auto* d : n.Of("zodiakletter")) state.letters.push_back(d->role_arg);
}

void Dawn(GameState& state, std::vector<Activity>& follow) {
  for (int k = 0; k < static_cast<int>(state.seats.size()); ++k) {
    Seat& s = state.seats[k];
    s.silenced = s.silenced_next_day && s.Alive();
    s.silenced_next_day = false;
    if (s.silenced) follow.push_back(ToSeats(wire::StateKind::Silenced, {{"currentOrder", k}}, {k}));
    s.no_vote_today = s.no_vote_next_day;
    s.to_defence_today = s.to_defence_next_day;
    s.no_vote_next_day = s.to_defence_next_day = false;
    s.locked = s.sherlock_locked = s.lock_announced = false;
  }
  state.night = false;
  state.skip_tonight = false;
  state.decisions.clear();
  state.team_kill.reset();
  state.final_shot_by.reset();
  state.final_shot_target.reset();
}

}  // namespace

Outcome ResolveNight(GameState& state) {
  Outcome out;
  Night n{state, {}, {}, {}, {}, {}, {}};
  Locks(n);
  Saves(n);
  Shots(n);
  Inquiries(n);
  Purchases(n);
  SixSense(n);
  for (int seat : n.dying) Remove(state, seat, SeatState::Killed, out, false);
  Revival(n, out);
  Bombs(n);
  TeamChanges(n, out);
  Dawn(state, n.follow);

  std::vector<Activity> first;
  if (!out.deaths.empty()) {
    json deaths = json::array(), lives = json::array();
    for (int d : out.deaths) deaths.push_back({{"order", d}});
    for (int l : out.lives) lives.push_back({{"order", l}});
    first.push_back(ToAll(wire::StateKind::NewSituation, {{"deaths", deaths}, {"lives", lives}}));
  }
  // Nostra's announcement (already in out) goes after the deaths, with the rest.
  first.insert(first.end(), std::make_move_iterator(out.activities.begin()), std::make_move_iterator(out.activities.end()));
  first.insert(first.end(), std::make_move_iterator(n.follow.begin()), std::make_move_iterator(n.follow.end()));
  out.activities = std::move(first);
  CheckWinInto(state, out);
  return out;
}

}  // namespace server::game
