#include "server/rooms.h"

#include <algorithm>

#include "platform/realtime/presence_codec.h"
#include "platform/realtime/topics.h"
#include "server/crypto.h"
#include "server/log.h"
#include "server/models.h"
#include "server/texts.h"
#include "server/timefmt.h"
#include "server/validate.h"

namespace server {

namespace {
constexpr int kEntryCoins = 100;
constexpr int kAbandonCost = 100;
const char* kUnknownRoleIcon = "static/roles/unknown.png";
const char* kLobbyIcon = "static/lobbies/friendly.png";

const char* kLobbyColumns =
    "id, friendly, game_kind_id, scenario_id, name, owner_id, password_hash, state, channel, seats, god1, god2, "
    "moderator1, moderator2, card0, card1, card2, card3, card4";

LobbyRow ReadLobby(Statement& st) {
  LobbyRow l;
  l.id = st.Int(0);
  l.friendly = st.Int(1) != 0;
  l.kind_id = st.OptInt(2);
  l.scenario_id = st.Int(3);
  l.name = st.Text(4);
  l.owner_id = st.OptInt(5);
  l.password_hash = st.OptText(6);
  l.state = st.Text(7);
  l.channel = st.Text(8);
  l.seats = static_cast<int>(st.Int(9));
  l.god1 = st.OptInt(10);
  l.god2 = st.OptInt(11);
  l.moderator1 = st.OptInt(12);
  l.moderator2 = st.OptInt(13);
  for (int k = 0; k < 5; ++k) l.cards[k] = st.OptText(14 + k);
  return l;
}

json Opt(const std::optional<int64_t>& v) { return v ? json(*v) : json(nullptr); }

std::string NewChannel() { return "room-" + crypto::RandomHex(8); }

template <class T>
void Shuffle(std::vector<T>* items) {
  for (int i = static_cast<int>(items->size()) - 1; i > 0; --i) std::swap((*items)[i], (*items)[crypto::RandomBelow(i + 1)]);
}

Reply Refuse(const std::string& message, int http_status, const std::string& code) {
  return Fail(message, code, http_status);
}

}  // namespace

// ---- loading ----

std::optional<LobbyRow> Rooms::LoadLobby(int64_t id) {
  Statement st(*ctx_.db, std::string("SELECT ") + kLobbyColumns + " FROM lobbies WHERE id = ?");
  st.Bind(1, id);
  if (!st.Step()) return std::nullopt;
  return ReadLobby(st);
}

std::optional<LobbyRow> Rooms::LoadLobbyByChannel(const std::string& channel) {
  Statement st(*ctx_.db, std::string("SELECT ") + kLobbyColumns + " FROM lobbies WHERE channel = ?");
  st.Bind(1, channel);
  if (!st.Step()) return std::nullopt;
  return ReadLobby(st);
}

std::vector<SeatRow> Rooms::LoadSeats(int64_t lobby_id) {
  Statement st(*ctx_.db,
               "SELECT seat, account_id, role_id, state, ready, started, joined_at FROM seats WHERE lobby_id = ? "
               "ORDER BY seat");
  st.Bind(1, lobby_id);
  std::vector<SeatRow> out;
  while (st.Step()) {
    SeatRow s;
    s.seat = static_cast<int>(st.Int(0));
    s.account = st.OptInt(1);
    s.role_id = st.OptInt(2);
    s.state = st.Text(3);
    s.ready = st.Int(4) != 0;
    s.started = st.Int(5) != 0;
    s.joined_at = st.OptText(6);
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<Rooms::Membership> Rooms::Memberships(int64_t account) {
  std::vector<Membership> out;
  Statement st(*ctx_.db,
               std::string("SELECT ") + kLobbyColumns +
                   ", (SELECT seat FROM seats s WHERE s.lobby_id = lobbies.id AND s.account_id = ?1 AND "
                   "s.state != 'left') FROM lobbies WHERE state IN ('created', 'playing') AND "
                   "(god1 = ?1 OR god2 = ?1 OR EXISTS (SELECT 1 FROM seats s WHERE s.lobby_id = lobbies.id AND "
                   "s.account_id = ?1 AND s.state != 'left')) ORDER BY id");
  st.Bind(1, account);
  while (st.Step()) {
    Membership m;
    m.lobby = ReadLobby(st);
    if (!st.IsNull(19)) m.seat = static_cast<int>(st.Int(19));
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<int64_t> Rooms::Members(const LobbyRow& lobby, const std::vector<SeatRow>& seats) {
  std::vector<int64_t> out;
  for (const auto& s : seats)
    if (s.account && s.state != "left") out.push_back(*s.account);
  for (auto god : {lobby.god1, lobby.god2})
    if (god && std::find(out.begin(), out.end(), *god) == out.end()) out.push_back(*god);
  return out;
}

std::optional<int> Rooms::FreeSeat(int64_t lobby_id) {
  Statement st(*ctx_.db, "SELECT MIN(seat) FROM seats WHERE lobby_id = ? AND account_id IS NULL");
  st.Bind(1, lobby_id);
  if (st.Step() && !st.IsNull(0)) return static_cast<int>(st.Int(0));
  return std::nullopt;
}

// ---- what each recipient sees ----

struct Rooms::RosterCache {
  std::map<int64_t, std::optional<AccountRow>> accounts;
  std::map<int64_t, std::optional<RoleRow>> roles;
};

json Rooms::RosterFor(const LobbyRow& lobby, const std::vector<SeatRow>& seats, int64_t recipient,
                      RosterCache* shared) {
  Database& db = *ctx_.db;
  RosterCache local;
  RosterCache& cache = shared ? *shared : local;
  auto LoadAccount = [&](Database& d, int64_t id) -> const std::optional<AccountRow>& {
    auto it = cache.accounts.find(id);
    if (it == cache.accounts.end()) it = cache.accounts.emplace(id, server::LoadAccount(d, id)).first;
    return it->second;
  };
  auto LoadRole = [&](Database& d, int64_t id) -> const std::optional<RoleRow>& {
    auto it = cache.roles.find(id);
    if (it == cache.roles.end()) it = cache.roles.emplace(id, server::LoadRole(d, id)).first;
    return it->second;
  };
  const bool god = lobby.IsGod(recipient);
  json players = json::array();
  json own_role_id = nullptr, own_role_name = nullptr, own_side = nullptr;
  for (const auto& s : seats) {
    if (!s.account || s.state == "left") continue;
    auto account = LoadAccount(db, *s.account);
    if (!account) continue;
    const bool own = *s.account == recipient;
    std::optional<RoleRow> role;
    // A role reaches its own player and the gods, and nobody else.
    if ((own || god) && s.role_id) role = LoadRole(db, *s.role_id);
    json entry = {{"connection", std::to_string(*s.account)},
                  {"id", *s.account},
                  {"name", account->name ? json(*account->name) : json(nullptr)},
                  {"avatar", AvatarUrl(ctx_, *account)},
                  {"order", s.seat},
                  {"state", s.state},
                  {"is_owner", lobby.owner_id == *s.account},
                  {"is_moderator", lobby.IsModerator(*s.account)},
                  {"is_god", false},
                  {"side_showed", false},
                  {"role_showed", false},
                  {"selected_side", nullptr},
                  {"icon", ctx_.Url(role ? role->icon : kUnknownRoleIcon)},
                  {"side", role ? json(SideWord(role->side)) : json(nullptr)},
                  {"role", role ? json(role->id) : json(nullptr)},
                  {"role_name", role ? json(role->name) : json(nullptr)}};
    if (own && role) {
      own_role_id = role->id;
      own_role_name = role->name;
      own_side = SideWord(role->side);
    }
    players.push_back(std::move(entry));
  }
  json gods = json::array();
  for (auto g : {lobby.god1, lobby.god2}) {
    if (!g) continue;
    auto account = LoadAccount(db, *g);
    if (!account) continue;
    gods.push_back({{"connection", std::to_string(*g)},
                    {"id", *g},
                    {"name", account->name ? json(*account->name) : json(nullptr)},
                    {"avatar", AvatarUrl(ctx_, *account)},
                    {"is_god", true},
                    {"is_owner", lobby.owner_id == *g},
                    {"is_moderator", false},
                    {"state", "watching"}});
  }
  json data = {{"players", players},
               {"gods", gods},
               {"channel", lobby.channel},
               {"connection", std::to_string(recipient)},
               {"current_state", lobby.state},
               {"maximum_players", lobby.seats},
               {"minimum_players", lobby.seats},
               {"owner", Opt(lobby.owner_id)},
               {"god1", Opt(lobby.god1)},
               {"god2", Opt(lobby.god2)},
               {"moderator1", Opt(lobby.moderator1)},
               {"moderator2", Opt(lobby.moderator2)},
               {"is_god", god ? 1 : 0},
               {"is_moderator", lobby.IsModerator(recipient) ? 1 : 0},
               {"role_id", own_role_id},
               {"role_name", own_role_name},
               {"side", own_side},
               {"game_id", lobby.scenario_id},
               {"name", lobby.name}};
  for (int k = 0; k < 5; ++k)
    data["card" + std::to_string(k)] = lobby.cards[k] ? json(*lobby.cards[k]) : json(nullptr);
  return data;
}

void Rooms::AddEvent(const LobbyRow& lobby, int64_t recipient, const std::string& event, const json& data,
                     Batch* batch) {
  json message = {{"status", true}, {"data", data}};
  batch->push_back({realtime::topics::ServerToClient(lobby.channel, std::to_string(recipient), event), message.dump()});
}

void Rooms::AddRoster(const LobbyRow& lobby, Batch* batch) {
  auto seats = LoadSeats(lobby.id);
  RosterCache cache;
  for (int64_t member : Members(lobby, seats))
    AddEvent(lobby, member, "connected", RosterFor(lobby, seats, member, &cache), batch);
}

void Rooms::AddActivity(const LobbyRow& lobby, const std::vector<int64_t>& recipients, json data, Batch* batch) {
  for (int64_t member : recipients) AddEvent(lobby, member, "activities", data, batch);
}

void Rooms::Flush(Batch* batch) {
  // Still under the database lock: events leave in the order the rooms changed.
  ctx_.events->Push(std::move(*batch));
  batch->clear();
}

// ---- changes ----

void Rooms::RemoveFromWaiting(const LobbyRow& lobby_in, int64_t account, Batch* batch) {
  Database& db = *ctx_.db;
  LobbyRow lobby = *LoadLobby(lobby_in.id);
  auto seats = LoadSeats(lobby.id);
  auto before = Members(lobby, seats);
  bool changed = false;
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
    // Seats close up so that the seated players stay seats 0..n-1 in join order; each keeps its
    // role, and the leaver's role waits in the first free seat for the next player.
    std::vector<SeatRow> occupied, free;
    std::optional<int64_t> freed_role = it->role_id;
    for (const auto& s : seats) {
      if (s.account == account) continue;
      (s.account ? occupied : free).push_back(s);
    }
    std::vector<SeatRow> order = occupied;
    SeatRow released;
    released.role_id = freed_role;
    order.push_back(released);
    for (auto& f : free) order.push_back(f);
    Statement(db, "DELETE FROM seats WHERE lobby_id = ?").Bind(1, lobby.id).Run();
    for (size_t i = 0; i < order.size(); ++i) {
      const auto& s = order[i];
      Statement(db,
                "INSERT INTO seats (lobby_id, seat, account_id, role_id, state, ready, started, joined_at) "
                "VALUES (?, ?, ?, ?, 'in_game', ?, ?, ?)")
          .Bind(1, lobby.id)
          .Bind(2, static_cast<int64_t>(i))
          .Bind(3, s.account)
          .Bind(4, s.role_id)
          .Bind(5, s.account && s.ready ? 1 : 0)
          .Bind(6, s.account && s.started ? 1 : 0)
          .Bind(7, s.account ? s.joined_at : std::nullopt)
          .Run();
    }
    changed = true;
  }
  if (!changed) return;
  LobbyRow now = *LoadLobby(lobby.id);
  if (lobby.friendly) {
    std::vector<int64_t> others;
    for (auto m : before)
      if (m != account) others.push_back(m);
    AddActivity(now, others, {{"state", "Deleted"}, {"connection", std::to_string(account)}}, batch);
  }
  AddRoster(now, batch);
}

void Rooms::Close(const LobbyRow& lobby, Batch* batch) {
  auto seats = LoadSeats(lobby.id);
  auto members = Members(lobby, seats);
  Statement(*ctx_.db, "UPDATE lobbies SET state = 'closed', closed_at = ? WHERE id = ?")
      .Bind(1, NowIso())
      .Bind(2, lobby.id)
      .Run();
  AddActivity(lobby, members, {{"state", "LobbyClosed"}}, batch);
}

void Rooms::BeginGame(LobbyRow lobby, Batch* batch) {
  Database& db = *ctx_.db;
  if (lobby.friendly) {
    // Friendly roles are dealt when the owner starts, from the scenario as it stands.
    auto roles = LoadScenarioRoles(db, lobby.scenario_id);
    std::vector<int64_t> ids;
    for (const auto& r : roles) ids.push_back(r.id);
    Shuffle(&ids);
    auto seats = LoadSeats(lobby.id);
    for (size_t i = 0; i < seats.size() && i < ids.size(); ++i)
      Statement(db, "UPDATE seats SET role_id = ? WHERE lobby_id = ? AND seat = ?")
          .Bind(1, ids[i])
          .Bind(2, lobby.id)
          .Bind(3, seats[i].seat)
          .Run();
  }
  Statement(db, "UPDATE lobbies SET state = 'playing', started_at = ? WHERE id = ?")
      .Bind(1, NowIso())
      .Bind(2, lobby.id)
      .Run();
  lobby = *LoadLobby(lobby.id);
  // The roster first (it carries each player's own role), then the start itself.
  AddRoster(lobby, batch);
  AddActivity(lobby, Members(lobby, LoadSeats(lobby.id)), {{"state", "Start"}}, batch);
}

void Rooms::LeaveOtherWaiting(int64_t account, int64_t keep_lobby, Batch* batch) {
  for (const auto& m : Memberships(account))
    if (m.lobby.id != keep_lobby && m.lobby.state == "created") RemoveFromWaiting(m.lobby, account, batch);
}

// ---- endpoints ----

Reply Rooms::HasOpen(const Call& call) {
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  json games = json::array();
  std::set<int64_t> listed;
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
  for (const auto& m : Memberships(call.account_id)) add(m.lobby);
  Statement st(db, std::string("SELECT ") + kLobbyColumns +
                       " FROM lobbies WHERE friendly = 1 AND state = 'created' AND owner_id = ? ORDER BY id");
  st.Bind(1, call.account_id);
  while (st.Step()) add(ReadLobby(st));
  if (games.empty()) return Ok({{"response", "none"}});
  return Ok({{"games", games}});
}

Reply Rooms::CloseOpen(const Call& call) {
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  Transaction tx(db);
  Batch batch;
  bool abandoned = false;
  for (const auto& m : Memberships(call.account_id)) {
    if (m.lobby.state == "playing") {
      if (m.seat)
        Statement(db, "UPDATE seats SET state = 'left' WHERE lobby_id = ? AND seat = ?")
            .Bind(1, m.lobby.id)
            .Bind(2, *m.seat)
            .Run();
      abandoned = true;
    } else {
      RemoveFromWaiting(m.lobby, call.account_id, &batch);
    }
  }
  Statement owned(db, std::string("SELECT ") + kLobbyColumns +
                          " FROM lobbies WHERE friendly = 1 AND state = 'created' AND owner_id = ?");
  owned.Bind(1, call.account_id);
  std::vector<LobbyRow> to_close;
  while (owned.Step()) to_close.push_back(ReadLobby(owned));
  for (const auto& l : to_close) Close(l, &batch);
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

Reply Rooms::ListFriendly(const Call&) {
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  // Waiting lobbies take players; running ones take up to two game masters.
  Statement st(db, std::string("SELECT ") + kLobbyColumns +
                       " FROM lobbies WHERE friendly = 1 AND state IN ('created', 'playing') "
                       "ORDER BY state = 'playing', id DESC LIMIT 100");
  std::vector<LobbyRow> lobbies;
  while (st.Step()) lobbies.push_back(ReadLobby(st));
  json games = json::array();
  for (const auto& l : lobbies) {
    int count = 0;
    for (const auto& s : LoadSeats(l.id)) count += s.account ? 1 : 0;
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
  if (static_cast<int>(LoadScenarioRoles(db, scenario->id).size()) != scenario->players)
    return Fail(texts::kScenarioIncomplete, "incomplete");
  for (const auto& m : Memberships(call.account_id))
    if (m.lobby.state == "playing") return Fail(texts::kUnfinishedGame, "unfinished");
  {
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
  for (int k = 0; k < 5; ++k) insert.Bind(7 + k, scenario->cards[k]);
  insert.Bind(12, NowIso()).Run();
  int64_t id = db.LastInsertId();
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
  std::optional<std::string> hash;
  {
    auto lock = ctx_.db->Lock();
    auto lobby = LoadLobby(*id);
    if (!lobby || !lobby->friendly || lobby->state == "closed") return Fail(texts::kLobbyNotFound, "lobby");
    bool member = lobby->owner_id == call.account_id;
    for (const auto& m : Memberships(call.account_id)) member = member || m.lobby.id == lobby->id;
    if (member || !lobby->password_hash) return Ok({{"response", texts::kPasswordOk}});
    hash = lobby->password_hash;
  }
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
  for (const auto& m : Memberships(call.account_id)) {
    if (!m.lobby.friendly && m.lobby.kind_id == *kind_id && m.seat) {
      // Back into the room the player already holds a seat in.
      tx.Commit();
      return Ok(RosterFor(m.lobby, LoadSeats(m.lobby.id), call.account_id));
    }
    if (m.lobby.state == "playing") return Refuse(texts::kUnfinishedGame, 409, "unfinished");
  }
  LeaveOtherWaiting(call.account_id, 0, &batch);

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
    // Ranked roles are dealt when the room opens: each seat's role reaches its player on joining.
    std::vector<int64_t> roles;
    for (const auto& r : LoadScenarioRoles(db, scenario_id)) roles.push_back(r.id);
    Shuffle(&roles);
    for (int i = 0; i < seats; ++i)
      Statement(db, "INSERT INTO seats (lobby_id, seat, role_id) VALUES (?, ?, ?)")
          .Bind(1, *lobby_id)
          .Bind(2, i)
          .Bind(3, i < static_cast<int>(roles.size()) ? std::optional<int64_t>(roles[i]) : std::nullopt)
          .Run();
  }
  auto seat = FreeSeat(*lobby_id);
  if (!seat) return Refuse(texts::kLobbyFull, 409, "full");
  Statement(db, "UPDATE seats SET account_id = ?, joined_at = ?, ready = 0, started = 0 WHERE lobby_id = ? AND seat = ?")
      .Bind(1, call.account_id)
      .Bind(2, NowIso())
      .Bind(3, *lobby_id)
      .Bind(4, *seat)
      .Run();
  LobbyRow lobby = *LoadLobby(*lobby_id);
  AddRoster(lobby, &batch);
  tx.Commit();
  Flush(&batch);
  return Ok(RosterFor(lobby, LoadSeats(lobby.id), call.account_id));
}

Reply Rooms::JoinFriendly(const Call& call) {
  // The client shows the body's message of a failed join, so refusals are non-2xx with a body.
  auto id = validate::Id(call.Segment(0));
  if (!id) return Refuse(texts::kBadRequest, 400, "lobby");
  std::string password = call.Field("password").value_or("");
  if (password.size() > 256) return Refuse(texts::kWrongPassword, 403, "password");
  std::optional<std::string> hash;
  {
    auto lock = ctx_.db->Lock();
    auto lobby = LoadLobby(*id);
    if (!lobby || !lobby->friendly || lobby->state == "closed") return Refuse(texts::kLobbyNotFound, 404, "lobby");
    hash = lobby->password_hash;
    if (lobby->owner_id == call.account_id) hash.reset();
    for (const auto& m : Memberships(call.account_id))
      if (m.lobby.id == *id) hash.reset();
  }
  if (hash && !crypto::VerifyPassword(password, *hash)) return Refuse(texts::kWrongPassword, 403, "password");

  Database& db = *ctx_.db;
  auto lock = db.Lock();
  Transaction tx(db);
  auto lobby = LoadLobby(*id);
  if (!lobby || lobby->state == "closed") return Refuse(texts::kLobbyNotFound, 404, "lobby");
  auto account = LoadAccount(db, call.account_id);
  if (!account || !account->completed()) return Refuse(texts::kProfileIncomplete, 403, "profile");
  Batch batch;
  for (const auto& m : Memberships(call.account_id)) {
    if (m.lobby.id == lobby->id) {
      tx.Commit();
      return Ok(RosterFor(*lobby, LoadSeats(lobby->id), call.account_id));
    }
    if (m.lobby.state == "playing") {
      Reply back = Fail(texts::kUnfinishedGame, "unfinished");
      back.body["data"] = {{"response", "back"}};
      return back;
    }
  }
  if (account->coins < kEntryCoins) return Refuse(texts::kNotEnoughCoins, 403, "coins");
  LeaveOtherWaiting(call.account_id, lobby->id, &batch);
  std::optional<int> seat = lobby->state == "created" ? FreeSeat(lobby->id) : std::nullopt;
  if (seat) {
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
  LobbyRow now = *LoadLobby(lobby->id);
  AddRoster(now, &batch);
  tx.Commit();
  Flush(&batch);
  return Ok(RosterFor(now, LoadSeats(now.id), call.account_id));
}

Reply Rooms::CheckMe(const Call& call) {
  if (!validate::Channel(call.Segment(0))) return Fail(texts::kBadRequest, "channel");
  auto lock = ctx_.db->Lock();
  auto lobby = LoadLobbyByChannel(call.Segment(0));
  bool member = false;
  if (lobby && lobby->state != "closed")
    for (const auto& m : Memberships(call.account_id)) member = member || m.lobby.id == lobby->id;
  return Ok({{"response", member ? "yes" : "no"}});
}

Reply Rooms::Leave(const Call& call) {
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  Transaction tx(db);
  Batch batch;
  // A running game is left through the game (or abandoned from the home screen), not here.
  for (const auto& m : Memberships(call.account_id))
    if (m.lobby.state == "created") RemoveFromWaiting(m.lobby, call.account_id, &batch);
  tx.Commit();
  Flush(&batch);
  return Ok({{"response", "left"}});
}

Reply Rooms::List(const Call& call) {
  if (!validate::Channel(call.Segment(0))) return Fail(texts::kBadRequest, "channel");
  auto lock = ctx_.db->Lock();
  auto lobby = LoadLobbyByChannel(call.Segment(0));
  if (!lobby || lobby->state == "closed") return Fail(texts::kLobbyNotFound, "lobby");
  for (const auto& m : Memberships(call.account_id))
    if (m.lobby.id == lobby->id) return Ok(RosterFor(*lobby, LoadSeats(lobby->id), call.account_id));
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
  auto lobby = LoadLobby(*id);
  if (!lobby || !lobby->friendly || lobby->state == "closed") return Fail(texts::kLobbyNotFound, "lobby");
  if (lobby->state != "created") return Fail(texts::kLobbyStarted, "started");
  Statement st(db, "SELECT seat, ready FROM seats WHERE lobby_id = ? AND account_id = ?");
  st.Bind(1, lobby->id).Bind(2, call.account_id);
  if (!st.Step()) return Fail(texts::kNotInRoom, "member");
  int seat = static_cast<int>(st.Int(0));
  bool ready = st.Int(1) == 0;
  Statement(db, "UPDATE seats SET ready = ? WHERE lobby_id = ? AND seat = ?")
      .Bind(1, ready ? 1 : 0)
      .Bind(2, lobby->id)
      .Bind(3, seat)
      .Run();
  Batch batch;
  AddActivity(*lobby, Members(*lobby, LoadSeats(lobby->id)),
              {{"state", ready ? "Ready" : "NotReady"}, {"connection", std::to_string(call.account_id)}}, &batch);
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
  auto lobby = LoadLobby(*id);
  if (!lobby || !lobby->friendly || lobby->state == "closed") return Fail(texts::kLobbyNotFound, "lobby");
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
  auto lobby = LoadLobbyByChannel(call.Segment(0));
  if (!lobby || lobby->state == "closed") return Fail(texts::kLobbyNotFound, "lobby");
  std::optional<Membership> me;
  for (auto& m : Memberships(call.account_id))
    if (m.lobby.id == lobby->id) me = m;
  if (!me) return Fail(texts::kNotInRoom, "member");
  if (lobby->state == "playing") return Ok({{"response", "ok"}});
  auto seats = LoadSeats(lobby->id);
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
    seats = LoadSeats(lobby->id);
    bool all = full && std::all_of(seats.begin(), seats.end(), [](const SeatRow& s) { return s.started; });
    if (all) BeginGame(*lobby, &batch);
  }
  tx.Commit();
  Flush(&batch);
  return Ok({{"response", "ok"}});
}

Reply Rooms::Action(const Call& call) {
  // channel / action / own seat / target [/ role]
  if (!validate::Channel(call.Segment(0))) return Fail(texts::kBadRequest, "channel");
  const std::string& act = call.Segment(1);
  if (!validate::Token(act, 40)) return Fail(texts::kBadRequest, "action");
  if (!validate::SmallNumber(call.Segment(2), 99)) return Fail(texts::kBadRequest, "player");
  const std::string& target = call.Segment(3);
  if (!validate::Token(target, 20)) return Fail(texts::kBadRequest, "target");
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  auto lobby = LoadLobbyByChannel(call.Segment(0));
  if (!lobby || lobby->state == "closed") return Fail(texts::kLobbyNotFound, "lobby");
  bool member = false;
  for (const auto& m : Memberships(call.account_id)) member = member || m.lobby.id == lobby->id;
  if (!member) return Fail(texts::kNotInRoom, "member");
  if (lobby->state != "created" || !lobby->friendly || (act != "changeadmin" && act != "exile"))
    return Fail(texts::kGameNotStarted, "not_started");

  const bool owner = lobby->owner_id == call.account_id;
  const bool moderator = lobby->IsModerator(call.account_id);
  auto seats = LoadSeats(lobby->id);
  std::optional<int64_t> target_account;
  if (auto id = validate::Id(target); id && *id > 100000) {
    target_account = *id;
  } else if (auto seat = validate::SmallNumber(target, 99); seat && *seat < static_cast<int>(seats.size())) {
    target_account = seats[*seat].account;
  }
  auto members = Members(*lobby, seats);
  if (!target_account || std::find(members.begin(), members.end(), *target_account) == members.end())
    return Fail(texts::kPlayerNotFound, "target");
  if (lobby->owner_id == *target_account) return Fail(texts::kCannotTargetOwner, "target");
  Transaction tx(db);
  Batch batch;
  if (act == "changeadmin") {
    if (!owner) return Fail(texts::kNotOwner, "owner");
    const char* column = nullptr;
    const char* state = "MakeAdmin";
    if (lobby->moderator1 == *target_account) {
      column = "moderator1";
      state = "RemoveAdmin";
    } else if (lobby->moderator2 == *target_account) {
      column = "moderator2";
      state = "RemoveAdmin";
    } else if (!lobby->moderator1) {
      column = "moderator1";
    } else if (!lobby->moderator2) {
      column = "moderator2";
    } else {
      return Fail(texts::kModeratorsFull, "moderators");
    }
    bool add = std::string(state) == "MakeAdmin";
    Statement(db, std::string("UPDATE lobbies SET ") + column + " = ? WHERE id = ?")
        .Bind(1, add ? std::optional<int64_t>(*target_account) : std::nullopt)
        .Bind(2, lobby->id)
        .Run();
    LobbyRow now = *LoadLobby(lobby->id);
    AddActivity(now, members, {{"state", state}, {"connection", std::to_string(*target_account)}}, &batch);
    AddRoster(now, &batch);
  } else {
    if (!owner && !moderator) return Fail(texts::kNotOwner, "owner");
    AddActivity(*lobby, {*target_account}, {{"state", "Back"}, {"connection", std::to_string(*target_account)}},
                &batch);
    RemoveFromWaiting(*lobby, *target_account, &batch);
  }
  tx.Commit();
  Flush(&batch);
  return Ok({{"response", act}});
}

Reply Rooms::GameRequest(const Call& call) {
  if (!validate::Channel(call.Segment(0))) return Fail(texts::kBadRequest, "channel");
  for (size_t i = 1; i < call.segments.size(); ++i)
    if (!call.segments[i].empty() && !validate::CleanText(call.segments[i])) return Fail(texts::kBadRequest, "segment");
  auto lock = ctx_.db->Lock();
  auto lobby = LoadLobbyByChannel(call.Segment(0));
  if (!lobby || lobby->state == "closed") return Fail(texts::kLobbyNotFound, "lobby");
  bool member = false;
  for (const auto& m : Memberships(call.account_id)) member = member || m.lobby.id == lobby->id;
  if (!member) return Fail(texts::kNotInRoom, "member");
  return Fail(texts::kGameNotStarted, "not_started");
}

void Rooms::OnPresence(const std::string& topic, const std::string& payload) {
  auto parsed = realtime::topics::Parse(topic);
  if (!parsed || parsed->origin != realtime::topics::Origin::Presence) return;
  auto record = realtime::presence::Decode(payload);
  if (!record) return;
  auto account = validate::Id(parsed->client);
  if (!account || !validate::Channel(parsed->room)) return;
  {
    std::lock_guard<std::mutex> lock(presence_mutex_);
    auto& present = present_[parsed->room];
    if (record->action != realtime::presence::Action::Leave) {
      present.insert(parsed->client);
      return;
    }
    // Only a member seen entering can drop.
    if (!present.erase(parsed->client)) return;
  }
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  auto lobby = LoadLobbyByChannel(parsed->room);
  if (!lobby) return;
  std::optional<Membership> me;
  for (auto& m : Memberships(*account))
    if (m.lobby.id == lobby->id) me = m;
  if (!me) return;
  Batch batch;
  if (lobby->state == "created") {
    // A waiting room does not keep a seat for a player whose connection dropped.
    Transaction tx(db);
    RemoveFromWaiting(*lobby, *account, &batch);
    tx.Commit();
  } else if (lobby->state == "playing" && me->seat) {
    auto seats = LoadSeats(lobby->id);
    auto dropped = LoadAccount(db, *account);
    json player = {{"connection", std::to_string(*account)},
                   {"name", dropped && dropped->name ? json(*dropped->name) : json(nullptr)},
                   {"order", *me->seat}};
    for (int64_t member : Members(*lobby, seats))
      if (member != *account)
        AddEvent(*lobby, member, "disconnected",
                 {{"players", json::array({player})}, {"response", std::to_string(*me->seat)}}, &batch);
  }
  Flush(&batch);
}

void Rooms::CloseInterruptedGames() {
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  Statement st(db, std::string("SELECT ") + kLobbyColumns + " FROM lobbies WHERE state = 'playing'");
  std::vector<LobbyRow> running;
  while (st.Step()) running.push_back(ReadLobby(st));
  if (running.empty()) return;
  Transaction tx(db);
  Batch batch;
  for (const auto& l : running) Close(l, &batch);
  tx.Commit();
  Flush(&batch);
  LogInfo("closed " + std::to_string(running.size()) + " interrupted game(s)");
}

}  // namespace server
