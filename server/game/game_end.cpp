// Outcomes of the rules reaching the table, players leaving a running game, and the end: the win
// step with every seat's true side, rewards and score, history rows, the room closed.
#include <algorithm>

#include "server/crypto.h"
#include "server/game/runner.h"
#include "server/game/step_table.h"
#include "server/game/step_voice.h"
#include "server/log.h"
#include "server/timefmt.h"

namespace server::game {

namespace {
constexpr int kAbandonCost = 100;
constexpr int kRankedReward = 125;
constexpr int kFriendlyReward = 100;
constexpr int kFriendlyIndependentReward = 125;

Side WinningSide(Winner w) {
  switch (w) {
    case Winner::Darks: return Side::Dark;
    case Winner::Whites: return Side::White;
    case Winner::Independent: return Side::Independent;
  }
  return Side::White;
}
}  // namespace

bool Runner::Apply(Table& t, Outcome outcome, Batch* batch) {
  if (outcome.refusal) return !t.finished;
  for (const auto& a : outcome.activities) AddActivity(t, a, batch);
  RefreshView(t);
  if (outcome.winner && !t.finished) {
    Send(batch);
    Finish(t, *outcome.winner);
  }
  return !t.finished;
}

void Runner::Drop(Table& t, int seat, bool charge) {
  GameState& g = t.state;
  if (seat < 0 || seat >= static_cast<int>(g.seats.size()) || g.seats[seat].state == SeatState::Left) return;
  const bool was_speaker = IsTurnStep(t.step) && t.speaker == seat;
  const bool was_subject = t.current_order == seat || (t.step == wire::Step::ChaosDecision && t.on_vote == seat);
  const int64_t account = g.seats[seat].account;
  Outcome o = Leave(g, seat);
  if (o.refusal) return;
  {
    auto lock = ctx_.db->Lock();
    Statement(*ctx_.db, "UPDATE seats SET state = 'left' WHERE lobby_id = ? AND seat = ?")
        .Bind(1, t.lobby_id)
        .Bind(2, seat)
        .Run();
    if (charge)
      Statement(*ctx_.db, "UPDATE accounts SET coins = MAX(coins - ?, 0), updated_at = ? WHERE id = ?")
          .Bind(1, kAbandonCost)
          .Bind(2, NowIso())
          .Bind(3, account)
          .Run();
  }
  t.disconnected.erase(seat);
  RefreshRoster(t);
  // Out of the dark team too, at once: a step may last long, and the night channel must not keep
  // someone who is no longer in the game.
  if (t.opened) ctx_.voice_gate->SetFloor(t.channel, FloorOf(t));
  Batch batch;
  // Everyone buries the seat (it stays in the list, marked "left", so later seats keep their numbers).
  rec::Data killed = StateActivity(wire::StateKind::Killed);
  killed.currentOrder = seat;
  killed.response = std::string(SeatStateName(SeatState::Left));
  AddToAll(t, killed, &batch);
  bool goes_on = Apply(t, std::move(o), &batch);
  Send(&batch);
  // The step of a player who left ends now (a paused step waits for the continue).
  if (goes_on && !t.paused && (was_speaker || was_subject)) Advance(t);
}

void Runner::Finish(Table& t, Winner winner) {
  scheduler_.Cancel(t.timer);
  t.plan.clear();
  t.paused = false;
  t.finished = true;
  t.step = WinStep(winner);
  t.checksum = crypto::RandomHex(6);
  t.speaker.reset();
  t.current_order.reset();
  t.on_vote = 0;
  t.listed.clear();
  StepFacts facts = FactsOf(t.step);
  t.title = facts.title;
  t.action_time = facts.action_time;
  TraceStep(t);
  Batch batch;
  AddStepMessages(t, &batch);
  Send(&batch);

  const Side won = WinningSide(winner);
  {
    Database& db = *ctx_.db;
    auto lock = db.Lock();
    Transaction tx(db);
    const std::string now = NowIso();
    for (int s = 0; s < static_cast<int>(t.state.seats.size()); ++s) {
      const Seat& seat = t.state.seats[s];
      if (!seat.account) continue;
      const bool left = seat.state == SeatState::Left;
      const bool winner_seat = !left && seat.side == won;
      int reward = 0;
      if (winner_seat)
        reward = !t.friendly ? kRankedReward : seat.side == Side::Independent ? kFriendlyIndependentReward
                                                                              : kFriendlyReward;
      const char* side_column = seat.side == Side::Dark ? "was_dark" : seat.side == Side::Independent ? "was_independent"
                                                                                                     : "was_white";
      const char* win_column = won == Side::Dark ? "dark_wins" : won == Side::Independent ? "independent_wins"
                                                                                          : "white_wins";
      std::string sql = std::string("UPDATE accounts SET plays = plays + 1, coins = coins + ?1, score = score + ?2, ") +
                        side_column + " = " + side_column + " + 1, " +
                        (winner_seat ? std::string("wins = wins + 1, ") + win_column + " = " + win_column + " + 1"
                                     : std::string("loses = loses + 1")) +
                        ", updated_at = ?3 WHERE id = ?4";
      Statement(db, sql)
          .Bind(1, reward)
          .Bind(2, winner_seat && !t.friendly ? 1 : 0)
          .Bind(3, now)
          .Bind(4, seat.account)
          .Run();
      std::optional<int64_t> role_id;
      if (s < static_cast<int>(t.role_ids.size()) && t.role_ids[s]) role_id = t.role_ids[s];
      Statement(db,
                "INSERT INTO history (lobby_id, account_id, role_id, role_name, side, selected_side, seat, state, "
                "finished_at) VALUES (?, ?, ?, ?, ?, NULL, ?, ?, ?)")
          .Bind(1, t.lobby_id)
          .Bind(2, seat.account)
          .Bind(3, role_id)
          .Bind(4, seat.role)
          .Bind(5, std::string(SideName(seat.side)))
          .Bind(6, s)
          .Bind(7, left ? "left" : winner_seat ? "won" : "lost")
          .Bind(8, now)
          .Run();
    }
    tx.Commit();
  }
  RefreshView(t);
  // The closing talk runs its time (everyone's microphone is open), then the room closes; the
  // clients go home by themselves when the step's timer ends.
  int64_t id = t.lobby_id;
  double length = NarrationOf(t) + t.action_time + 1.5;
  scheduler_.After(length, [this, id, channel = t.channel] {
    ctx_.voice_gate->CloseRoom(channel);
    {
      auto lock = ctx_.db->Lock();
      Statement(*ctx_.db, "UPDATE lobbies SET state = 'closed', closed_at = ? WHERE id = ? AND state = 'playing'")
          .Bind(1, NowIso())
          .Bind(2, id)
          .Run();
    }
    auto it = tables_.find(id);
    if (it != tables_.end()) {
      for (auto& [seat, timer] : it->second->grace) scheduler_.Cancel(timer);
      tables_.erase(it);
    }
    std::lock_guard<std::mutex> lock(views_mutex_);
    views_.erase(id);
    for (auto r = rosters_.begin(); r != rosters_.end();)
      r = r->second.lobby_id == id ? rosters_.erase(r) : std::next(r);
  });
}

}  // namespace server::game
