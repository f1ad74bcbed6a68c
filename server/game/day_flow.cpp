// The day: the blind day's introductions, turns in seat order with challenges and guns, the
// primary and secondary votes, defence, the last card and the exile, chaos when three are left,
// the bomb and Zodiak's letter; and the requests that steer it (votes, next, pause, host exile).
#include <algorithm>
#include <cmath>

#include "server/crypto.h"
#include "server/game/game_texts.h"
#include "server/game/runner.h"
#include "server/game/step_table.h"
#include "server/game/step_voice.h"
#include "server/texts.h"

namespace server::game {

namespace {
using S = wire::Step;

Reply Done(const std::string& what) { return Ok({{"response", what}}); }
Reply No(const char* text, const char* code = "refused") { return Fail(text, code); }

int AliveCount(const GameState& g) {
  return static_cast<int>(std::count_if(g.seats.begin(), g.seats.end(), [](const Seat& s) { return s.Alive(); }));
}

// Seat numbers come in with requests, so this has to pass before one is used as an index into
// g.seats.
bool Valid(const GameState& g, int seat) { return seat >= 0 && seat < static_cast<int>(g.seats.size()); }

rec::Data Gesture(wire::Gesture kind, int player, std::optional<int> value = std::nullopt,
                  std::optional<std::string> additional = std::nullopt) {
  rec::Data d = GestureActivity(kind);
  d.activity.emplace();
  d.activity->player = player;
  d.activity->action = std::string(wire::Name(kind));
  if (value) d.activity->value = *value;
  if (additional) d.activity->additional = *additional;
  return d;
}

bool PrimaryStep(S s) { return s == S::FirstPrimaryJudgement || s == S::PrimaryJudgement; }
bool SecondaryStep(S s) { return s == S::FirstSecondaryJudgement || s == S::SecondaryJudgement; }
}  // namespace

// Lists the living seats in speaking order, with the opening seat moving on by one each round.
// With 10 seats, rounds 0 and 1 start at seat 0, round 3 at seat 2 and round 11 at seat 0 again. A
// dead opening seat is passed over, so the next living one leads. An empty table gives an empty
// order and avoids a modulo by zero.
std::vector<int> Runner::TurnOrder(const Table& t) const {
  const int n = static_cast<int>(t.state.seats.size());
  std::vector<int> order;
  int start = n > 0 ? std::max(0, t.state.round - 1) % n : 0;
  for (int k = 0; k < n; ++k) {
    int s = (start + k) % n;
    if (t.state.seats[s].Alive()) order.push_back(s);
  }
  return order;
}

// Every living seat talks once and the day ends without a vote; only the first turn is a Started
// step.
void Runner::PlanBlindDay(Table& t) {
  bool first = true;
  for (int s : TurnOrder(t)) {
    t.plan.push_back({first ? S::Started : S::Talking, s});
    first = false;
  }
  t.plan.push_back({S::EndDay});
}

// Clears what the previous day collected, then queues the new day in playing order: letter, bomb,
// inquiry, turns, judgement. Only KeeperChoose is queued for a bomb, because AfterStep adds the
// guess and its result once the Keeper's step is over.
void Runner::PlanDay(Table& t) {
  GameState& g = t.state;
  t.primary_votes.clear();
  t.secondary_votes.clear();
  t.defenders.clear();
  t.challenged.clear();
  t.inquiry_askers.clear();
  t.gun_requests.clear();
  t.chaos_picks.clear();
  t.pending_challenger.reset();
  t.card_drawn_today = false;
  std::string letter = TakeLetter(g);
  if (!letter.empty()) t.plan.push_back({S::Zodiakletter, -1, letter});
  if (g.bomb) t.plan.push_back({S::KeeperChoose});
  if (g.round >= 2) t.plan.push_back({S::Inquiry});
  bool first = true;
  for (int s : TurnOrder(t)) {
    t.plan.push_back({first ? S::NewRound : S::Talking, s});
    first = false;
  }
  PlanJudgement(t);
}

// Chooses between the chaos ending and a normal vote by the number of seats living at the time of
// the call. The chooser is the head of the turn order: with seats 4, 7 and 9 left of 10, round 2
// starts from seat 1 and picks seat 4, while round 6 starts from seat 5 and picks seat 7.
void Runner::PlanJudgement(Table& t) {
  auto order = TurnOrder(t);
  if (order.size() == 3) {
    // Three left: no vote, the chooser sends one of the other two out.
    t.plan.push_back({S::Chaos});
    t.plan.push_back({S::ChaosDecision, order.front()});
    t.plan.push_back({S::EndDay});
    return;
  }
  t.plan.push_back({S::ReadyForJudgement});
  bool first = true;
  for (int s : order) {
    // A skipped seat leaves `first` set, so the first seat really put to the vote gets
    // FirstPrimaryJudgement. DayAction also refuses votes cast by such a seat.
    if (t.state.seats[s].no_vote_today) continue;
    t.plan.push_back({first ? S::FirstPrimaryJudgement : S::PrimaryJudgement, s});
    first = false;
  }
  // The defence and the second vote are not known yet; AfterStep slips them in between these two
  // steps when the primary vote is counted.
  t.plan.push_back({S::PrimaryJudgementEnd});
  t.plan.push_back({S::EndDay});
}

// Settles the step that has just ended and decides what must follow at once. Cases collect those
// steps in `front` in playing order; they are then pushed in reverse onto the head of the plan, so
// front {A, B} before a plan {EndDay} plays A, B, EndDay. Activities gather in one batch that is
// sent at the end.
void Runner::AfterStep(Table& t, wire::Step ended) {
  GameState& g = t.state;
  Batch batch;
  std::vector<Planned> front;  // steps that come right now, in order
  switch (ended) {
    case S::Started:
    case S::NewRound:
    case S::Talking:
    case S::Challenge:
      // The challenged seat may have died since it was picked, so it is checked again. The pick is
      // cleared either way, or it would come back after the next turn.
      if (t.pending_challenger && g.seats[*t.pending_challenger].Alive())
        front.push_back({S::Challenge, *t.pending_challenger});
      t.pending_challenger.reset();
      for (int holder : t.gun_requests) front.push_back({S::Gunup, holder});
      t.gun_requests.clear();
      break;
    case S::Gunup:
      // The shot goes ahead of any other holder's Gunup still in the plan. Clearing the target
      // keeps a later holder who does not shoot from repeating it.
      if (t.gun_target) front.push_back({S::Gunshot, *t.gun_target});
      t.gun_target.reset();
      break;
    case S::Inquiry:
      // Strictly more than half must ask: 4 of 7 living, or 5 of 8.
      if (static_cast<int>(t.inquiry_askers.size()) * 2 > AliveCount(g)) {
        rec::Data d = StateActivity(wire::StateKind::Inquiry);
        json counts = InquiryCounts(g);
        rec::Result r;
        r.white = counts.value("white", 0);
        r.dark = counts.value("dark", 0);
        r.independent = counts.value("independent", 0);
        d.result = r;
        AddToAll(t, d, &batch);
      }
      break;
    case S::KeeperChoose: {
      if (g.bomb && !g.bomb->keeper_agreed) {
        // No answer from the Keeper: the bombed player guesses.
        for (int s = 0; s < static_cast<int>(g.seats.size()); ++s)
          if (g.seats[s].role == "Keeper" && g.seats[s].Alive()) Apply(t, KeeperAnswer(g, s, 0), &batch);
      }
      auto guesser = BombGuesser(g);
      // With no guesser named, the seat holding the bomb has to guess. The Keeper's answer travels
      // with the step as its text.
      if (g.bomb) front.push_back({S::GuessCode, guesser.value_or(g.bomb->seat),
                                   g.bomb->keeper_agreed ? "Agreed" : "Declined"});
      break;
    }
    case S::GuessCode:
      if (g.bomb) {
        // No code typed in time counts as a wrong one.
        bool defused = false;
        int guesser = BombGuesser(g).value_or(g.bomb->seat);
        // When Apply returns false, no result step is queued. A typed code does not come through
        // here, since DayAction opens the result step itself.
        if (!Apply(t, BombCode(g, guesser, "", &defused), &batch)) break;
        front.push_back({defused ? S::BombDefused : S::BombExploded});
      }
      break;
    case S::PrimaryJudgementEnd: {
      const int alive = AliveCount(g);
      for (int s = 0; s < static_cast<int>(g.seats.size()); ++s) {
        if (!g.seats[s].Alive()) continue;
        int votes = static_cast<int>(t.primary_votes[s].size());
        // Exactly half is enough here: 4 votes of 8 living, and also 4 of 7. A seat with
        // to_defence_today set joins whatever its votes.
        if (votes * 2 >= alive && votes > 0) t.defenders.push_back(s);
        else if (g.seats[s].to_defence_today) t.defenders.push_back(s);
      }
      // Without defenders nothing is added, and the plan goes on to EndDay.
      if (t.defenders.empty()) break;
      // All defenders speak before the first of them is voted on. Seats 2 and 5 give
      // FirstPreExileTalking 2, PreExileTalking 5, PreExileTalkingEnd, FirstSecondaryJudgement 2,
      // SecondaryJudgement 5.
      for (size_t i = 0; i < t.defenders.size(); ++i)
        front.push_back({i == 0 ? S::FirstPreExileTalking : S::PreExileTalking, t.defenders[i]});
      front.push_back({S::PreExileTalkingEnd});
      for (size_t i = 0; i < t.defenders.size(); ++i)
        front.push_back({i == 0 ? S::FirstSecondaryJudgement : S::SecondaryJudgement, t.defenders[i]});
      break;
    }
    case S::FirstSecondaryJudgement:
    case S::SecondaryJudgement: {
      // Another exile vote is still to come, so counting waits until the last one has ended.
      if (!t.plan.empty() && SecondaryStep(t.plan.front().step)) break;
      // The last exile vote: the most votes, at least half of the living, and no tie.
      const int alive = AliveCount(g);
      int best = -1, most = 0;
      bool tie = false;
      for (int s : t.defenders) {
        int votes = static_cast<int>(t.secondary_votes[s].size());
        // A higher count also clears an earlier tie: votes 3, 3, 5 leave the third defender as the
        // sole leader, while 3, 5, 5 end in a tie.
        if (votes > most) {
          best = s, most = votes, tie = false;
        } else if (votes == most && votes > 0) {
          tie = true;
        }
      }
      // With 9 living, 4 votes are too few (8 < 9) and 5 are enough; with 10 living, 5 suffice. If
      // nobody got a vote, best is still -1.
      if (best < 0 || tie || most * 2 < alive) break;
      AddToAll(t, Gesture(wire::Gesture::Suspected, best), &batch);
      // The exile itself waits for SecondaryJudgementEnd, so the suspect is still in the game
      // while drawing the last card.
      front.push_back({S::LastCardSelection, best});
      front.push_back({S::SecondaryJudgementEnd, best});
      break;
    }
    case S::SecondaryJudgementEnd:
      if (Valid(g, t.suspect) && g.seats[t.suspect].Alive()) Apply(t, Exile(g, t.suspect), &batch);
      break;
    case S::ChaosDecision:
      if (!t.chaos_picks.count(t.on_vote) && Valid(g, t.on_vote) && g.seats[t.on_vote].Alive()) {
        // The chooser let the time run out: the next living seat after the chooser leaves.
        for (int k = 1; k < static_cast<int>(g.seats.size()); ++k) {
          // The search wraps round the table: from chooser 8 of 10 it tries 9, then 0, 1 and so
          // on. k stops short of a full circle, so the chooser is never picked.
          int c = (t.on_vote + k) % static_cast<int>(g.seats.size());
          if (g.seats[c].Alive()) {
            Apply(t, ChaosPick(g, t.on_vote, c), &batch);
            break;
          }
        }
      }
      break;
    case S::EndDay:
      // When Apply returns false, the old plan is left alone and no night is planned.
      if (!Apply(t, EndDay(g), &batch)) break;
      t.suspect = 0;
      t.plan.clear();
      PlanNight(t);
      break;
    case S::EndNight:
      Dawn(t);
      break;
    default:
      break;
  }
  // Pushed last to first, because each push_front lands ahead of the one before.
  for (auto it = front.rbegin(); it != front.rend(); ++it) t.plan.push_front(*it);
  Send(&batch);
}

// Handles an act from a seated player; d.seat must be set, as it is read without a check. Acts
// that only record something leave the switch and share the Send at the bottom. Acts that finish a
// step send their own batch first, then move the game on and return, so that players get the
// result before the next step opens. Online and Report come before the living check, so seats that
// are out can use them.
Reply Runner::DayAction(Table& t, const Decision& d, wire::Act act, int target) {
  GameState& g = t.state;
  const int me = *d.seat;
  if (act == wire::Act::Online) {
    // An answer to "Check Online": the seat is there after all.
    if (t.disconnected.erase(me)) {
      if (auto it = t.grace.find(me); it != t.grace.end()) {
        scheduler_.Cancel(it->second);
        t.grace.erase(it);
      }
      Batch batch;
      AddConnectionStates(t, &batch);
      Send(&batch);
    }
    return Done(d.act);
  }
  if (act == wire::Act::Report) return Done(d.act);  // the day report is the client's own notice
  if (act == wire::Act::ChangeAdmin) return No(texts::kNotNow);
  if (!g.seats[me].Alive()) return No(texts::kOutOfGame, "out");
  Batch batch;
  switch (act) {
    case wire::Act::Primary:
    case wire::Act::Secondary: {
      bool primary = act == wire::Act::Primary;
      if (!(primary ? PrimaryStep(t.step) : SecondaryStep(t.step))) return No(texts::kNotNow);
      // A vote that arrives late, for a seat whose vote has passed, is refused instead of counting
      // for the seat now on vote.
      if (target != t.on_vote) return No(texts::kBadTarget, "target");
      if (me == t.on_vote) return No(texts::kCannotVoteSelf);
      if (g.seats[me].no_vote_today) return No(texts::kVoteBlocked);
      auto& votes = primary ? t.primary_votes : t.secondary_votes;
      // In the primary vote a player may vote for several candidates, once each. In the secondary
      // one a player has a single vote, so every candidate's voters are searched.
      if (!primary)
        for (auto& [candidate, voters] : votes)
          if (voters.count(me)) return No(texts::kAlreadyVoted);
      if (!votes[target].insert(me).second) return No(texts::kAlreadyVoted);
      // The value sent is the candidate's running total, not a single vote.
      AddToAll(t, Gesture(wire::Gesture::Votes, target, static_cast<int>(votes[target].size())), &batch);
      break;
    }
    case wire::Act::Inquiry:
      if (t.step != S::Inquiry) return No(texts::kNotNow);
      if (!t.inquiry_askers.insert(me).second) return No(texts::kAlreadyAsked);
      break;
    case wire::Act::Challenge:
      // Only the speaker of a regular turn may give a challenge. A Challenge step is not accepted
      // here, so a challenged player cannot pass it on.
      if ((t.step != S::NewRound && t.step != S::Talking) || t.speaker != me) return No(texts::kNotYourTurn);
      if (!Valid(g, target) || target == me || !g.seats[target].Alive()) return No(texts::kBadTarget, "target");
      if (t.pending_challenger) return No(texts::kChallengeTaken);
      if (t.challenged.count(me)) return No(texts::kChallengeUsed);
      // Recorded after all checks, so a refused request does not use up the giver's one challenge
      // of the day. The Challenge step itself opens when the turn ends.
      t.challenged.insert(me);
      t.pending_challenger = target;
      AddToAll(t, Gesture(wire::Gesture::Challenger, target), &batch);
      break;
    case wire::Act::Gunup: {
      if (!IsTurnStep(t.step) || t.state.round == 0) return No(texts::kNotNow);
      if (auto refusal = CheckGunUp(g, me)) return Fail(*refusal);
      if (std::find(t.gun_requests.begin(), t.gun_requests.end(), me) != t.gun_requests.end())
        return No(texts::kAlreadyAsked);
      // The request only waits here; AfterStep turns it into a Gunup step, so the current speaker
      // is not cut off.
      t.gun_requests.push_back(me);
      break;
    }
    case wire::Act::Gunshot: {
      if (t.step != S::Gunup || t.current_order != me) return No(texts::kNotYourTurn);
      if (!Valid(g, target)) return No(texts::kBadTarget, "target");
      Outcome o = GunShot(g, me, target);
      if (o.refusal) return Fail(*o.refusal);
      // Set before Advance, because AfterStep reads it at the end of Gunup to plan the Gunshot.
      t.gun_target = target;
      bool goes_on = Apply(t, std::move(o), &batch);
      Send(&batch);
      if (goes_on) Advance(t);
      return Done(d.act);
    }
    case wire::Act::Chaos: {
      if (t.step == S::Chaos) {
        if (!Valid(g, target) || target == me || !g.seats[target].Alive()) return No(texts::kBadTarget, "target");
        // A new pick replaces the player's earlier one, so the count is taken afresh from all
        // picks. If seats 1 and 4 both chose 7, the text sent is "2".
        t.chaos_picks[me] = target;
        int count = 0;
        for (auto& [chooser, pick] : t.chaos_picks) count += pick == target ? 1 : 0;
        AddToAll(t, Gesture(wire::Gesture::Chaos, target, std::nullopt, std::to_string(count)), &batch);
        break;
      }
      if (t.step != S::ChaosDecision || t.on_vote != me) return No(texts::kNotYourTurn);
      Outcome o = ChaosPick(g, me, target);
      if (o.refusal) return Fail(*o.refusal);
      t.chaos_picks[me] = target;
      bool goes_on = Apply(t, std::move(o), &batch);
      Send(&batch);
      if (goes_on) Advance(t);
      return Done(d.act);
    }
    case wire::Act::Defuse: {
      if (t.step != S::KeeperChoose) return No(texts::kNotNow);
      // Only a 1, in either field, means yes; anything else counts as declining.
      int answer = target == 1 || d.role == "1" ? 1 : 0;
      Outcome o = KeeperAnswer(g, me, answer);
      if (o.refusal) return Fail(*o.refusal);
      bool goes_on = Apply(t, std::move(o), &batch);
      Send(&batch);
      if (goes_on) Advance(t);
      return Done(d.act);
    }
    case wire::Act::DefuseCode: {
      if (t.step != S::GuessCode || BombGuesser(g) != me) return No(texts::kNotYourTurn);
      bool defused = false;
      // The code may come in either field; role wins when both are filled.
      std::string code = d.role.empty() ? d.target : d.role;
      Outcome o = BombCode(g, me, code, &defused);
      if (o.refusal) return Fail(*o.refusal);
      bool goes_on = Apply(t, std::move(o), &batch);
      Send(&batch);
      if (goes_on) {
        t.plan.push_front({defused ? S::BombDefused : S::BombExploded});
        // The step's own end would guess again: the code is in, so it ends here.
        scheduler_.Cancel(t.timer);
        t.timer = 0;
        Planned next = t.plan.front();
        t.plan.pop_front();
        Open(t, next);
      }
      return Done(d.act);
    }
    default:
      return No(texts::kUnknownAct, "act");
  }
  Send(&batch);
  return Done(d.act);
}

// Lets the exile suspect draw one last card. The draw is marked as used only after DrawLastCard
// accepts it, so a refused choice can be tried again within the step.
Reply Runner::Cards(Table& t, const Decision& d) {
  if (!d.seat) return No(texts::kWatcherCannotAct, "watcher");
  if (t.step != S::LastCardSelection) return No(texts::kNotNow);
  if (*d.seat != t.suspect) return No(texts::kNotSuspect);
  if (t.card_drawn_today) return No(texts::kCardTaken);
  Outcome o = DrawLastCard(t.state, *d.seat, d.card, d.slot);
  if (o.refusal) return Fail(*o.refusal);
  t.card_drawn_today = true;
  Batch batch;
  Apply(t, std::move(o), &batch);
  Send(&batch);
  RefreshView(t);
  return Done("ok");
}

// Resumes a paused game or ends the current step early. Resuming is for gods only; ending a step
// is also open to the player whose turn it is.
Reply Runner::Next(Table& t, const Decision& d) {
  if (t.paused) {
    if (!d.god) return No(texts::kPaused, "paused");
    // Continue: the clients dropped every step while paused, so the step goes out again with the
    // time it had left.
    t.paused = false;
    double left = t.paused_left;
    // The fresh checksum makes requests that still carry the one from before the pause stale.
    t.checksum = crypto::RandomHex(6);
    // Clients get whole seconds, rounded up, while the timer keeps the fraction: with 12.3 seconds
    // left and 3 of narration, 13 is announced and the timer is armed for 16.8.
    t.action_time = static_cast<int>(std::ceil(left));
    PublishStep(t);
    ArmTimer(t, NarrationOf(t) + left + 1.5);
    return Done("continued");
  }
  const bool holder = d.seat && IsTurnStep(t.step) && t.speaker == *d.seat;
  if (!d.god && !holder) return No(texts::kNotYourTurn, "turn");
  // An empty checksum comes from a client that lost it in a drop; only the turn's holder may send it.
  if (d.checksum != t.checksum && !(d.checksum.empty() && holder)) return No(texts::kStaleStep, "checksum");
  Advance(t);
  return Done("next");
}

Reply Runner::Pause(Table& t, const Decision& d) {
  if (!d.god) return No(texts::kOnlyGods, "god");
  if (t.paused) return No(texts::kPaused, "paused");
  if (d.checksum != t.checksum) return No(texts::kStaleStep, "checksum");
  // The clock's remaining time is multiplied by the time scale to get game seconds: 2 real seconds
  // at scale 10 are 20. The result is kept between 0 and action_time, so 34 seconds left of a
  // 30-second step are stored as 30. Next() adds the narration again when it resumes.
  auto left = std::chrono::duration<double>(t.ends - Scheduler::Clock::now()).count() * scheduler_.time_scale();
  t.paused_left = std::max(0.0, std::min<double>(left, t.action_time));
  scheduler_.Cancel(t.timer);
  t.timer = 0;
  t.paused = true;
  ctx_.voice_gate->SetFloor(t.channel, FloorOf(t));  // the hosts keep the floor
  return Done("paused");
}

// Lets the owner or a moderator remove a seat, named by account id or by seat number.
Reply Runner::HostExile(Table& t, const Decision& d) {
  if (!d.owner && !d.moderator) return No(texts::kOnlyHosts, "owner");
  GameState& g = t.state;
  int seat = -1;
  for (int s = 0; s < static_cast<int>(g.seats.size()); ++s)
    if (std::to_string(g.seats[s].account) == d.target) seat = s;
  // The seat number is tried only when no account id matched, so an account id wins over an equal
  // seat number. Digits only, and at most three, keep stoi from throwing; the range is checked
  // below.
  if (seat < 0 && d.target.size() <= 3 && !d.target.empty() &&
      std::all_of(d.target.begin(), d.target.end(), [](char c) { return c >= '0' && c <= '9'; }))
    seat = std::stoi(d.target);
  if (!Valid(g, seat) || g.seats[seat].state == SeatState::Left) return No(texts::kBadTarget, "target");
  // This also keeps a moderator from removing the table's owner.
  if (t.owner && g.seats[seat].account == *t.owner) return No(server::texts::kCannotTargetOwner, "target");
  Batch batch;
  rec::Data back = StateActivity(wire::StateKind::Back);
  back.connection = std::to_string(g.seats[seat].account);
  // Only the removed account gets this message, and it is sent before Drop changes the table.
  AddToEach(&batch, t.channel, {g.seats[seat].account}, wire::Event::Activities, back);
  Send(&batch);
  Drop(t, seat, false);
  return Done(d.act);
}

}  // namespace server::game
