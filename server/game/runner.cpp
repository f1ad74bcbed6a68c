/*
 * Plays each room's game as a chain of timed steps. Begin loads a table and posts it to the
 * scheduler; Advance closes the open step and takes the next from the plan, and Open publishes
 * that step and arms the timer that leads back to Advance. Requests enter as scheduler jobs, so
 * the tables are touched only there and need no lock. Callers on other threads read copies
 * instead, views_ and rosters_, guarded by views_mutex_ and renewed by RefreshView and
 * RefreshRoster. Messages are gathered in a Batch and leave through Send.
 */
#include "server/game/runner.h"

#include <algorithm>

#include "server/crypto.h"
#include "server/game/step_table.h"
#include "server/game/step_voice.h"
#include "server/log.h"
#include "server/models.h"
#include "server/game/game_texts.h"
#include "server/texts.h"

namespace server::game {

namespace {
// A friendly game's clients fetch and show their role card for 15 s after "Start" (no signal comes
// back), so the first step waits for that and the fetch.
constexpr double kFriendlyRevealDelay = 20.0;
constexpr double kRankedStartDelay = 1.0;
// Said after a step's narration and time, so the last word of a turn is never cut.
constexpr double kStepMargin = 1.5;

// A seat number of the path; anything else is -1 (refused by the checks that need a seat).
int ParseTarget(const std::string& text) {
  // The limit of three digits keeps std::stoi from overflowing: "12" gives 12, while "1234" and
  // "-1" both give -1. Whether the seat exists is not checked here.
  if (text.empty() || text.size() > 3) return -1;
  for (char c : text)
    if (c < '0' || c > '9') return -1;
  return std::stoi(text);
}
}  // namespace

Runner::Runner(Context& ctx)
    : ctx_(ctx),
      scheduler_(ctx.config.time_scale),
      narration_(Narration::Load(ctx.config.clip_index.empty() ? Narration::DefaultPath() : ctx.config.clip_index)) {}

Runner::~Runner() = default;

// Counts views_ because tables_ may be read only on the scheduler thread. A room is counted as
// soon as Begin has stored its view, before its table is in place.
size_t Runner::running() const {
  std::lock_guard<std::mutex> lock(views_mutex_);
  return views_.size();
}

// For scheduler jobs only. A finished table counts as absent though it is still in the map. Later
// jobs must look the table up again by id instead of keeping the pointer, since Forget may erase
// it in between.
Table* Runner::Find(int64_t lobby_id) {
  auto it = tables_.find(lobby_id);
  return it == tables_.end() || it->second->finished ? nullptr : it->second.get();
}

// All database reads happen here, on the caller's thread, so the posted job needs none. The shared
// pointer keeps the half-built table alive until that job moves it into tables_.
void Runner::Begin(const LobbyRow& lobby, const std::vector<SeatRow>& seats) {
  Database& db = *ctx_.db;
  auto table = std::make_shared<Table>();
  table->lobby_id = lobby.id;
  table->channel = lobby.channel;
  table->friendly = lobby.friendly;
  table->owner = lobby.owner_id;
  for (auto g : {lobby.god1, lobby.god2})
    if (g) table->gods.push_back(*g);
  for (auto m : {lobby.moderator1, lobby.moderator2})
    if (m) table->moderators.push_back(*m);
  std::vector<SeatDeal> deal;
  for (const auto& s : seats) {
    SeatDeal d;
    d.account = s.account.value_or(0);
    auto role = s.role_id ? LoadRole(db, *s.role_id) : std::nullopt;
    // A seat without a loadable role plays as Citizen. The 0 pushed below keeps role_ids aligned
    // with the seat numbers.
    d.role = role ? role->name : "Citizen";
    table->role_ids.push_back(role ? static_cast<int>(role->id) : 0);
    deal.push_back(std::move(d));
  }
  auto scenario = LoadScenario(db, lobby.scenario_id);
  std::vector<std::string> cards;
  for (const auto& c : lobby.cards)
    if (c) cards.push_back(*c);
  table->state = NewGame(deal, scenario ? scenario->name : "", cards, ctx_.config.PublicBase());
  RunningView view;
  // A provisional view, so that View knows the room as soon as Begin returns; the first
  // PublishStep replaces it.
  for (size_t i = 0; i < seats.size(); ++i) view.seat_states.push_back("in_game");
  {
    std::lock_guard<std::mutex> lock(views_mutex_);
    views_[lobby.id] = view;
  }
  double delay = lobby.friendly ? kFriendlyRevealDelay : kRankedStartDelay;
  scheduler_.Post([this, table, delay] {
    // Read before the move on the next line, which leaves the shared table emptied.
    int64_t id = table->lobby_id;
    tables_[id] = std::make_unique<Table>(std::move(*table));
    // Done before the delay, so MemberOf already recognises players while they wait; Decide still
    // refuses them until the first step opens.
    RefreshRoster(*tables_[id]);
    scheduler_.After(delay, [this, id] {
      Table* t = Find(id);
      // The room may have been forgotten during the delay, and an opened game must not be started
      // twice.
      if (!t || t->opened) return;
      t->plan.push_back({wire::Step::InGame});
      PlanBlindDay(*t);
      Advance(*t);
    });
  });
}

std::optional<RunningView> Runner::View(int64_t lobby_id) const {
  std::lock_guard<std::mutex> lock(views_mutex_);
  auto it = views_.find(lobby_id);
  if (it == views_.end()) return std::nullopt;
  return it->second;
}

// Only a seat or a god's place makes a member: a moderator or owner with neither gets null.
std::optional<Runner::Member> Runner::MemberOf(const std::string& channel, int64_t account) const {
  std::lock_guard<std::mutex> lock(views_mutex_);
  auto it = rosters_.find(channel);
  if (it == rosters_.end()) return std::nullopt;
  const Roster& r = it->second;
  Member m;
  m.lobby_id = r.lobby_id;
  m.god = std::find(r.gods.begin(), r.gods.end(), account) != r.gods.end();
  m.moderator = std::find(r.moderators.begin(), r.moderators.end(), account) != r.moderators.end();
  m.owner = r.owner == account;
  if (auto seat = r.seats.find(account); seat != r.seats.end()) m.seat = seat->second;
  if (!m.seat && !m.god) return std::nullopt;
  return m;
}

void Runner::RefreshRoster(const Table& t) {
  Roster r;
  r.lobby_id = t.lobby_id;
  // Only seats that have left are dropped; killed and exiled players stay in the roster.
  for (int s = 0; s < static_cast<int>(t.state.seats.size()); ++s)
    if (t.state.seats[s].state != SeatState::Left) r.seats[t.state.seats[s].account] = s;
  r.gods = t.gods;
  r.moderators = t.moderators;
  r.owner = t.owner;
  // The gate admits the seated accounts and the gods; a moderator is not added for that right
  // alone. It is called before the mutex is taken, so the lock is not held during the call.
  voice_gate::Accounts members, gods(t.gods.begin(), t.gods.end());
  for (const auto& [account, seat] : r.seats) members.insert(account);
  members.insert(gods.begin(), gods.end());
  ctx_.voice_gate->SetMembers(t.channel, members, gods);
  std::lock_guard<std::mutex> lock(views_mutex_);
  rosters_[t.channel] = std::move(r);
}

// The view is built first and swapped in whole under the lock, so a reader gets either the old
// step or the new one, not a mixture.
void Runner::RefreshView(const Table& t) {
  RunningView view;
  for (const auto& s : t.state.seats) view.seat_states.emplace_back(SeatStateName(s.state));
  view.step = t.title;
  view.time = t.time;
  if (IsTurnStep(t.step)) view.current_speaker = t.speaker;
  view.ended = IsWinStep(t.step);
  std::lock_guard<std::mutex> lock(views_mutex_);
  views_[t.lobby_id] = std::move(view);
}

// The copies vanish at once, the table only when the posted job runs. Rosters are keyed by
// channel, hence the scan for the lobby's id.
void Runner::Forget(int64_t lobby_id) {
  {
    std::lock_guard<std::mutex> lock(views_mutex_);
    views_.erase(lobby_id);
    for (auto it = rosters_.begin(); it != rosters_.end();)
      it = it->second.lobby_id == lobby_id ? rosters_.erase(it) : std::next(it);
  }
  scheduler_.Post([this, lobby_id] {
    // Searches the map directly because Find hides finished tables, which have to be erased too.
    // The timers are cancelled first, as their ids are lost with the table.
    auto it = tables_.find(lobby_id);
    if (it == tables_.end()) return;
    scheduler_.Cancel(it->second->timer);
    for (auto& [seat, timer] : it->second->grace) scheduler_.Cancel(timer);
    tables_.erase(it);
  });
}

void Runner::GiveFloor(int64_t lobby_id, int seat) {
  scheduler_.Post([this, lobby_id, seat] {
    Table* t = Find(lobby_id);
    if (!t || !t->opened || t->finished || seat < 0 || seat >= static_cast<int>(t->state.seats.size())) return;
    // The floor is stored with the step's checksum, so an entry from an earlier step counts as not
    // given. Seat 4 called twice in one step gets the floor and loses it; called again in the next
    // step, it gets it anew.
    auto it = t->floor_given.find(seat);
    if (it != t->floor_given.end() && it->second == t->checksum)
      t->floor_given.erase(it);
    else
      t->floor_given[seat] = t->checksum;
    ctx_.voice_gate->SetFloor(t->channel, FloorOf(*t));
  });
}

void Runner::SetHosts(int64_t lobby_id, std::vector<int64_t> gods, std::vector<int64_t> moderators) {
  scheduler_.Post([this, lobby_id, gods = std::move(gods), moderators = std::move(moderators)] {
    if (Table* t = Find(lobby_id)) {
      t->gods = gods;
      t->moderators = moderators;
      RefreshRoster(*t);
      if (t->opened) ctx_.voice_gate->SetFloor(t->channel, FloorOf(*t));  // hosts speak in the day
    }
  });
}

// The caller's thread blocks until the job has run. The order of the checks below decides what is
// still possible during a pause: Next and Pause are routed before any pause check, so a paused
// game can be continued.
Reply Runner::Decide(int64_t lobby_id, Decision d) {
  return scheduler_.Call([this, lobby_id, d]() -> Reply {
    Table* t = Find(lobby_id);
    if (!t || !t->opened) return Fail(server::texts::kGameNotStarted, "not_started");
    switch (d.kind) {
      case Decision::Kind::Telemetry:
        if (d.seat) t->telemetry[*d.seat] = std::string(wire::Name(t->step));
        return Ok({{"response", "ok"}});
      case Decision::Kind::Cleaner:
        return Ok({{"response", "ok"}});
      case Decision::Kind::Next:
        return Next(*t, d);
      case Decision::Kind::Pause:
        return Pause(*t, d);
      case Decision::Kind::Cards:
        if (t->paused) return Fail(game::texts::kPaused, "paused");
        return Cards(*t, d);
      case Decision::Kind::Action:
        break;
    }
    // Tested ahead of the pause and seat checks, so a host without a seat can exile, even in a
    // paused game.
    if (d.act == wire::Name(wire::Act::Exile)) return HostExile(*t, d);
    // A paused game takes no decisions: the clients drop every step until it continues.
    if (t->paused) return Fail(game::texts::kPaused, "paused");
    if (!d.seat) return Fail(game::texts::kWatcherCannotAct, "watcher");
    int target = ParseTarget(d.target);
    // Acts known to wire go to the day handler, except the six listed here; those, and every name
    // that ActNamed does not know, go to the night handler.
    if (auto act = wire::ActNamed(d.act); act && *act != wire::Act::Reborn && *act != wire::Act::SixSense &&
                                          *act != wire::Act::SherlockSixSense && *act != wire::Act::Zodiakletter &&
                                          *act != wire::Act::Bomb && *act != wire::Act::NostraChoice)
      return DayAction(*t, d, *act, target);
    return NightAction(*t, d, target);
  });
}

void Runner::Abandon(int64_t lobby_id, int seat) {
  scheduler_.Post([this, lobby_id, seat] {
    // No abandonment cost is taken on this path, unlike when the grace window runs out in
    // Presence.
    if (Table* t = Find(lobby_id)) Drop(*t, seat, false);
  });
}

void Runner::Presence(int64_t lobby_id, int seat, bool present) {
  scheduler_.Post([this, lobby_id, seat, present] {
    Table* t = Find(lobby_id);
    if (!t || seat < 0 || seat >= static_cast<int>(t->state.seats.size())) return;
    if (t->state.seats[seat].state == SeatState::Left) return;
    Batch batch;
    if (present) {
      // Back (or connected again without a drop being seen): the step on the table again, for this
      // player alone, so its client picks the game up where it stands. A client that has the step
      // already drops the exact repeat.
      if (t->opened && !t->paused) AddStepMessages(*t, &batch, t->state.seats[seat].account);
      // Nothing to erase means that no drop had been recorded: the player gets the step again, but
      // the others are not sent new connection states.
      if (!t->disconnected.erase(seat)) {
        Send(&batch);
        return;
      }
      // Without this the old timer would still be pending, and after a second drop it could remove
      // the player before the new window was over.
      if (auto it = t->grace.find(seat); it != t->grace.end()) {
        scheduler_.Cancel(it->second);
        t->grace.erase(it);
      }
    } else {
      // A repeated drop report changes nothing, so it cannot extend the window already running.
      if (!t->disconnected.insert(seat).second) return;
      // The seat is kept for the grace window; after it the player is out of the game.
      int64_t id = t->lobby_id;
      // The job holds only the id and the seat and looks everything up again, because the room may
      // have ended or the player returned. Its own entry in grace is erased before Drop, as the
      // timer has already fired.
      t->grace[seat] = scheduler_.After(kGraceSeconds, [this, id, seat] {
        Table* table = Find(id);
        if (!table || !table->disconnected.count(seat)) return;
        table->grace.erase(seat);
        Drop(*table, seat, true);
      });
      rec::Data gone = StateActivity(wire::StateKind::Disconnected);
      gone.activity.emplace();
      gone.activity->player = seat;
      AddToAll(*t, gone, &batch);
    }
    AddConnectionStates(*t, &batch);
    Send(&batch);
  });
}

// In this message "deaths" lists the disconnected seats and "players" the connected ones. It says
// nothing about who is alive: every seat appears in exactly one of the lists, including those out
// of the game.
void Runner::AddConnectionStates(const Table& t, Batch* batch) const {
  rec::Data states = StateActivity(wire::StateKind::ConnectionStates);
  states.players.emplace();
  states.deaths.emplace();
  for (int s = 0; s < static_cast<int>(t.state.seats.size()); ++s) {
    rec::Players p;
    p.order = s;
    p.connection = std::to_string(t.state.seats[s].account);
    (t.disconnected.count(s) ? *states.deaths : *states.players).push_back(p);
  }
  AddToAll(t, states, batch);
}

// ---- the step machine ----

void Runner::Advance(Table& t) {
  if (t.finished) return;
  // A step can end before its time; its timer must not stay behind when the next one is armed.
  scheduler_.Cancel(t.timer);
  t.timer = 0;
  if (t.opened) {
    // The night step is closed before AfterStep runs, so its results are in the state by then.
    // Nothing is open before the first step, hence the check on opened.
    wire::Step ended = t.step;
    if (IsNightStep(ended)) CloseNightStep(t);
    AfterStep(t, ended);
    if (t.finished) return;
  }
  // PlanDay has to add at least one step here, since front() on an empty plan is undefined.
  if (t.plan.empty()) {
    LogError("room " + std::to_string(t.lobby_id) + ": no step after " + std::string(wire::Name(t.step)));
    PlanDay(t);
  }
  Planned next = t.plan.front();
  t.plan.pop_front();
  Open(t, next);
}

// A seeded game (a replay) logs each step it opens: the step, its seats, and the seats out of the game.
void Runner::TraceStep(const Table& t) const {
  if (!ctx_.config.game_seed) return;
  std::string line = "room " + std::to_string(t.lobby_id) + " step " + std::string(wire::Name(t.step)) + " speaker " +
                     (t.speaker ? std::to_string(*t.speaker) : "-") + " vote " + std::to_string(t.on_vote) +
                     " suspect " + std::to_string(t.suspect) + " out";
  bool any = false;
  for (size_t s = 0; s < t.state.seats.size(); ++s)
    if (t.state.seats[s].state != SeatState::InGame) {
      // The tail reads like "out 2:killed,5:exiled", or "out none" when every seat is in the game.
      line += (any ? "," : " ") + std::to_string(s) + ":" + std::string(SeatStateName(t.state.seats[s].state));
      any = true;
    }
  LogInfo(any ? line : line + " none");
}

void Runner::Open(Table& t, Planned next) {
  t.opened = true;
  t.step = next.step;
  // A fresh checksum for every opening makes whatever was tied to the previous step stale: timers
  // in OnTimer and floors in GiveFloor.
  t.checksum = crypto::RandomHex(6);
  t.response = next.response;
  t.current_order.reset();
  t.on_vote = 0;
  t.listed.clear();
  StepFacts facts = FactsOf(next.step);
  t.title = facts.title;
  t.time = GameTimeText(t.state.round, IsNightStep(next.step) || next.step == wire::Step::EndDay);
  if (facts.turn) t.speaker = next.seat;
  else t.speaker.reset();
  if (facts.vote || facts.defence) t.on_vote = next.seat;
  if (facts.order) t.current_order = next.seat;
  // Placed after the general speaker rule because it overrides it: in these two steps the seat is
  // both suspect and speaker.
  if (next.step == wire::Step::LastCardSelection || next.step == wire::Step::SecondaryJudgementEnd) {
    t.suspect = next.seat;
    t.speaker = next.seat;
  }
  if (next.step == wire::Step::ChaosDecision) t.on_vote = next.seat;
  if (next.step == wire::Step::EarlyDay) t.listed = t.dawn_deaths;
  // The two opening steps reset the count and each vote step adds one, so the first vote runs with
  // judgement_round 1 and the second with 2.
  if (next.step == wire::Step::FirstPrimaryJudgement || next.step == wire::Step::FirstSecondaryJudgement)
    t.judgement_round = 0;
  else if (facts.vote)
    ++t.judgement_round;
  // Opening a night step can end the game; the check that follows then keeps the step from being
  // published or timed.
  if (IsNightStep(next.step)) OpenNightStep(t);
  if (t.finished) return;
  t.action_time = ActionTimeOf(t);
  TraceStep(t);
  PublishStep(t);
  // An outcome held back until this step is on the clients' screens, so it is sent after the
  // step's own messages. It is moved out and reset before Apply so that it takes effect once. If
  // it ends the game, no timer is armed.
  if (t.after_next_step) {
    Outcome late = std::move(*t.after_next_step);
    t.after_next_step.reset();
    Batch batch;
    const bool goes_on = Apply(t, std::move(late), &batch);
    Send(&batch);
    if (!goes_on) return;
  }
  if (facts.turn && t.speaker && t.disconnected.count(*t.speaker)) {
    // The turn's holder looks gone: ask it to answer. The client answers on seat speakerID + 1, so
    // the seat before it is named.
    Batch batch;
    rec::Data check = StateActivity(wire::StateKind::CheckOnline);
    // With speaker 4 the message carries 3, and the client answers on 3 + 1 = 4.
    check.speakerID = *t.speaker - 1;
    AddToAll(t, check, &batch);
    Send(&batch);
  }
  // All in game seconds: 6 s of narration and 30 s to act give 6 + 30 + 1.5 = 37.5.
  ArmTimer(t, NarrationOf(t) + t.action_time + kStepMargin);
}

// The end is kept in real time: 30 game seconds at a time scale of 10 end 3 real seconds from now.
// After is handed the unscaled game seconds. The timer captures the id and checksum by value, as
// the table may be gone when it fires.
void Runner::ArmTimer(Table& t, double game_seconds) {
  scheduler_.Cancel(t.timer);
  t.ends = Scheduler::Clock::now() +
           std::chrono::duration_cast<Scheduler::Clock::duration>(
               std::chrono::duration<double>(game_seconds / scheduler_.time_scale()));
  int64_t id = t.lobby_id;
  std::string checksum = t.checksum;
  t.timer = scheduler_.After(game_seconds, [this, id, checksum] { OnTimer(id, checksum); });
}

// A timer that fires for a forgotten or finished room, a paused game or an earlier step does
// nothing.
void Runner::OnTimer(int64_t lobby_id, std::string checksum) {
  Table* t = Find(lobby_id);
  if (!t || t->paused || t->checksum != checksum) return;
  t->timer = 0;
  Advance(*t);
}

double Runner::NarrationOf(const Table& t) const {
  // The clips depend on the step, the response and the state, so Open must have set all three
  // before it asks for the length.
  std::vector<std::string> clips = NarrationClips(t.step, t.response, t.state);
  if (LastsLongestClip(t.step)) return narration_.Longest(clips);
  return narration_.Sequence(clips);
}

int Runner::ActionTimeOf(const Table& t) const { return FactsOf(t.step).action_time; }

void Runner::PublishStep(Table& t) {
  Batch batch;
  AddStepMessages(t, &batch);
  Send(&batch);
  RefreshView(t);
}

// The contents are moved to the outbox; clear() then puts the moved-from batch into a known empty
// state, so the caller can fill it again.
void Runner::Send(Batch* batch) const {
  ctx_.events->Push(std::move(*batch));
  batch->clear();
}

}  // namespace server::game
