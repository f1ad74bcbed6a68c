/*
 * Carries rooms from waiting to playing to closed, and answers the requests that create, list,
 * join, ready, start, leave and close them. A change runs under the database lock: store_ reads
 * the rows, statements write them, a Batch collects the events, and Flush sends them with the lock
 * still held, after the commit where a Transaction is open. AddRoster tells the members and the
 * voice gate who is in the room. BeginGame hands a full room to runner_, whose View then supplies
 * the live part of each roster. Ranked rooms start when all players ask or at a deadline, friendly
 * ones when the owner asks.
 */
#include "server/rooms.h"

#include <algorithm>
#include <random>

#include "server/crypto.h"
#include "server/game/runner.h"
#include "server/log.h"
#include "server/models.h"
#include "server/texts.h"
#include "server/timefmt.h"
#include "server/validate.h"

namespace server {

namespace {
// The same amount is the least balance for taking a new place, the fee BeginGame takes and the sum
// CloseInterruptedGames gives back. The balance is checked on joining but charged later, so the
// charge stops at zero: 30 coins become 0, not -70.
constexpr int kEntryCoins = 100;
constexpr int kAbandonCost = 100;
const char* kLobbyIcon = "static/lobbies/friendly.png";
// The role card shows for 15 s before a client asks to start; past this the room starts anyway.
constexpr double kRankedStartDeadline = 40.0;

json Opt(const std::optional<int64_t>& v) { return v ? json(*v) : json(nullptr); }

// The random part keeps a channel name from being worked out from the room's id.
std::string NewChannel() { return "room-" + crypto::RandomHex(8); }

// A fair shuffle; with a game seed, the same for the same seed and room (a replay), else random.
template <class T>
void Shuffle(std::vector<T>* items, std::optional<uint32_t> seed, int64_t room) {
  std::optional<std::mt19937> seeded;
  if (seed) {
    // A seed_seq keeps 32 bits of each value, so the room id goes in as two halves; room
    // 4294967301 (2^32 + 5) gives 5 and 1, and so mixes differently from room 5.
    std::seed_seq mix{*seed, static_cast<uint32_t>(room), static_cast<uint32_t>(static_cast<uint64_t>(room) >> 32)};
    seeded.emplace(mix);
  }
  // Fisher-Yates from the end: with three items, i = 2 draws j from 0..2 and i = 1 draws from
  // 0..1, which gives 3 * 2 = 6 equally likely orders. The cast to int comes before the
  // subtraction, so an empty list starts at -1 and skips the loop. How uniform_int_distribution
  // maps its draws is left to the standard library, so a replay needs the same one.
  for (int i = static_cast<int>(items->size()) - 1; i > 0; --i) {
    int j = seeded ? std::uniform_int_distribution<int>(0, i)(*seeded) : crypto::RandomBelow(i + 1);
    std::swap((*items)[i], (*items)[j]);
  }
}

// Mind the argument order: the status comes before the code here, while Fail takes the code first.
Reply Refuse(const std::string& message, int http_status, const std::string& code) {
  return Fail(message, code, http_status);
}

// The connection is the account id as text, the same form RosterFor gives a player, so an activity
// can be matched to its roster entry.
rec::Data ConnectionActivity(wire::StateKind kind, int64_t account) {
  rec::Data d = StateActivity(kind);
  d.connection = std::to_string(account);
  return d;
}

// The roster is read under the database lock; writing it out as JSON needs no lock, so other
// requests go on meanwhile. Only after the change has been committed.
Reply RosterReply(const rec::Data& roster, Database::Guard& lock) {
  // The lock is the caller's own, and it is released for good here: nothing that needs it may
  // follow this call, so callers return the reply at once.
  lock.unlock();
  return Ok(DataJson(roster));
}

}  // namespace

Rooms::Rooms(Context& ctx) : ctx_(ctx), store_(*ctx.db), views_(ctx), runner_(std::make_unique<game::Runner>(ctx)) {}

// Defined here because std::unique_ptr needs the complete game::Runner type to destroy it, and
// runner.h is included in this file.
Rooms::~Rooms() = default;

// Seats and the running view are read fresh, but the lobby's own columns, such as its gods and
// state, come from the caller. Pass a row loaded after the last write to it, or the answer shows
// the old values.
rec::Data Rooms::RosterAnswer(const LobbyRow& lobby, int64_t recipient) {
  auto seats = store_.Seats(lobby.id);
  auto running = runner_->View(lobby.id);
  return views_.RosterFor(lobby, seats, recipient, running ? &*running : nullptr);
}

// Like RosterAnswer, it reads the seats itself and trusts the caller's lobby row to be current.
// The voice gate is told at once, whereas the pushes wait in the batch until Flush.
void Rooms::AddRoster(const LobbyRow& lobby, Batch* batch) {
  auto running = runner_->View(lobby.id);
  auto seats = store_.Seats(lobby.id);
  views_.AddRoster(lobby, seats, running ? &*running : nullptr, batch);
  // The room's voice channel admits exactly the members this roster names.
  voice_gate::Accounts members, gods;
  for (int64_t m : LobbyStore::Members(lobby, seats)) members.insert(m);
  for (auto g : {lobby.god1, lobby.god2})
    if (g) gods.insert(*g);
  // The return matters: without it a closed room would be given a member list again right after
  // CloseRoom.
  if (lobby.state == "closed") {
    ctx_.voice_gate->CloseRoom(lobby.channel);
    return;
  }
  ctx_.voice_gate->SetMembers(lobby.channel, members, gods);
  // A ranked client joins voice with the game's first step and says nothing before it, so a ranked
  // room still filling (or full and not yet begun) is silent; the game's steps give the floor from
  // then on. A friendly lobby waiting for its start has no floor: its members talk freely.
  if (!lobby.friendly && !running) ctx_.voice_gate->SetFloor(lobby.channel, voice_gate::Floor{});
}

void Rooms::AddActivity(const LobbyRow& lobby, const std::vector<int64_t>& recipients, const rec::Data& data,
                        Batch* batch) {
  AddToEach(batch, lobby.channel, recipients, wire::Event::Activities, data);
}

void Rooms::Flush(Batch* batch) {
  // Still under the database lock: events leave in the order the rooms changed.
  ctx_.events->Push(std::move(*batch));
  // After std::move the old contents can't be relied on, so clearing makes the batch definitely
  // empty for further use.
  batch->clear();
}

// ---- changes ----

void Rooms::RemoveFromWaiting(const LobbyRow& lobby_in, int64_t account, Batch* batch) {
  Database& db = *ctx_.db;
  // Only the id of the caller's row is used. That row comes from a list read before earlier
  // changes in the same request, so the lobby is loaded again; it must still exist, as the result
  // is dereferenced unchecked.
  LobbyRow lobby = *store_.Load(lobby_in.id);
  auto seats = store_.Seats(lobby.id);
  // Taken before any write, so that the others can be told of the departure from the list as it
  // was.
  auto before = LobbyStore::Members(lobby, seats);
  bool changed = false;
  // One statement empties whichever of the four host columns hold the account and leaves the rest
  // as they are. The owner_id column is not touched: an owner who gives up a seat still owns the
  // waiting lobby, which is why CloseOpen looks up owned lobbies separately.
  if (lobby.god1 == account || lobby.god2 == account || lobby.IsModerator(account)) {
    Statement(db,
              "UPDATE lobbies SET god1 = CASE WHEN god1 = ?1 THEN NULL ELSE god1 END, god2 = CASE WHEN god2 = ?1 "
              "THEN NULL ELSE god2 END, moderator1 = CASE WHEN moderator1 = ?1 THEN NULL ELSE moderator1 END, "
              "moderator2 = CASE WHEN moderator2 = ?1 THEN NULL ELSE moderator2 END WHERE id = ?2")
        .Bind(1, account)
        .Bind(2, lobby.id)
        .Run();
    changed = true;
  }
  auto it = std::find_if(seats.begin(), seats.end(), [&](const SeatRow& s) { return s.account == account; });
  if (it != seats.end()) {
    // Seats close up so that the seated players stay seats 0..n-1 in join order. A room that loses
    // a player is no longer full: its roles are taken back and dealt afresh when it fills again, so
    // nobody learns a role by joining and leaving.
    std::vector<SeatRow> order;
    for (const auto& s : seats)
      if (s.account && s.account != account) order.push_back(s);
    // Remembers where the real players end before the list is padded with blank rows. With seats
    // A, B, C and one empty, and B leaving, order becomes A, C, so seated is 2; resized to 4, rows
    // 0 and 1 hold A and C, and rows 2 and 3 are free.
    const size_t seated = order.size();
    order.resize(seats.size());
    // Rewriting all rows also resets them: role_id becomes NULL and started 0, so after the next
    // deal each player has to ask for the start again. The ready mark and the joining time move
    // along with their player.
    Statement(db, "DELETE FROM seats WHERE lobby_id = ?").Bind(1, lobby.id).Run();
    for (size_t i = 0; i < order.size(); ++i) {
      const auto& s = order[i];
      const bool taken = i < seated;
      Statement(db,
                "INSERT INTO seats (lobby_id, seat, account_id, role_id, state, ready, started, joined_at) "
                "VALUES (?, ?, ?, NULL, 'in_game', ?, ?, ?)")
          .Bind(1, lobby.id)
          .Bind(2, static_cast<int64_t>(i))
          .Bind(3, taken ? s.account : std::nullopt)
          .Bind(4, taken && s.ready ? 1 : 0)
          .Bind(5, 0)
          .Bind(6, taken ? s.joined_at : std::nullopt)
          .Run();
    }
    changed = true;
  }
  // The account held neither a seat nor a host place here, so there is nothing to tell anyone.
  if (!changed) return;
  // Loaded again because the host columns may just have been emptied, and AddRoster reads them
  // from this row.
  LobbyRow now = *store_.Load(lobby.id);
  if (lobby.friendly) {
    std::vector<int64_t> others;
    for (auto m : before)
      if (m != account) others.push_back(m);
    AddActivity(now, others, ConnectionActivity(wire::StateKind::Deleted, account), batch);
  }
  AddRoster(now, batch);
}

// Works for waiting and running rooms alike. The row and its seats stay in the database with state
// 'closed', which later lookups refuse. No coins move here: a caller that wants to give fees back
// does so itself, as CloseInterruptedGames does. The caller holds the lock and flushes the batch.
void Rooms::Close(const LobbyRow& lobby, Batch* batch) {
  auto seats = store_.Seats(lobby.id);
  auto members = LobbyStore::Members(lobby, seats);
  Statement(*ctx_.db, "UPDATE lobbies SET state = 'closed', closed_at = ? WHERE id = ?")
      .Bind(1, NowIso())
      .Bind(2, lobby.id)
      .Run();
  AddActivity(lobby, members, StateActivity(wire::StateKind::LobbyClosed), batch);
  runner_->Forget(lobby.id);
  ctx_.voice_gate->CloseRoom(lobby.channel);
}

// Shuffles the scenario's role ids and hands them out by seat, replacing what the seats held
// before. The order in which players sat down therefore has no bearing on who gets which role.
void Rooms::DealRoles(const LobbyRow& lobby) {
  Database& db = *ctx_.db;
  std::vector<int64_t> ids;
  for (const auto& r : LoadScenarioRoles(db, lobby.scenario_id)) ids.push_back(r.id);
  Shuffle(&ids, ctx_.config.game_seed, lobby.id);
  auto seats = store_.Seats(lobby.id);
  // Every seat row is written, also when the counts differ: with 9 roles for 10 seats, the last
  // seat gets NULL, and StartAtDeadline would then refuse to begin. Surplus roles are simply not
  // dealt.
  for (size_t i = 0; i < seats.size(); ++i)
    Statement(db, "UPDATE seats SET role_id = ? WHERE lobby_id = ? AND seat = ?")
        .Bind(1, i < ids.size() ? std::optional<int64_t>(ids[i]) : std::nullopt)
        .Bind(2, lobby.id)
        .Bind(3, seats[i].seat)
        .Run();
}

// Turns a full waiting room into a running game. Callers check that all seats are taken and keep a
// Transaction open, so that the roles, the state and the fees are stored together or not at all.
// The lobby is taken by value because it is replaced by a fresh row halfway through.
void Rooms::BeginGame(LobbyRow lobby, Batch* batch) {
  Database& db = *ctx_.db;
  // Friendly roles are dealt when the owner starts, from the scenario as it stands; ranked ones
  // were dealt when the room filled.
  if (lobby.friendly) DealRoles(lobby);
  Statement(db, "UPDATE lobbies SET state = 'playing', started_at = ? WHERE id = ?")
      .Bind(1, NowIso())
      .Bind(2, lobby.id)
      .Run();
  // Read after the deal, so that the rows passed to the runner carry the role ids.
  auto seats = store_.Seats(lobby.id);
  // The entry fee is charged when the game begins (the client shows it taken at the blind day).
  for (const auto& s : seats)
    if (s.account)
      Statement(db, "UPDATE accounts SET coins = MAX(coins - ?, 0), updated_at = ? WHERE id = ?")
          .Bind(1, kEntryCoins)
          .Bind(2, NowIso())
          .Bind(3, *s.account)
          .Run();
  // The caller's copy still says 'created'. RosterFor decides by the state which seats to list, so
  // the roster below needs the row that says 'playing'.
  lobby = *store_.Load(lobby.id);
  // The game has to be known to the runner before AddRoster asks for its View; otherwise the
  // roster would lack the step and time, and a ranked room would be given the silent floor of one
  // that has not begun.
  runner_->Begin(lobby, seats);
  // The roster first (it carries each player's own role). Only a friendly game announces "Start":
  // it makes each client fetch and show its role card, which a ranked client has done already.
  AddRoster(lobby, batch);
  if (lobby.friendly) AddActivity(lobby, LobbyStore::Members(lobby, seats), StateActivity(wire::StateKind::Start), batch);
}

void Rooms::ArmStartDeadline(const LobbyRow& lobby) {
  // The id is copied because the callback runs long after the lobby reference is gone.
  int64_t id = lobby.id;
  // Each fill gets its own deadline: a room that lost a player and filled again waits its full time
  // from the second fill, not what was left of the first.
  const uint64_t fill = ++fills_[id];
  // The fill number tells a stale deadline from the current one. Say a room fills at 0 s (fill 1,
  // due at 40 s), loses a player and fills again at 30 s (fill 2, due at 70 s): at 40 s the stored
  // number is 2, so the first callback does nothing, and the second one may start the game.
  runner_->scheduler().After(kRankedStartDeadline, [this, id, fill] { StartAtDeadline(id, fill); });
}

// Called by the scheduler and not by a request, so it takes the lock itself and has to check
// everything again: in the meantime the room may have started, closed or lost players.
void Rooms::StartAtDeadline(int64_t lobby_id, uint64_t fill) {
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  // Deadlines fire in the order they were armed, so the latest fill's is the last: it forgets the room.
  auto latest = fills_.find(lobby_id);
  if (latest == fills_.end() || latest->second != fill) return;
  // Erased before the checks below, so the entry goes away whether or not the game begins here.
  // The counter may restart at 1 because no older deadline of this room is still pending.
  fills_.erase(latest);
  auto lobby = store_.Load(lobby_id);
  // The usual case: the players all asked in time and Start has already begun the game, or the
  // room was closed.
  if (!lobby || lobby->state != "created") return;
  auto seats = store_.Seats(lobby_id);
  bool full = std::all_of(seats.begin(), seats.end(), [](const SeatRow& s) { return s.account.has_value(); });
  bool dealt = std::all_of(seats.begin(), seats.end(), [](const SeatRow& s) { return s.role_id.has_value(); });
  // A player left after the fill, or the deal left a seat without a role. If the room fills again,
  // Join arms a new deadline.
  if (!full || !dealt) return;
  Transaction tx(db);
  Batch batch;
  BeginGame(*lobby, &batch);
  tx.Commit();
  Flush(&batch);
}

// Frees the account from the waiting rooms it is in, except keep_lobby; Join passes 0 to keep
// none. Running games are not touched, which is why the joins refuse an unfinished game before
// they call this.
void Rooms::LeaveOtherWaiting(int64_t account, int64_t keep_lobby, Batch* batch) {
  for (const auto& m : store_.Memberships(account))
    if (m.lobby.id != keep_lobby && m.lobby.state == "created") RemoveFromWaiting(m.lobby, account, batch);
}

// ---- endpoints ----

bool Rooms::Unfinished(const LobbyRow& lobby) const {
  // A game whose win step was sent counts as finished although its row still says 'playing', so
  // its players can go elsewhere during the closing talk. A 'playing' row without a view in the
  // runner counts as unfinished.
  if (lobby.state != "playing") return false;
  auto running = runner_->View(lobby.id);
  return !(running && running->ended);
}

Reply Rooms::HasOpen(const Call& call) {
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  json games = json::array();
  // An owner who also sits in the lobby turns up in both queries below; the set keeps it from
  // being listed twice.
  std::set<int64_t> listed;
  // A ranked entry carries its game kind in "id" and not the room's own id, because Join looks for
  // a kind; a friendly entry carries the lobby id, which JoinFriendly takes.
  auto add = [&](const LobbyRow& l) {
    if (!listed.insert(l.id).second) return;
    // A member was admitted already: no password is asked on the way back.
    games.push_back({{"id", l.friendly ? l.id : l.kind_id.value_or(0)},
                     {"game_id", l.scenario_id},
                     {"name", l.name},
                     {"owner_id", Opt(l.owner_id)},
                     {"is_friendly", l.friendly},
                     {"password", nullptr}});
  };
  for (const auto& m : store_.Memberships(call.account_id))
    if (m.lobby.state != "playing" || Unfinished(m.lobby)) add(m.lobby);
  // Finds the waiting lobbies the account owns without being seated in them, as is the case right
  // after CreateFriendly.
  Statement st(db, std::string("SELECT ") + LobbyStore::Columns() +
                       " FROM lobbies WHERE friendly = 1 AND state = 'created' AND owner_id = ? ORDER BY id");
  st.Bind(1, call.account_id);
  while (st.Step()) add(LobbyStore::Read(st));
  if (games.empty()) return Ok({{"response", "none"}});
  return Ok({{"games", games}});
}

// Gives up everything the account has open: unfinished games are abandoned at a cost, other
// memberships are removed, and waiting lobbies it owns are closed. The answer is "deleted" if a
// game was abandoned and "left" otherwise, also when there was nothing to give up.
Reply Rooms::CloseOpen(const Call& call) {
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  Transaction tx(db);
  Batch batch;
  bool abandoned = false;
  for (const auto& m : store_.Memberships(call.account_id)) {
    if (Unfinished(m.lobby)) {
      // The account stays in its seat and only the state changes, since seat numbers are positions
      // in the running game and the list must not close up as it does in a waiting room.
      if (m.seat)
        Statement(db, "UPDATE seats SET state = 'left' WHERE lobby_id = ? AND seat = ?")
            .Bind(1, m.lobby.id)
            .Bind(2, *m.seat)
            .Run();
      if (m.seat) runner_->Abandon(m.lobby.id, *m.seat);
      abandoned = true;
    } else {
      RemoveFromWaiting(m.lobby, call.account_id, &batch);
    }
  }
  Statement owned(db, std::string("SELECT ") + LobbyStore::Columns() +
                          " FROM lobbies WHERE friendly = 1 AND state = 'created' AND owner_id = ?");
  owned.Bind(1, call.account_id);
  // Rows are collected before any is closed, because Close updates the very table the select is
  // still reading.
  std::vector<LobbyRow> to_close;
  while (owned.Step()) to_close.push_back(LobbyStore::Read(owned));
  for (const auto& l : to_close) Close(l, &batch);
  // One charge for the whole request, however many games were abandoned.
  if (abandoned)
    Statement(db, "UPDATE accounts SET coins = coins - ?, updated_at = ? WHERE id = ?")
        .Bind(1, kAbandonCost)
        .Bind(2, NowIso())
        .Bind(3, call.account_id)
        .Run();
  tx.Commit();
  Flush(&batch);
  return Ok({{"response", abandoned ? "deleted" : "left"}});
}

// In the query, state = 'playing' sorts as 0 or 1, so waiting lobbies come before running ones,
// newest first within each group. The limit of 100 therefore cuts off running lobbies first.
Reply Rooms::ListFriendly(const Call&) {
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  // Waiting lobbies take players; running ones take up to two game masters.
  Statement st(db, std::string("SELECT ") + LobbyStore::Columns() +
                       " FROM lobbies WHERE friendly = 1 AND state IN ('created', 'playing') "
                       "ORDER BY state = 'playing', id DESC LIMIT 100");
  std::vector<LobbyRow> lobbies;
  while (st.Step()) lobbies.push_back(LobbyStore::Read(st));
  json games = json::array();
  for (const auto& l : lobbies) {
    int count = 0;
    // Counts the seats that have an account, so a player who abandoned a running game is still
    // included.
    for (const auto& s : store_.Seats(l.id)) count += s.account ? 1 : 0;
    auto scenario = LoadScenario(db, l.scenario_id);
    auto owner = l.owner_id ? LoadAccount(db, *l.owner_id) : std::nullopt;
    int gods = (l.god1 ? 1 : 0) + (l.god2 ? 1 : 0);
    games.push_back({{"id", l.id},
                     {"game_id", l.scenario_id},
                     {"name", l.name},
                     {"icon", ctx_.Url(kLobbyIcon)},
                     // Only whether there is one: any text marks the lobby as protected.
                     {"password", l.password_hash ? json("") : json(nullptr)},
                     {"count", count},
                     {"minimum", l.seats},
                     {"owner", owner && owner->name ? json(*owner->name) : json(nullptr)},
                     {"owner_id", Opt(l.owner_id)},
                     {"game", scenario ? json(scenario->name) : json(nullptr)},
                     {"gods_count", gods},
                     {"is_friendly", true}});
  }
  return Ok({{"games", games}});
}

Reply Rooms::CreateFriendly(const Call& call) {
  std::string game = validate::Trim(call.Field("game").value_or(""));
  std::string name = validate::Trim(call.Field("name").value_or(""));
  std::string password = call.Field("password").value_or("");
  // Lengths are taken in code points, so the limit of 2 to 40 is about characters and not bytes:
  // "é" counts as one although it takes two bytes in UTF-8.
  size_t name_length = validate::CodePoints(name);
  if (!validate::CleanText(name) || name_length < 2 || name_length > 40) return Fail(texts::kLobbyNameInvalid, "name");
  if (!validate::CleanText(password) || validate::CodePoints(password) > 32)
    return Fail(texts::kLobbyPasswordInvalid, "password");
  if (!validate::CleanText(game) || game.empty() || game.size() > 200) return Fail(texts::kScenarioNotFound, "game");
  Database& db = *ctx_.db;
  std::optional<std::string> hash;
  if (!password.empty()) hash = crypto::HashPassword(password);  // outside the lock: it is slow on purpose
  auto lock = db.Lock();
  Transaction tx(db);
  auto account = LoadAccount(db, call.account_id);
  if (!account || !account->completed()) return Fail(texts::kProfileIncomplete, "profile");
  std::optional<ScenarioRow> scenario;
  {
    // The player's own scenario of that name first, else the administrators'.
    Statement st(db,
                 "SELECT id FROM scenarios WHERE deleted = 0 AND name = ? AND (owner_id = ? OR by_admin = 1) "
                 "ORDER BY by_admin ASC, id LIMIT 1");
    st.Bind(1, game).Bind(2, call.account_id);
    if (st.Step()) scenario = LoadScenario(db, st.Int(0));
  }
  if (!scenario) return Fail(texts::kScenarioNotFound, "game");
  // Each seat needs exactly one role; a scenario with 9 roles for 10 players would leave DealRoles
  // with an empty seat.
  if (static_cast<int>(LoadScenarioRoles(db, scenario->id).size()) != scenario->players)
    return Fail(texts::kScenarioIncomplete, "incomplete");
  for (const auto& m : store_.Memberships(call.account_id))
    if (Unfinished(m.lobby)) return Fail(texts::kUnfinishedGame, "unfinished");
  {
    // An account can own one open friendly lobby at a time, whether it is waiting or running; it
    // has to be closed before the next one is made.
    Statement st(db, "SELECT 1 FROM lobbies WHERE friendly = 1 AND owner_id = ? AND state IN ('created', 'playing')");
    st.Bind(1, call.account_id);
    if (st.Step()) return Fail(texts::kAlreadyOwner, "owner");
  }
  Statement insert(db,
                   "INSERT INTO lobbies (friendly, game_kind_id, scenario_id, name, owner_id, password_hash, state, "
                   "channel, seats, card0, card1, card2, card3, card4, created_at) "
                   "VALUES (1, NULL, ?, ?, ?, ?, 'created', ?, ?, ?, ?, ?, ?, ?, ?)");
  insert.Bind(1, scenario->id).Bind(2, name).Bind(3, call.account_id).Bind(4, hash).Bind(5, NewChannel());
  insert.Bind(6, scenario->players);
  // The cards take placeholders 7 to 11, which is why created_at is bound as 12. The literals in
  // the statement take no number, but a new placeholder before the cards would shift all of these.
  for (int k = 0; k < 5; ++k) insert.Bind(7 + k, scenario->cards[k]);
  insert.Bind(12, NowIso()).Run();
  // Read before the seats are inserted, since each of those inserts would replace the last id.
  int64_t id = db.LastInsertId();
  // All seat rows exist from the start with no account, and joining only fills one in. The creator
  // gets no seat here, hence the count of 0 in the answer, and takes one through JoinFriendly like
  // anyone else.
  for (int i = 0; i < scenario->players; ++i)
    Statement(db, "INSERT INTO seats (lobby_id, seat) VALUES (?, ?)").Bind(1, id).Bind(2, i).Run();
  tx.Commit();
  return Ok({{"games", json::array({{{"id", id},
                                     {"game_id", scenario->id},
                                     {"name", name},
                                     {"game", scenario->name},
                                     {"owner_id", call.account_id},
                                     {"owner", *account->name},
                                     {"minimum", scenario->players},
                                     {"count", 0},
                                     {"gods_count", 0},
                                     {"icon", ctx_.Url(kLobbyIcon)},
                                     {"password", hash ? json("") : json(nullptr)},
                                     {"is_friendly", true}}})},
             {"response", "created"}});
}

Reply Rooms::CheckPassword(const Call& call) {
  auto id = validate::Id(call.Segment(0));
  if (!id) return Fail(texts::kBadRequest, "lobby");
  std::string password = call.Field("password").value_or("");
  // Copied out so that the slow password check can run after the lock is released.
  std::optional<std::string> hash;
  {
    auto lock = ctx_.db->Lock();
    auto lobby = store_.Load(*id);
    if (!lobby || !lobby->friendly || lobby->state == "closed") return Fail(texts::kLobbyNotFound, "lobby");
    bool member = lobby->owner_id == call.account_id;
    for (const auto& m : store_.Memberships(call.account_id)) member = member || m.lobby.id == lobby->id;
    // The owner, members and anyone asking about an open lobby pass whatever password they sent.
    if (member || !lobby->password_hash) return Ok({{"response", texts::kPasswordOk}});
    hash = lobby->password_hash;
  }
  // The length is tested first, so an oversized password never reaches the slow hash.
  if (password.size() > 256 || !crypto::VerifyPassword(password, *hash)) return Fail(texts::kWrongPassword, "password");
  return Ok({{"response", texts::kPasswordOk}});
}

Reply Rooms::Join(const Call& call) {
  // Refusals carry a non-2xx status: the searching screen then simply stays.
  auto kind_id = validate::Id(call.Segment(0));
  if (!kind_id) return Refuse(texts::kBadRequest, 400, "game");
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  Statement kind(db, "SELECT name, scenario_id, maximum_players FROM game_kinds WHERE id = ?");
  kind.Bind(1, *kind_id);
  if (!kind.Step()) return Refuse(texts::kGameNotFound, 404, "game");
  std::string kind_name = kind.Text(0);
  int64_t scenario_id = kind.Int(1);
  int seats = static_cast<int>(kind.Int(2));
  auto account = LoadAccount(db, call.account_id);
  if (!account || !account->completed()) return Refuse(texts::kProfileIncomplete, 403, "profile");
  if (account->coins < kEntryCoins) return Refuse(texts::kNotEnoughCoins, 403, "coins");

  Transaction tx(db);
  Batch batch;
  for (const auto& m : store_.Memberships(call.account_id)) {
    // Holding a seat in a ranked room of this kind makes the request a return: nothing is written
    // or charged, no one is notified, and the answer is the current roster. This holds for a
    // running game too, so it is tested before the refusal of unfinished games.
    if (!m.lobby.friendly && m.lobby.kind_id == *kind_id && m.seat) {
      // Back into the room the player already holds a seat in.
      tx.Commit();
      return RosterReply(RosterAnswer(m.lobby, call.account_id), lock);
    }
    if (Unfinished(m.lobby)) return Refuse(texts::kUnfinishedGame, 409, "unfinished");
  }
  // Done before looking for a room, so that a player is never seated in two waiting rooms at once.
  LeaveOtherWaiting(call.account_id, 0, &batch);

  // The lowest id with a free seat wins, so the oldest waiting room fills up before another gets
  // players. If no room has space, a new one is made from the kind's scenario, with its cards
  // copied into the lobby row.
  std::optional<int64_t> lobby_id;
  {
    Statement st(db,
                 "SELECT l.id FROM lobbies l WHERE l.friendly = 0 AND l.game_kind_id = ? AND l.state = 'created' AND "
                 "EXISTS (SELECT 1 FROM seats s WHERE s.lobby_id = l.id AND s.account_id IS NULL) ORDER BY l.id LIMIT 1");
    st.Bind(1, *kind_id);
    if (st.Step()) lobby_id = st.Int(0);
  }
  if (!lobby_id) {
    auto scenario = LoadScenario(db, scenario_id);
    if (!scenario) return Refuse(texts::kGameNotFound, 404, "game");
    Statement insert(db,
                     "INSERT INTO lobbies (friendly, game_kind_id, scenario_id, name, state, channel, seats, card0, "
                     "card1, card2, card3, card4, created_at) VALUES (0, ?, ?, ?, 'created', ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.Bind(1, *kind_id).Bind(2, scenario_id).Bind(3, kind_name).Bind(4, NewChannel()).Bind(5, seats);
    for (int k = 0; k < 5; ++k) insert.Bind(6 + k, scenario->cards[k]);
    insert.Bind(11, NowIso()).Run();
    lobby_id = db.LastInsertId();
    for (int i = 0; i < seats; ++i)
      Statement(db, "INSERT INTO seats (lobby_id, seat) VALUES (?, ?)").Bind(1, *lobby_id).Bind(2, i).Run();
  }
  // The lock has been held since before the search, so no other request can take this seat between
  // here and the update.
  auto seat = store_.FreeSeat(*lobby_id);
  if (!seat) return Refuse(texts::kLobbyFull, 409, "full");
  Statement(db, "UPDATE seats SET account_id = ?, joined_at = ?, ready = 0, started = 0 WHERE lobby_id = ? AND seat = ?")
      .Bind(1, call.account_id)
      .Bind(2, NowIso())
      .Bind(3, *lobby_id)
      .Bind(4, *seat)
      .Run();
  LobbyRow lobby = *store_.Load(*lobby_id);
  // Asked after this player was seated, so no free seat means that this very join filled the room.
  // The deal has to come before AddRoster, which reads the seats again and so picks up the new
  // roles.
  if (!store_.FreeSeat(lobby.id)) {
    // The room is full: roles are dealt now, each reaching its player with this roster, and the
    // role cards are shown before the start.
    DealRoles(lobby);
    ArmStartDeadline(lobby);
  }
  AddRoster(lobby, &batch);
  tx.Commit();
  Flush(&batch);
  return RosterReply(RosterAnswer(lobby, call.account_id), lock);
}

Reply Rooms::JoinFriendly(const Call& call) {
  // The client shows the body's message of a failed join, so refusals are non-2xx with a body.
  auto id = validate::Id(call.Segment(0));
  if (!id) return Refuse(texts::kBadRequest, 400, "lobby");
  std::string password = call.Field("password").value_or("");
  if (password.size() > 256) return Refuse(texts::kWrongPassword, 403, "password");
  // The password is checked between two locked sections. The first one only finds out whether a
  // password is needed: the hash is dropped for the owner and for members, who get in without one.
  std::optional<std::string> hash;
  {
    auto lock = ctx_.db->Lock();
    auto lobby = store_.Load(*id);
    if (!lobby || !lobby->friendly || lobby->state == "closed") return Refuse(texts::kLobbyNotFound, 404, "lobby");
    hash = lobby->password_hash;
    if (lobby->owner_id == call.account_id) hash.reset();
    for (const auto& m : store_.Memberships(call.account_id))
      if (m.lobby.id == *id) hash.reset();
  }
  if (hash && !crypto::VerifyPassword(password, *hash)) return Refuse(texts::kWrongPassword, 403, "password");

  Database& db = *ctx_.db;
  auto lock = db.Lock();
  Transaction tx(db);
  // Loaded a second time, as the lobby may have started or closed while the password was being
  // checked without the lock.
  auto lobby = store_.Load(*id);
  if (!lobby || lobby->state == "closed") return Refuse(texts::kLobbyNotFound, 404, "lobby");
  auto account = LoadAccount(db, call.account_id);
  if (!account || !account->completed()) return Refuse(texts::kProfileIncomplete, 403, "profile");
  Batch batch;
  for (const auto& m : store_.Memberships(call.account_id)) {
    // Already a member, so this is a return: no new seat, and no check of coins that the entry fee
    // may have used up.
    if (m.lobby.id == lobby->id) {
      tx.Commit();
      return RosterReply(RosterAnswer(*lobby, call.account_id), lock);
    }
    if (Unfinished(m.lobby)) {
      // Besides the usual message, this refusal has "back" as its response in the body's data,
      // which sets it apart from the other failed joins.
      Reply back = Fail(texts::kUnfinishedGame, "unfinished");
      back.body["data"] = {{"response", "back"}};
      return back;
    }
  }
  if (account->coins < kEntryCoins) return Refuse(texts::kNotEnoughCoins, 403, "coins");
  LeaveOtherWaiting(call.account_id, lobby->id, &batch);
  // A seat is looked for only while the lobby waits. Closed lobbies were refused above, so the
  // branches below come down to this: waiting with a free seat takes a player, waiting without one
  // refuses, and running takes a game master if god1 or god2 is empty.
  std::optional<int> seat = lobby->state == "created" ? store_.FreeSeat(lobby->id) : std::nullopt;
  if (seat) {
    // Taking the last seat starts nothing in a friendly lobby: no roles are dealt and no deadline
    // is armed until the owner calls Start.
    Statement(db, "UPDATE seats SET account_id = ?, joined_at = ?, ready = 0 WHERE lobby_id = ? AND seat = ?")
        .Bind(1, call.account_id)
        .Bind(2, NowIso())
        .Bind(3, lobby->id)
        .Bind(4, *seat)
        .Run();
  } else if (lobby->state == "created") {
    return Refuse(texts::kLobbyFull, 409, "full");
  } else if (!lobby->god1 || !lobby->god2) {
    // A running game takes up to two game masters, who watch it (the client keeps a watcher only in a
    // lobby that is under way: in a waiting one it looks for the player among the seats).
    Statement(db, lobby->god1 ? "UPDATE lobbies SET god2 = ? WHERE id = ?" : "UPDATE lobbies SET god1 = ? WHERE id = ?")
        .Bind(1, call.account_id)
        .Bind(2, lobby->id)
        .Run();
  } else {
    return Refuse(texts::kLobbyFull, 409, "full");
  }
  // Loaded again for the god column that may just have been written; both SetHosts and the roster
  // take the hosts from this row.
  LobbyRow now = *store_.Load(lobby->id);
  if (now.state == "playing") {
    std::vector<int64_t> gods, moderators;
    for (auto g : {now.god1, now.god2})
      if (g) gods.push_back(*g);
    for (auto m : {now.moderator1, now.moderator2})
      if (m) moderators.push_back(*m);
    // The runner is given the complete lists and not just the newcomer, and before AddRoster, so
    // the game and the roster name the same hosts.
    runner_->SetHosts(now.id, gods, moderators);
  }
  AddRoster(now, &batch);
  tx.Commit();
  Flush(&batch);
  return RosterReply(RosterAnswer(now, call.account_id), lock);
}

Reply Rooms::CheckMe(const Call& call) {
  if (!validate::Channel(call.Segment(0))) return Fail(texts::kBadRequest, "channel");
  auto lock = ctx_.db->Lock();
  auto lobby = store_.LoadByChannel(call.Segment(0));
  // An unknown or closed channel is no error here: it simply leaves the answer at "no".
  bool member = false;
  if (lobby && lobby->state != "closed")
    for (const auto& m : store_.Memberships(call.account_id)) member = member || m.lobby.id == lobby->id;
  return Ok({{"response", member ? "yes" : "no"}});
}

// Answers "left" also when the account was in no waiting room, so repeating the request does no
// harm.
Reply Rooms::Leave(const Call& call) {
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  Transaction tx(db);
  Batch batch;
  // A running game is left through the game (or abandoned from the home screen), not here.
  for (const auto& m : store_.Memberships(call.account_id))
    if (m.lobby.state == "created") RemoveFromWaiting(m.lobby, call.account_id, &batch);
  tx.Commit();
  Flush(&batch);
  return Ok({{"response", "left"}});
}

Reply Rooms::List(const Call& call) {
  if (!validate::Channel(call.Segment(0))) return Fail(texts::kBadRequest, "channel");
  auto lock = ctx_.db->Lock();
  auto lobby = store_.LoadByChannel(call.Segment(0));
  if (!lobby || lobby->state == "closed") return Fail(texts::kLobbyNotFound, "lobby");
  // Only a member gets the roster; the loop ends the request on a match, and anyone else falls
  // through to the refusal.
  for (const auto& m : store_.Memberships(call.account_id))
    if (m.lobby.id == lobby->id) return RosterReply(RosterAnswer(*lobby, call.account_id), lock);
  return Fail(texts::kNotInRoom, "member");
}

Reply Rooms::ReadyState(const Call& call) {
  auto id = validate::Id(call.Segment(0));
  if (!id) return Fail(texts::kBadRequest, "lobby");
  auto user = validate::Id(call.Field("user_id").value_or(""));
  if (!user) return Fail(texts::kBadRequest, "user_id");
  // The form names the player; only the player itself may change its own state.
  if (*user != call.account_id) return Fail(texts::kNotYourself, "user_id");
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  auto lobby = store_.Load(*id);
  if (!lobby || !lobby->friendly || lobby->state == "closed") return Fail(texts::kLobbyNotFound, "lobby");
  if (lobby->state != "created") return Fail(texts::kLobbyStarted, "started");
  Statement st(db, "SELECT seat, ready FROM seats WHERE lobby_id = ? AND account_id = ?");
  st.Bind(1, lobby->id).Bind(2, call.account_id);
  if (!st.Step()) return Fail(texts::kNotInRoom, "member");
  int seat = static_cast<int>(st.Int(0));
  // The request is a toggle: a stored 0 becomes ready and anything else becomes not ready. The
  // client doesn't send the state it wants, so sending the request twice brings back the first
  // state.
  bool ready = st.Int(1) == 0;
  Statement(db, "UPDATE seats SET ready = ? WHERE lobby_id = ? AND seat = ?")
      .Bind(1, ready ? 1 : 0)
      .Bind(2, lobby->id)
      .Bind(3, seat)
      .Run();
  Batch batch;
  // Only the change is sent to the members, under the player's connection, and not a whole new
  // roster.
  AddActivity(*lobby, LobbyStore::Members(*lobby, store_.Seats(lobby->id)),
              ConnectionActivity(ready ? wire::StateKind::Ready : wire::StateKind::NotReady, call.account_id), &batch);
  Flush(&batch);
  return Ok({{"response", ready ? "Ready" : "NotReady"}});
}

Reply Rooms::CloseFriendly(const Call& call) {
  auto id = validate::Id(call.Segment(0));
  if (!id) return Fail(texts::kBadRequest, "lobby");
  auto user = validate::Id(call.Field("user_id").value_or(""));
  if (!user) return Fail(texts::kBadRequest, "user_id");
  if (*user != call.account_id) return Fail(texts::kNotYourself, "user_id");
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  auto lobby = store_.Load(*id);
  if (!lobby || !lobby->friendly || lobby->state == "closed") return Fail(texts::kLobbyNotFound, "lobby");
  // The owner needs no seat for this, and a running game can be closed as well as a waiting lobby.
  if (lobby->owner_id != call.account_id) return Fail(texts::kNotOwner, "owner");
  Batch batch;
  Close(*lobby, &batch);
  Flush(&batch);
  return Ok({{"response", "closed"}});
}

Reply Rooms::Start(const Call& call) {
  if (!validate::Channel(call.Segment(0))) return Fail(texts::kBadRequest, "channel");
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  auto lobby = store_.LoadByChannel(call.Segment(0));
  if (!lobby || lobby->state == "closed") return Fail(texts::kLobbyNotFound, "lobby");
  std::optional<Membership> me;
  for (auto& m : store_.Memberships(call.account_id))
    if (m.lobby.id == lobby->id) me = m;
  if (!me) return Fail(texts::kNotInRoom, "member");
  // Clients ask on their own, so some requests arrive after the game has begun, for instance at
  // the deadline; they get the same answer as one that came in time.
  if (lobby->state == "playing") return Ok({{"response", "ok"}});
  auto seats = store_.Seats(lobby->id);
  bool full = std::all_of(seats.begin(), seats.end(), [](const SeatRow& s) { return s.account.has_value(); });
  Transaction tx(db);
  Batch batch;
  if (lobby->friendly) {
    if (lobby->owner_id != call.account_id) return Fail(texts::kNotOwner, "owner");
    if (!full) return Fail(texts::kRoomNotFull, "not_full");
    BeginGame(*lobby, &batch);
  } else {
    // A ranked game begins once every seated player's client has shown its role card and asked.
    if (!me->seat) return Fail(texts::kNotInRoom, "member");
    Statement(db, "UPDATE seats SET started = 1 WHERE lobby_id = ? AND seat = ?")
        .Bind(1, lobby->id)
        .Bind(2, *me->seat)
        .Run();
    // Read again to include the mark just written. With three seats of which two have started = 1,
    // the third player's request finds all three set and begins the game; until then the answer is
    // a plain "ok" and the room goes on waiting.
    seats = store_.Seats(lobby->id);
    bool all = full && std::all_of(seats.begin(), seats.end(), [](const SeatRow& s) { return s.started; });
    if (all) BeginGame(*lobby, &batch);
  }
  tx.Commit();
  Flush(&batch);
  return Ok({{"response", "ok"}});
}

// Closes every lobby the database still has as 'playing'. It makes no check against the runner, so
// it belongs at startup, before any game can have begun.
void Rooms::CloseInterruptedGames() {
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  Statement st(db, std::string("SELECT ") + LobbyStore::Columns() + " FROM lobbies WHERE state = 'playing'");
  std::vector<LobbyRow> running;
  while (st.Step()) running.push_back(LobbyStore::Read(st));
  // With nothing to close, no transaction is opened and nothing is logged.
  if (running.empty()) return;
  Transaction tx(db);
  Batch batch;
  for (const auto& l : running) {
    // The entry fee paid for a game that the restart ended is given back, in the same transaction
    // as the close, so a second restart cannot give it twice.
    for (const auto& s : store_.Seats(l.id))
      if (s.account)
        Statement(db, "UPDATE accounts SET coins = coins + ?, updated_at = ? WHERE id = ?")
            .Bind(1, kEntryCoins)
            .Bind(2, NowIso())
            .Bind(3, *s.account)
            .Run();
    Close(l, &batch);
  }
  tx.Commit();
  Flush(&batch);
  LogInfo("closed " + std::to_string(running.size()) + " interrupted game(s), entry fees given back");
}

}  // namespace server
