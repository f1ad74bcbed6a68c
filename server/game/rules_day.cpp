// The day's rules that need no clock: the gun, the bomb, chaos, exile and abandonment, the public
// inquiry, Zodiak's letter, the end of a day, and the win check.
#include <algorithm>

#include "server/game/rules_internal.h"
#include "server/validate.h"

namespace server::game {

using namespace detail;

namespace {
constexpr const char* kBlankShot = "تفنگ مشقی بود!";
}  // namespace

std::vector<int> GunHolders(const GameState& state) {
  std::vector<int> holders;
  for (int k = 0; k < static_cast<int>(state.seats.size()); ++k)
    if (state.seats[k].Alive() && state.seats[k].gun) holders.push_back(k);
  return holders;
}

std::optional<std::string> CheckGunUp(const GameState& state, int seat) {
  if (state.night) return refuse::kNotNow;
  if (!ValidSeat(state, seat) || !state.seats[seat].Alive()) return refuse::kDead;
  if (!state.seats[seat].gun) return refuse::kNoGun;
  return std::nullopt;
}

// A day shot goes straight to Remove: the saves and the shield that can stop a night shot play no
// part here.
Outcome GunShot(GameState& state, int holder, int target) {
  if (auto refusal = CheckGunUp(state, holder)) return Refused(*refusal);
  if (!ValidSeat(state, target) || !state.seats[target].Alive()) return Refused(refuse::kBadTarget);
  if (target == holder) return Refused(refuse::kNoSelf);
  Outcome out;
  GunKind kind = *state.seats[holder].gun;
  state.seats[holder].gun.reset();
  if (kind == GunKind::Live) {
    Remove(state, target, SeatState::Killed, out, true);
    CheckWinInto(state, out);
  } else {
    out.activities.push_back(ToAll(wire::StateKind::Notification, {{"response", kBlankShot}}));
  }
  return out;
}

Outcome KeeperAnswer(GameState& state, int seat, int answer) {
  if (!state.bomb) return Refused(refuse::kNoBomb);
  if (!ValidSeat(state, seat) || !state.seats[seat].Alive()) return Refused(refuse::kDead);
  Seat& s = state.seats[seat];
  if (s.role != "Keeper") return Refused(refuse::kNotYourRole);
  if (answer != 0 && answer != 1) return Refused(refuse::kBadText);
  // Agreeing costs a use and passes the guess to the Keeper; answering 0 changes nothing. A seat
  // with no entry in uses_left has no limit to run out of.
  if (answer == 1) {
    auto it = s.uses_left.find(std::string(wire::ability::kKeeperGuess));
    if (it != s.uses_left.end() && it->second <= 0) return Refused(refuse::kNoUses);
    if (it != s.uses_left.end()) --it->second;
    state.bomb->keeper_agreed = true;
  }
  return {};
}

// Falls back to the bombed seat when the Keeper agreed but is no longer alive, so an active bomb
// has a guesser either way.
std::optional<int> BombGuesser(const GameState& state) {
  if (!state.bomb) return std::nullopt;
  if (state.bomb->keeper_agreed)
    for (int k = 0; k < static_cast<int>(state.seats.size()); ++k)
      if (state.seats[k].Alive() && state.seats[k].role == "Keeper") return k;
  return state.bomb->seat;
}

// The right code defuses the bomb; a wrong one kills whoever guessed.
Outcome BombCode(GameState& state, int seat, std::string_view code, bool* defused) {
  auto guesser = BombGuesser(state);
  if (!guesser) return Refused(refuse::kNoBomb);
  if (seat != *guesser) return Refused(refuse::kNotNow);
  Outcome out;
  // The stored code went through the same digit conversion when the night decision was recorded,
  // so the two texts match whichever digits were typed.
  bool right = validate::AsciiDigits(code) == state.bomb->code;
  // Written just for a guess that was judged; a refusal leaves the caller's value alone.
  if (defused) *defused = right;
  // One guess ends the bomb, right or wrong. The code had to be compared before this line, as it
  // goes away with the bomb.
  state.bomb.reset();
  if (!right) {
    Remove(state, seat, SeatState::Killed, out, true);
    CheckWinInto(state, out);
  }
  return out;
}

Outcome ChaosPick(GameState& state, int chooser, int candidate) {
  // With exactly three alive, one player's pick is enough to exile; kept_today still protects the
  // candidate inside Exile.
  if (AliveCount(state) != 3) return Refused(refuse::kNotNow);
  if (!ValidSeat(state, chooser) || !state.seats[chooser].Alive()) return Refused(refuse::kDead);
  if (!ValidSeat(state, candidate) || !state.seats[candidate].Alive()) return Refused(refuse::kBadTarget);
  if (candidate == chooser) return Refused(refuse::kNoSelf);
  return Exile(state, candidate);
}

Outcome Exile(GameState& state, int seat) {
  if (!ValidSeat(state, seat) || !state.seats[seat].Alive()) return Refused(refuse::kBadTarget);
  Outcome out;
  // A kept player gives a successful outcome with no deaths, which the caller can tell from a
  // refusal.
  if (state.seats[seat].kept_today) return out;
  // The exiled seat is buried by the clients at the end of the last-card step; the seats that go
  // with it are announced.
  Remove(state, seat, SeatState::Exiled, out, false);
  // deaths[0] is the exiled seat itself, so the loop starts at 1: with deaths 4 and 7, Killed goes
  // out for 7 alone.
  for (size_t k = 1; k < out.deaths.size(); ++k) {
    json data = {{"currentOrder", out.deaths[k]}};
    out.activities.push_back(ToAll(wire::StateKind::Killed, data));
  }
  CheckWinInto(state, out);
  return out;
}

Outcome Leave(GameState& state, int seat) {
  if (!ValidSeat(state, seat) || !state.seats[seat].Alive()) return Refused(refuse::kBadTarget);
  Outcome out;
  Remove(state, seat, SeatState::Left, out, true);
  CheckWinInto(state, out);
  return out;
}

json InquiryCounts(const GameState& state) {
  int white = 0, dark = 0, independent = 0;
  for (const auto& s : state.seats) {
    // Counts the seats that are out by the side they hold now, so a bought citizen is counted as
    // dark.
    if (s.Alive()) continue;
    (s.side == Side::White ? white : s.side == Side::Dark ? dark : independent) += 1;
  }
  return {{"white", white}, {"dark", dark}, {"independent", independent}};
}

std::string TakeLetter(GameState& state) {
  if (state.letters.empty()) return "";
  std::string letter = state.letters.front();
  state.letters.erase(state.letters.begin());
  return letter;
}

std::optional<Winner> CheckWin(const GameState& state) {
  int white = 0, dark = 0, independent = 0;
  for (const auto& s : state.seats) {
    if (!s.Alive()) continue;
    (s.side == Side::White ? white : s.side == Side::Dark ? dark : independent) += 1;
  }
  // The order of the tests decides: with one independent and one dark left, this test and the dark
  // majority both hold, and the independent wins.
  if (independent > 0 && white + dark + independent <= 2) return Winner::Independent;
  if (dark == 0 && independent == 0) return Winner::Whites;
  // Half is enough: two dark against one white and one independent ends the game, two against
  // three does not. A living independent also keeps the whites from winning when no dark is left.
  if (dark > 0 && dark >= white + independent) return Winner::Darks;
  return std::nullopt;
}

}  // namespace server::game
