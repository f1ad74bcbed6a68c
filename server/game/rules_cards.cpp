// The nine last cards: drawn by the exiled suspect, some with targets picked on the table, each
// taking effect once its last target is in.
#include <algorithm>

#include "server/game/rules_internal.h"

namespace server::game {

using namespace detail;

namespace {

// A row ties a card to the act the client must send with each target and to the number of targets.
// A card with no targets has an empty act: DrawLastCard settles it at once and makes no
// PendingCard.
struct CardRule {
  std::string_view card;
  std::string_view act;
  int targets;
};

constexpr CardRule kCards[] = {
    {card::kFaceOff, "cardfaceoff", 1},     {card::kBeautifulMind, "cardbeautifulmind", 1},
    {card::kSilence, "cardsilence", 2},     {card::kHandcuffs, "cardhandcuffs", 1},
    {card::kIdentity, "", 0},               {card::kGreenMile, "cardgreenmile", 1},
    {card::kRedCarpet, "cardredcarpet", 1}, {card::kFinalShot, "cardfinalshot", 1},
    {card::kInsomnia, "", 0},
};

const CardRule* Rule(std::string_view card) {
  for (const auto& r : kCards)
    if (r.card == card) return &r;
  return nullptr;
}

constexpr const char* kWrongGuess = "حدس ذهن زیبا درست نبود.";

// The client opens the table for one target per "LastCard"; a card with two targets sends it again.
Activity LastCardActivity(const PendingCard& pending, std::string_view act) {
  return ToAll(wire::StateKind::LastCard,
               ActivityField(pending.suspect, pending.slot, act, std::to_string(1)));
}

void FaceOff(GameState& state, int suspect, int target, Outcome& out) {
  // The suspect hands his role to the target and leaves with the target's: uses, shield and the
  // bought mark travel with the role.
  Seat& a = state.seats[suspect];
  Seat& b = state.seats[target];
  // Taken before the swap, since RoleChange needs the side the target had to decide whether the
  // dark team hears of it.
  Side old_side = b.side;
  std::swap(a.role, b.role);
  std::swap(a.side, b.side);
  // Remaining uses change hands as they are, without the refill that GiveRole does: a role with
  // one use left arrives with one.
  std::swap(a.uses_left, b.uses_left);
  std::swap(a.self_left, b.self_left);
  std::swap(a.shield, b.shield);
  std::swap(a.bought, b.bought);
  // The Nostra is tracked by seat number, so the number must follow the role. The second test has
  // to be an else: as a separate if it would see the new value and move the seat straight back.
  if (state.nostra.seat == suspect)
    state.nostra.seat = target;
  else if (state.nostra.seat == target)
    state.nostra.seat = suspect;
  out.activities.push_back(RoleChange(state, wire::StateKind::FaceOff, target, old_side));
}

void BeautifulMind(GameState& state, int suspect, int target, Outcome& out) {
  // The guess is right when it names the game's independent (the Nostra counts as one).
  const Seat& t = state.seats[target];
  // The role is tested as well as the side because ApplyNostraChoice can make the Nostra's side
  // dark or white.
  if (t.side != Side::Independent && t.role != "Nostra") {
    out.activities.push_back(ToAll(wire::StateKind::Notification, {{"response", kWrongGuess}}));
    return;
  }
  Seat& s = state.seats[suspect];
  s.state = SeatState::InGame;
  // For the rest of the day Exile on this seat succeeds without removing it; EndDay clears the
  // flag.
  s.kept_today = true;
  out.lives.push_back(suspect);
  state.seats[target].role_revealed = true;
  // Finished, unlike Killed or Exiled, is a state the revive ability refuses, so the named player
  // stays out.
  Remove(state, target, SeatState::Finished, out, true);
  out.activities.push_back(ToAll(wire::StateKind::Reborn, {{"currentOrder", suspect}}));
  out.activities.push_back(ToAll(wire::StateKind::CardReborn, {{"currentOrder", target}, {"currentActor", suspect}}));
}

void Effect(GameState& state, const PendingCard& pending, Outcome& out) {
  const std::string_view card = pending.card;
  for (int target : pending.targets) {
    Seat& t = state.seats[target];
    if (card == card::kFaceOff) {
      FaceOff(state, pending.suspect, target, out);
    } else if (card == card::kBeautifulMind) {
      BeautifulMind(state, pending.suspect, target, out);
    } else if (card == card::kSilence) {
      // The flag waits for Dawn, which turns it into the next day's silence if the seat is still
      // alive then.
      t.silenced_next_day = true;
      out.activities.push_back(ToSeats(wire::StateKind::Silenced, {{"currentOrder", target}}, {target}));
    } else if (card == card::kHandcuffs) {
      // BeginNight moves this into locked, so the hold covers one night.
      t.locked_next_night = true;
    } else if (card == card::kGreenMile || card == card::kRedCarpet) {
      (card == card::kGreenMile ? t.no_vote_next_day : t.to_defence_next_day) = true;
      out.activities.push_back(ToAll(wire::StateKind::CardOn, ActivityField(pending.suspect, target)));
    } else if (card == card::kFinalShot) {
      // Nothing falls yet: the shot is resolved at dawn as one of the dark team's, and until then
      // it closes the team's kill abilities except buy.
      state.final_shot_by = pending.suspect;
      state.final_shot_target = target;
    }
  }
  CheckWinInto(state, out);
}

}  // namespace

std::string_view CardAct(std::string_view card) {
  const CardRule* r = Rule(card);
  return r ? r->act : std::string_view();
}

int CardTargets(std::string_view card) {
  const CardRule* r = Rule(card);
  return r ? r->targets : 0;
}

Outcome DrawLastCard(GameState& state, int suspect, std::string_view card, int slot) {
  // The checks come before the first change, so a refused draw leaves the state as it was.
  if (state.night || state.card) return Refused(refuse::kNotNow);
  if (!ValidSeat(state, suspect) || state.seats[suspect].state == SeatState::Left) return Refused(refuse::kNotSuspect);
  const CardRule* rule = Rule(card);
  // The caller must name the very card lying in the chosen slot; a slot outside the table is
  // caught before it is used as an index.
  if (!rule || slot < 0 || slot >= static_cast<int>(state.cards.size()) || state.cards[slot] != card)
    return Refused(refuse::kBadTarget);
  if (state.cards_drawn.count(std::string(card))) return Refused(refuse::kCardUsed);
  // The card counts as used from the draw on, even if the day ends before a target is picked.
  state.cards_drawn.insert(std::string(card));
  Outcome out;
  if (rule->targets > 0) {
    state.card = PendingCard{std::string(card), suspect, slot, rule->targets, {}};
    out.activities.push_back(LastCardActivity(*state.card, rule->act));
    return out;
  }
  Seat& s = state.seats[suspect];
  if (card == card::kIdentity) {
    // The exact role is shown to everyone and the player can never come back.
    s.role_revealed = true;
    if (!s.Alive()) s.state = SeatState::Finished;
    out.activities.push_back(ToAll(wire::StateKind::FullShowed, {{"currentOrder", suspect}, {"response", "Finished"}}));
    const RoleRule* role = RoleRules(s.role);
    out.activities.push_back(ToAll(wire::StateKind::Notification,
                                   {{"response", "نقش بازیکن خارج شده: " + (role ? role->in_game : s.role)}}));
  } else if (card == card::kInsomnia) {
    state.skip_next_night = true;
  }
  return out;
}

Outcome CardTarget(GameState& state, int seat, std::string_view act, int target) {
  if (!state.card) return Refused(refuse::kNoCard);
  PendingCard& pending = *state.card;
  if (seat != pending.suspect) return Refused(refuse::kNotSuspect);
  if (act != CardAct(pending.card)) return Refused(refuse::kNotNow);
  if (!ValidSeat(state, target) || !state.seats[target].Alive()) return Refused(refuse::kBadTarget);
  if (target == pending.suspect) return Refused(refuse::kNoSelf);
  if (std::find(pending.targets.begin(), pending.targets.end(), target) != pending.targets.end())
    return Refused(refuse::kBadTarget);
  pending.targets.push_back(target);
  --pending.uses_left;
  Outcome out;
  if (pending.uses_left > 0) {
    out.activities.push_back(LastCardActivity(pending, act));
    return out;
  }
  // pending refers into state.card, so the card is moved out before the reset destroys it. Effect
  // then runs with no card in progress.
  PendingCard done = std::move(pending);
  state.card.reset();
  Effect(state, done, out);
  return out;
}

Outcome ApplyLastCard(GameState& state, std::string_view card, int suspect, const std::vector<int>& targets) {
  // The slot is looked up from the card's name; a card not on the table gives -1, which
  // DrawLastCard refuses.
  Outcome out = DrawLastCard(state, suspect, card, [&] {
    auto it = std::find(state.cards.begin(), state.cards.end(), card);
    return it == state.cards.end() ? -1 : static_cast<int>(it - state.cards.begin());
  }());
  if (!out.ok() || !state.card) return out;
  for (int target : targets) {
    Outcome step = CardTarget(state, suspect, CardAct(card), target);
    // A refusal midway drops the outcome gathered so far and is returned alone; the targets
    // accepted before it stay in the pending card.
    if (!step.ok()) return step;
    out.activities.insert(out.activities.end(), step.activities.begin(), step.activities.end());
    out.deaths.insert(out.deaths.end(), step.deaths.begin(), step.deaths.end());
    out.lives.insert(out.lives.end(), step.lives.begin(), step.lives.end());
    out.winner = step.winner;
  }
  return out;
}

Outcome EndDay(GameState& state) {
  Outcome out;
  if (state.card) {
    PendingCard partial = std::move(*state.card);
    state.card.reset();
    // A Silence with one of its two targets in still silences that one; with none in, the card
    // lapses.
    if (!partial.targets.empty()) Effect(state, partial, out);
  }
  for (auto& s : state.seats) {
    s.silenced = false;
    s.no_vote_today = s.to_defence_today = s.kept_today = false;
    s.gun.reset();
  }
  state.bomb.reset();
  return out;
}

}  // namespace server::game
