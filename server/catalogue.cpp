/*
 * Answers the requests that list, show and edit scenarios and their roles. A handler locks the
 * shared database, resolves the scenario named in the first path segment, and holds the lock until
 * its answer is built; the helpers take no lock themselves and rely on that. Three helpers decide
 * access: one for looking, one for changing, and one without an ownership test for what a room's
 * players may see. Rows then become JSON through shared builders, so the same scenario looks alike
 * in each answer.
 */
#include "server/catalogue.h"

#include <algorithm>
#include <set>

#include "server/models.h"
#include "server/seed.h"
#include "server/texts.h"
#include "server/timefmt.h"
#include "server/validate.h"

namespace server {

namespace {
constexpr int kMinScenarioPlayers = 3;
constexpr int kMaxScenarioPlayers = 20;

json CardsJson(const ScenarioRow& s, json out) {
  // Writes five keys, card0 to card4, whatever is filled; an empty slot becomes null instead of
  // being left out.
  for (int k = 0; k < 5; ++k) out["card" + std::to_string(k)] = s.cards[k] ? json(*s.cards[k]) : json(nullptr);
  return out;
}

// Both id and game_id carry the scenario's own id, and minimum is its exact player count. The role
// list costs an extra query, so the overview list asks for it to be left out.
json ScenarioJson(const Context& ctx, Database& db, const ScenarioRow& s, bool with_roles) {
  json out = {{"id", s.id},
              {"game_id", s.id},
              {"name", s.name},
              {"icon", ctx.Url(ScenarioIcon(s))},
              {"by_admin", s.by_admin},
              {"owner_id", s.owner_id ? json(*s.owner_id) : json(nullptr)},
              {"minimum", s.players},
              {"is_friendly", false}};
  out = CardsJson(s, std::move(out));
  if (with_roles) {
    json roles = json::array();
    for (const auto& r : LoadScenarioRoles(db, s.id)) roles.push_back(RoleJson(ctx, db, r, false));
    out["roles"] = std::move(roles);
  }
  return out;
}

// A scenario the caller may open in the editor: the administrators' or the caller's own.
std::optional<ScenarioRow> Visible(Database& db, const std::string& segment, int64_t account) {
  // A malformed id, a missing row, a deleted row and another player's scenario all end as nullopt,
  // so the caller cannot tell them apart.
  auto id = validate::Id(segment);
  if (!id) return std::nullopt;
  auto s = LoadScenario(db, *id);
  if (!s || s->deleted) return std::nullopt;
  // A scenario with no owner compares unequal to every account, so unless it is the
  // administrators' it stays hidden.
  if (!s->by_admin && s->owner_id != account) return std::nullopt;
  return s;
}

// Any scenario, for what every player of a room may know of it (its role list).
std::optional<ScenarioRow> Existing(Database& db, const std::string& segment) {
  auto id = validate::Id(segment);
  if (!id) return std::nullopt;
  // Deleted rows are returned too, because a lobby or past game may still refer to them.
  return LoadScenario(db, *id);
}

// A scenario the caller may change.
Reply Editable(Database& db, const std::string& segment, int64_t account, std::optional<ScenarioRow>* out) {
  // Fills out only on success; callers test the reply's status before they dereference it.
  auto id = validate::Id(segment);
  if (!id) return Fail(texts::kBadRequest, "scenario");
  auto s = LoadScenario(db, *id);
  // Another player's scenario gets the same answer as a missing one, so its existence is not
  // disclosed.
  if (!s || s->deleted || (!s->by_admin && s->owner_id != account)) return Fail(texts::kScenarioNotFound, "scenario");
  // What gets this far is the administrators' or the caller's own, so the read-only answer
  // concerns scenarios the caller can already see.
  if (s->by_admin || s->owner_id != account) return Fail(texts::kScenarioReadOnly, "read_only");
  *out = s;
  return Ok();
}

// Sorts roles by side: 1 goes to whites, 2 to darks, and every other value to independents. A role
// that occurs twice in the input is listed twice.
json SideLists(const Context& ctx, Database& db, const std::vector<RoleRow>& roles) {
  json whites = json::array(), darks = json::array(), independents = json::array();
  for (const auto& r : roles) {
    json role = RoleJson(ctx, db, r, false);
    (r.side == 1 ? whites : r.side == 2 ? darks : independents).push_back(std::move(role));
  }
  return {{"whites", whites}, {"darks", darks}, {"independents", independents}};
}

// The length comes from CodePoints and not from size(), and both ends of 2 to 40 are accepted.
bool ValidScenarioName(const std::string& name) {
  size_t n = validate::CodePoints(name);
  return validate::CleanText(name) && n >= 2 && n <= 40;
}
}  // namespace

Reply Catalogue::Games(const Call&) {
  // Here id is the game kind and game_id its scenario, so the two may differ, unlike in
  // ScenarioJson. The maximum number of players goes out as count.
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  Statement st(db,
               "SELECT id, name, scenario_id, minimum_players, maximum_players, icon FROM game_kinds ORDER BY position");
  json games = json::array();
  while (st.Step())
    games.push_back({{"id", st.Int(0)},
                     {"name", st.Text(1)},
                     {"game_id", st.Int(2)},
                     {"minimum", st.Int(3)},
                     {"count", st.Int(4)},
                     {"icon", ctx_.Url(st.Text(5))},
                     {"is_friendly", false},
                     {"by_admin", true}});
  return Ok({{"games", games}});
}

Reply Catalogue::Scenarios(const Call& call) {
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  // The administrators' scenarios come first, then the caller's own, each group in id order. The
  // query yields only ids; LoadScenario fetches each full row.
  Statement st(db,
               "SELECT id FROM scenarios WHERE deleted = 0 AND (by_admin = 1 OR owner_id = ?) "
               "ORDER BY by_admin DESC, id");
  st.Bind(1, call.account_id);
  json games = json::array();
  while (st.Step())
    if (auto s = LoadScenario(db, st.Int(0))) games.push_back(ScenarioJson(ctx_, db, *s, false));
  return Ok({{"games", games}});
}

Reply Catalogue::CreateScenario(const Call& call) {
  std::string name = validate::Trim(call.Field("game").value_or(""));
  if (!ValidScenarioName(name)) return Fail(texts::kScenarioNameInvalid, "name");
  // A missing field becomes empty text. Whatever number is parsed must still lie within 3 to 20,
  // so 2 and 21 are both refused.
  auto players = validate::SmallNumber(validate::AsciiDigits(validate::Trim(call.Field("players").value_or(""))), 99);
  if (!players || *players < kMinScenarioPlayers || *players > kMaxScenarioPlayers)
    return Fail(texts::kScenarioPlayersInvalid, "players");
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  // The name check and the insert stay under one lock and one transaction; splitting them would
  // let a second request take the same name in between.
  Transaction tx(db);
  {
    // Lobbies are created by scenario name, so names the player can see must not repeat.
    Statement st(db, "SELECT 1 FROM scenarios WHERE deleted = 0 AND name = ? AND (by_admin = 1 OR owner_id = ?)");
    // Only names this caller can see count: a deleted scenario's name can be used again, and two
    // players may each own one with the same name.
    st.Bind(1, name).Bind(2, call.account_id);
    if (st.Step()) return Fail(texts::kScenarioExists, "exists");
  }
  Statement(db, "INSERT INTO scenarios (name, owner_id, by_admin, players, created_at) VALUES (?, ?, 0, ?, ?)")
      .Bind(1, name)
      .Bind(2, call.account_id)
      .Bind(3, *players)
      .Bind(4, NowIso())
      .Run();
  // Must be read before anything else is inserted on this connection, or it would give another
  // row's id.
  int64_t id = db.LastInsertId();
  tx.Commit();
  // Reads the new row back so that the answer shows what was stored, including columns the insert
  // did not name.
  auto s = LoadScenario(db, id);
  return Ok({{"game", ScenarioJson(ctx_, db, *s, true)}, {"response", "created"}});
}

Reply Catalogue::Scenario(const Call& call) {
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  // Checked apart from Visible, which returns nullopt for a malformed id as well; this keeps a bad
  // request distinct from a scenario that is not found.
  if (!validate::Id(call.Segment(0))) return Fail(texts::kBadRequest, "scenario");
  auto s = Visible(db, call.Segment(0), call.account_id);
  if (!s) return Fail(texts::kScenarioNotFound, "scenario");
  return Ok({{"game", ScenarioJson(ctx_, db, *s, true)}});
}

Reply Catalogue::DeleteScenario(const Call& call) {
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  std::optional<ScenarioRow> s;
  // A refusal from Editable is passed on unchanged, and only a true status means that s is filled.
  // Once the row is marked, Visible and Editable stop finding it while Existing still does.
  if (Reply r = Editable(db, call.Segment(0), call.account_id, &s); !r.body["status"].get<bool>()) return r;
  // Kept as a row: past games and open lobbies still name it.
  Statement(db, "UPDATE scenarios SET deleted = 1 WHERE id = ?").Bind(1, s->id).Run();
  return Ok({{"response", "deleted"}});
}

// Adds the card if the scenario lacks it and removes it otherwise, so sending the same request
// twice restores the set of cards, though perhaps in another order.
Reply Catalogue::ToggleCard(const Call& call) {
  std::string card = validate::Trim(call.Field("name").value_or(""));
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  std::optional<ScenarioRow> s;
  if (Reply r = Editable(db, call.Segment(0), call.account_id, &s); !r.body["status"].get<bool>()) return r;
  const auto& names = LastCardNames();
  // After trimming, the name must match an entry of LastCardNames exactly; unknown cards never
  // reach the table.
  if (std::find(names.begin(), names.end(), card) == names.end()) return Fail(texts::kCardInvalid, "card");
  std::vector<std::string> cards;
  bool present = false;
  // Collects the other cards without gaps. With A, empty, C stored, toggling A leaves just C,
  // which then moves to card0.
  for (const auto& c : s->cards) {
    if (!c) continue;
    if (*c == card)
      present = true;
    else
      cards.push_back(*c);
  }
  std::string response = "Removed";
  if (!present) {
    // Only adding can hit the limit of five; removing from a full set has already taken the other
    // path.
    if (cards.size() >= 5) {
      Reply full = Fail(texts::kCardInvalid, "full");
      full.body["data"] = {{"response", "Full"}};
      return full;
    }
    cards.push_back(card);
    response = "Added";
  }
  Statement st(db, "UPDATE scenarios SET card0 = ?, card1 = ?, card2 = ?, card3 = ?, card4 = ? WHERE id = ?");
  // Rewrites all five slots, with null past the end of the list, so a removed card leaves no stale
  // copy. Parameters count from 1, so slot k binds at k + 1 and the id at 6.
  for (int k = 0; k < 5; ++k)
    st.Bind(k + 1, k < static_cast<int>(cards.size()) ? std::optional<std::string>(cards[k]) : std::nullopt);
  st.Bind(6, s->id).Run();
  return Ok({{"response", response}});
}

Reply Catalogue::GameDetails(const Call& call) {
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  if (!validate::Id(call.Segment(0))) return Fail(texts::kBadRequest, "scenario");
  // Uses Existing, not Visible, so a player can read the scenario of a room whose owner is someone
  // else, even after its deletion.
  auto s = Existing(db, call.Segment(0));
  if (!s) return Fail(texts::kScenarioNotFound, "scenario");
  return Ok({{"game", ScenarioJson(ctx_, db, *s, true)}});
}

Reply Catalogue::Roles(const Call&) {
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  std::vector<RoleRow> active;
  // Only roles with status 1 are offered, the same test AddRole applies before it accepts one.
  for (auto& r : LoadAllRoles(db))
    if (r.status == 1) active.push_back(r);
  return Ok(SideLists(ctx_, db, active));
}

Reply Catalogue::UniqueRoles(const Call&) {
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  json roles = json::array();
  // Unlike Roles, this keeps roles of any status and returns one flat list without grouping by
  // side.
  for (const auto& r : LoadAllRoles(db)) roles.push_back(RoleJson(ctx_, db, r, false));
  return Ok({{"roles", roles}});
}

Reply Catalogue::AddRole(const Call& call) {
  std::string name = call.Field("name").value_or("");
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  std::optional<ScenarioRow> s;
  if (Reply r = Editable(db, call.Segment(0), call.account_id, &s); !r.body["status"].get<bool>()) return r;
  auto role = LoadRoleByName(db, name);
  if (!role) return Fail(texts::kRoleNotFound, "role");
  if (role->status != 1) return Fail(texts::kRoleInactive, "role");
  // The role count is read inside the transaction that inserts, so the limit is tested against the
  // rows the new one joins. The early returns below have written nothing.
  Transaction tx(db);
  auto roles = LoadScenarioRoles(db, s->id);
  // A scenario holds at most one role per player: with 10 players, the eleventh is refused. This
  // comes before the repeat test, so a full scenario answers "full" even for a role it already
  // has.
  if (static_cast<int>(roles.size()) >= s->players) return Fail(texts::kScenarioRolesFull, "full");
  // Each copy of a role is its own scenario_roles row, so a repeatable role simply skips this
  // search.
  if (!role->repeatable)
    for (const auto& r : roles)
      if (r.id == role->id) return Fail(texts::kRoleOnce, "once");
  Statement(db, "INSERT INTO scenario_roles (scenario_id, role_id) VALUES (?, ?)").Bind(1, s->id).Bind(2, role->id).Run();
  tx.Commit();
  return Ok({{"response", "Added"}});
}

Reply Catalogue::RemoveRole(const Call& call) {
  std::string name = call.Field("name").value_or("");
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  std::optional<ScenarioRow> s;
  if (Reply r = Editable(db, call.Segment(0), call.account_id, &s); !r.body["status"].get<bool>()) return r;
  // The role's status is not tested here, so a role that was deactivated later can still be taken
  // out.
  auto role = LoadRoleByName(db, name);
  if (!role) return Fail(texts::kRoleNotFound, "role");
  // Removes a single copy, the one added last: if rows 7 and 9 hold the role, 9 goes. Without a
  // copy MAX gives NULL, which matches no row, and the change count stays 0.
  Statement st(db,
               "DELETE FROM scenario_roles WHERE id = (SELECT MAX(id) FROM scenario_roles WHERE scenario_id = ? AND "
               "role_id = ?)");
  st.Bind(1, s->id).Bind(2, role->id).Run();
  if (db.Changes() == 0) return Fail(texts::kRoleNotInScenario, "absent");
  return Ok({{"response", "Removed"}});
}

Reply Catalogue::RoleDetails(const Call& call) {
  auto id = validate::Id(call.Segment(0));
  if (!id) return Fail(texts::kBadRequest, "role");
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  auto role = LoadRole(db, *id);
  if (!role) return Fail(texts::kRoleNotFound, "role");
  // The only caller that passes true to RoleJson; the lists pass false.
  return Ok({{"role", RoleJson(ctx_, db, *role, true)}});
}

Reply Catalogue::ScenarioRoles(const Call& call) {
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  if (!validate::Id(call.Segment(0))) return Fail(texts::kBadRequest, "scenario");
  auto s = Existing(db, call.Segment(0));
  if (!s) return Fail(texts::kScenarioNotFound, "scenario");
  // Repeated roles stay repeated here, so the lists show how many of each the scenario deals;
  // GuessList drops the repeats.
  return Ok(SideLists(ctx_, db, LoadScenarioRoles(db, s->id)));
}

namespace {
// Expects the caller to hold the database lock, as both handlers below do.
Reply GuessList(const Context& ctx, Database& db, const std::string& segment, bool sherlock) {
  if (!validate::Id(segment)) return Fail(texts::kBadRequest, "scenario");
  auto s = Existing(db, segment);
  if (!s) return Fail(texts::kScenarioNotFound, "scenario");
  // The Godfather guesses among the roles that are not his team's; Sherlock among all but his own.
  std::set<int64_t> seen;
  json roles = json::array();
  for (const auto& r : LoadScenarioRoles(db, s->id)) {
    // Each role is offered once however many copies the scenario has, so the list does not reveal
    // that there are several.
    if (seen.count(r.id)) continue;
    // Sherlock's list leaves out only the role with that exact name and keeps side 2; the other
    // list leaves out the whole of side 2.
    if (sherlock ? r.name == "Sherlock" : r.side == 2) continue;
    seen.insert(r.id);
    roles.push_back(RoleJson(ctx, db, r, false));
  }
  return Ok({{"roles", roles}});
}
}  // namespace

Reply Catalogue::SixSense(const Call& call) {
  // Held across the whole GuessList call, which makes several queries.
  auto lock = ctx_.db->Lock();
  return GuessList(ctx_, *ctx_.db, call.Segment(0), false);
}

Reply Catalogue::SherlockSixSense(const Call& call) {
  auto lock = ctx_.db->Lock();
  return GuessList(ctx_, *ctx_.db, call.Segment(0), true);
}

}  // namespace server
