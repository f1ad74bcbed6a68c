// The role table, built from the seeded catalogue (names, sides, use limits) plus what the
// catalogue rows do not say: which night step wakes each role, the dark team's single kill act and
// the abilities spent in the day.
#include <algorithm>
#include <map>

#include "server/game/rules_internal.h"
#include "server/seed.h"

namespace server::game {

// The switch names each side; the return after it answers for a value outside the enumeration.
// RoleJson and VisibleSide send these words out, so changing one changes what they emit.
std::string_view SideName(Side side) {
  switch (side) {
    case Side::White: return "white";
    case Side::Dark: return "dark";
    case Side::Independent: return "independent";
  }
  return "white";
}

// Sides as the seed catalogue numbers them: 2 is dark, 3 is independent, and every other number, 0
// and negatives included, becomes White.
Side SideFromNumber(int number) { return number == 2 ? Side::Dark : number == 3 ? Side::Independent : Side::White; }

std::string_view SeatStateName(SeatState state) {
  switch (state) {
    case SeatState::InGame: return "in_game";
    case SeatState::Killed: return "killed";
    case SeatState::Exiled: return "exiled";
    case SeatState::Finished: return "finished";
    case SeatState::Left: return "left";
  }
  return "in_game";
}

wire::Step WinStep(Winner winner) {
  switch (winner) {
    case Winner::Darks: return wire::Step::DarksWon;
    case Winner::Whites: return wire::Step::WhitesWon;
    case Winner::Independent: return wire::Step::IndependentWon;
  }
  return wire::Step::WhitesWon;
}

namespace {

// The order of the tests matters: names come before the side, so the Nostra gets its own step even
// if the catalogue puts it on the dark side. Names are compared exactly as the catalogue spells
// them. An empty result means that no night step wakes the role.
std::optional<wire::Step> WakeStep(const std::string& role, Side side) {
  using wire::Step;
  if (role == "Citizen") return std::nullopt;
  if (role == "Nostra") return Step::FirstMafiaNight;
  if (role == "Gaurd") return Step::GuardNight;
  if (role == "Jack" || role == "Sherlock") return Step::IndependentsNight;
  if (side == Side::Dark) return Step::NormalMafiaNight;
  // Every citizen with an ability, the Commander (only when shot) and the Zodiak.
  return Step::NormalCitizenNight;
}

// The transparent comparator std::less<> lets RoleRules search by string_view without building a
// string.
std::map<std::string, RoleRule, std::less<>> BuildTable() {
  std::map<std::string, RoleRule, std::less<>> table;
  for (const auto& seed : SeedRoles()) {
    RoleRule rule;
    rule.name = seed.name;
    rule.in_game = seed.in_game;
    rule.side = SideFromNumber(seed.side);
    rule.wakes = WakeStep(seed.name, rule.side);
    for (const auto& a : seed.abilities) {
      AbilityRule ab;
      ab.name = a.name;
      ab.max_use = a.max_use;
      ab.per_night = a.usage_per_night;
      ab.on_self = a.on_self;
      // Only the exact value 1 counts; any other number in the row reads as false.
      ab.always_usable = a.always_usable == 1;
      // The catalogue's rounds (the introduction night is written there, server/seed.cpp).
      ab.usable_from_round = std::max(0, a.usable_after_night);
      // A negative number means no last round, so the field keeps its default; 0 is a real limit
      // and is copied.
      if (a.unable_after_night >= 0) ab.usable_until_round = a.unable_after_night;
      // The flag follows the ability's name, not the role's side, so it is set for any role whose
      // row lists one of these four.
      ab.team_kill = a.name == "shot" || a.name == "sixsense" || a.name == "buy" || a.name == "finisher";
      // The Keeper's single use is taking the bomb code guess upon himself in the day.
      ab.day_only = a.name == wire::ability::kKeeperGuess;
      rule.abilities.push_back(ab);
    }
    // A second seed row with the same name would replace the first.
    table[seed.name] = std::move(rule);
  }
  return table;
}

// Built on the first call, once even when several threads race for it, and constant afterwards.
// That is why RoleRules and AbilityOf can hand out pointers into it.
const std::map<std::string, RoleRule, std::less<>>& Table() {
  static const auto table = BuildTable();
  return table;
}

}  // namespace

// Null for an unknown name. The pointer belongs to the table: callers neither free it nor change
// what it points to.
const RoleRule* RoleRules(std::string_view name) {
  auto it = Table().find(name);
  return it == Table().end() ? nullptr : &it->second;
}

// Null both for an unknown role and for a known role without this ability; a caller that must tell
// them apart has to ask RoleRules first.
const AbilityRule* AbilityOf(std::string_view role, std::string_view ability) {
  const RoleRule* rule = RoleRules(role);
  if (!rule) return nullptr;
  for (const auto& a : rule->abilities)
    if (a.name == ability) return &a;
  return nullptr;
}

// The Nostra never wakes with the team, whichever side it plays for.
bool InDarkTeam(const Seat& seat) { return seat.side == Side::Dark && seat.role != "Nostra"; }

// Seat numbers are positions in the deal: deal[0] becomes seat 0. A role missing from the table
// still gets its seat, on the white side and with no use counts.
GameState NewGame(const std::vector<SeatDeal>& deal, std::string scenario, std::vector<std::string> cards,
                  std::string icon_base) {
  GameState state;
  state.scenario = std::move(scenario);
  state.cards = std::move(cards);
  state.icon_base = std::move(icon_base);
  for (size_t k = 0; k < deal.size(); ++k) {
    state.seats.emplace_back();
    state.seats.back().account = deal[k].account;
    const RoleRule* rule = RoleRules(deal[k].role);
    // The seat must already be in state.seats, because GiveRole finds it by number.
    detail::GiveRole(state, static_cast<int>(k), deal[k].role, rule ? rule->side : Side::White);
    if (deal[k].role == "Nostra") state.nostra.seat = static_cast<int>(k);
  }
  return state;
}

// The base is joined to the path with no separator, so a non-empty icon_base has to end with its
// own slash.
json RoleJson(const GameState& state, const std::string& role, Side side) {
  return {{"name", role}, {"icon", state.icon_base + "static/roles/" + role + ".png"}, {"side", SideName(side)}};
}

// An empty string means "hidden" and is also the answer for a seat that does not exist. Members of
// the dark team see each other; since InDarkTeam leaves out the Nostra, a dark Nostra neither sees
// their sides nor shows them its own.
std::string VisibleSide(const GameState& state, int seat, int viewer) {
  if (!detail::ValidSeat(state, seat)) return "";
  const Seat& s = state.seats[seat];
  std::string side(SideName(s.side));
  // A negative viewer stands for no particular seat and sees every side.
  if (viewer < 0 || viewer == seat || s.side_revealed || s.role_revealed) return side;
  if (detail::ValidSeat(state, viewer) && InDarkTeam(state.seats[viewer]) && InDarkTeam(s)) return side;
  return "";
}

namespace detail {

Outcome Refused(std::string text) {
  Outcome out;
  out.refusal = std::move(text);
  return out;
}

json Data(wire::StateKind kind) { return {{"state", wire::Name(kind)}}; }

// "state" is written after the caller's data is moved in, so it overrides a "state" the caller put
// there.
Activity ToAll(wire::StateKind kind, json data) {
  Activity a{std::string(wire::Name(kind)), std::move(data), {}};
  a.data["state"] = a.kind;
  a.to.everyone = true;
  return a;
}

Activity ToSeats(wire::StateKind kind, json data, std::vector<int> seats) {
  Activity a{std::string(wire::Name(kind)), std::move(data), {}};
  a.data["state"] = a.kind;
  a.to.seats = std::move(seats);
  return a;
}

// No seats are listed: the flag alone names the recipients.
Activity ToDarkTeam(wire::StateKind kind, json data) {
  Activity a = ToSeats(kind, std::move(data), {});
  a.to.dark_team = true;
  return a;
}

// The player stays a number but the target becomes text: player 3, target 5, action "shot" gives
// {"activity": {"player": 3, "target": "5", "action": "shot"}}. Absent optional values and an
// empty action leave their key out.
json ActivityField(int player, std::optional<int> target, std::string_view action,
                   std::optional<std::string> additional) {
  json a = {{"player", player}};
  if (target) a["target"] = std::to_string(*target);
  if (!action.empty()) a["action"] = std::string(action);
  if (additional) a["additional"] = *additional;
  return {{"activity", a}};
}

bool ValidSeat(const GameState& state, int seat) { return seat >= 0 && seat < static_cast<int>(state.seats.size()); }

int AliveCount(const GameState& state) {
  int n = 0;
  for (const auto& s : state.seats) n += s.Alive();
  return n;
}

bool IsOut(SeatState state) { return state != SeatState::InGame; }

// The caller must pass a valid seat. A seat already out is left untouched, which also ends the
// recursion when two seats are linked to each other: removing 2 takes 5 along, and 5's link back
// to 2 stops at the first check, so deaths gets 2, then 5.
void Remove(GameState& state, int seat, SeatState how, Outcome& out, bool announce) {
  Seat& s = state.seats[seat];
  if (!s.Alive()) return;
  // A revealed identity cannot come back.
  if (s.role_revealed && how != SeatState::Left) how = SeatState::Finished;
  // Set before the linked seat is followed; otherwise a mutual link would recurse without end.
  s.state = how;
  out.deaths.push_back(seat);
  if (announce) {
    json data = {{"currentOrder", seat}};
    // Tested after the change above, so a revealed seat that was to be killed or exiled is
    // announced as finished.
    if (how == SeatState::Finished) data["response"] = "Finished";
    out.activities.push_back(ToAll(wire::StateKind::Killed, data));
  }
  // Jack's curse and the Hunter's mark: the linked seat leaves with them (not when abandoning).
  if (how != SeatState::Left && s.linked && ValidSeat(state, *s.linked))
    Remove(state, *s.linked, SeatState::Killed, out, announce);
}

// Reads the state as it stands and overwrites the winner, so it belongs after the removals it
// should count.
void CheckWinInto(const GameState& state, Outcome& out) { out.winner = CheckWin(state); }

// Replaces the role in place: the old role's counters are cleared first so that none carry over,
// and the shield is set or taken away by the new role. The seat's state and link stay as they
// were.
void GiveRole(GameState& state, int seat, const std::string& role, Side side) {
  Seat& s = state.seats[seat];
  s.role = role;
  s.side = side;
  s.uses_left.clear();
  s.self_left.clear();
  s.shield = role == "Strongman";
  if (const RoleRule* rule = RoleRules(role))
    for (const auto& a : rule->abilities) {
      // A negative limit gets no entry at all, whereas 0 gets an entry of 0; readers of these maps
      // must keep the two apart.
      if (a.max_use >= 0) s.uses_left[a.name] = a.max_use;
      if (a.on_self >= 0) s.self_left[a.name] = a.on_self;
    }
}

// Call it after GiveRole, since the new role and side are read from the seat; the old side must be
// saved beforehand. The dark team is told if either side is dark, so it also learns of a member
// who turns white.
Activity RoleChange(const GameState& state, wire::StateKind kind, int seat, Side old_side) {
  const Seat& s = state.seats[seat];
  Activity a = ToSeats(kind, {{"currentOrder", seat}, {"role", RoleJson(state, s.role, s.side)}}, {seat});
  a.to.dark_team = old_side == Side::Dark || s.side == Side::Dark;
  return a;
}

}  // namespace detail
}  // namespace server::game
