/*
 * Reads accounts, roles and scenarios into plain structs and turns accounts and roles into JSON.
 * Loaders pick columns by position, so a SELECT list and the index numbers that read it must
 * change together. A lookup by id or name gives nullopt when no row matches; the list loaders give
 * an empty vector. ProfileJson and RoleJson take a loaded struct but can run a query of their own.
 * Nothing here locks the database, so callers do that first, as OnPresence does before
 * LoadAccount.
 */
#include "server/models.h"

namespace server {

namespace {
// LoadAccount reads this list by number: id is 0, coins 10, was_independent 21 and created_at 22.
// A column put in the middle shifts the indexes after it.
const char* kAccountColumns =
    "id, phone, name, gender, email, avatar_file, pending_avatar, birthdate, avatar_preset, promo, coins, gems, "
    "score, plays, wins, loses, white_wins, dark_wins, independent_wins, was_white, was_dark, was_independent, "
    "created_at, updated_at";

json OptJson(const std::optional<int64_t>& v) { return v ? json(*v) : json(nullptr); }
json OptJson(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

// Expects a statement already stepped onto a row, with the eight columns in the order of
// kRoleColumns. It doesn't step itself, so it serves single lookups and loops alike.
RoleRow ReadRole(Statement& st) {
  RoleRow r;
  r.id = st.Int(0);
  r.name = st.Text(1);
  r.in_game = st.Text(2);
  r.description = st.Text(3);
  r.icon = st.Text(4);
  r.side = static_cast<int>(st.Int(5));
  r.status = static_cast<int>(st.Int(6));
  r.repeatable = st.Int(7) != 0;
  return r;
}
// LoadScenarioRoles repeats this list with the r. prefix, because the joined table has an id too;
// a new column belongs in both, at the same place.
const char* kRoleColumns = "id, name, in_game, description, icon, side, status, repeatable";
}  // namespace

std::optional<AccountRow> LoadAccount(Database& db, int64_t id) {
  Statement st(db, std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE id = ?");
  st.Bind(1, id);
  if (!st.Step()) return std::nullopt;
  AccountRow a;
  a.id = st.Int(0);
  a.phone = st.Text(1);
  a.name = st.OptText(2);
  a.gender = st.OptText(3);
  a.email = st.OptText(4);
  a.avatar_file = st.OptText(5);
  a.pending_avatar = st.OptText(6);
  a.birthdate = st.OptInt(7);
  a.avatar_preset = st.OptInt(8);
  a.promo = st.Text(9);
  // The pointers stand in the order of columns 10 to 21, so entry 3, plays, is filled from column
  // 13. The loop's 12 and its start at 10 depend on this list and on kAccountColumns.
  int64_t* numbers[] = {&a.coins,      &a.gems,      &a.score,           &a.plays,     &a.wins,
                        &a.loses,      &a.white_wins, &a.dark_wins,      &a.independent_wins,
                        &a.was_white,  &a.was_dark,  &a.was_independent};
  for (int i = 0; i < 12; ++i) *numbers[i] = st.Int(10 + i);
  a.created_at = st.Text(22);
  a.updated_at = st.Text(23);
  return a;
}

// Preset 3 gives static/avatars/avatar-3.png, the file name EnsurePictures uses when it draws
// presets 1 to 8; change both together.
std::string PresetAvatarPath(int preset) { return "static/avatars/avatar-" + std::to_string(preset) + ".png"; }

json AvatarUrl(const Context& ctx, const AccountRow& a) {
  // An upload still waiting in pending_avatar plays no part here, so the former picture shows
  // until approval.
  if (a.avatar_file) return ctx.Url(*a.avatar_file);
  if (a.avatar_preset) return ctx.Url(PresetAvatarPath(static_cast<int>(*a.avatar_preset)));
  return nullptr;
}

json ProfileJson(const Context& ctx, Database& db, const AccountRow& a) {
  json last_lottery = nullptr;
  {
    // MAX without GROUP BY gives one row even when the account never spun, with NULL in it, so
    // IsNull and not Step tells the two cases apart.
    Statement st(db, "SELECT MAX(at) FROM lottery_spins WHERE account_id = ?");
    st.Bind(1, a.id);
    if (st.Step() && !st.IsNull(0)) last_lottery = st.Text(0);
  }
  // 3 wins in 8 plays give 37.5; an account without plays gets 0 instead of a division by zero.
  double win_percent = a.plays > 0 ? 100.0 * static_cast<double>(a.wins) / static_cast<double>(a.plays) : 0.0;
  return {
      {"id", a.id},
      {"name", OptJson(a.name)},
      {"phone", a.phone},
      {"email", OptJson(a.email)},
      {"gender", OptJson(a.gender)},
      {"birthdate", OptJson(a.birthdate)},
      {"avatar", AvatarUrl(ctx, a)},
      {"promo", a.promo},
      {"coins", a.coins},
      {"gems", a.gems},
      {"score", a.score},
      {"plays", a.plays},
      {"wins", a.wins},
      {"loses", a.loses},
      {"white_wins", a.white_wins},
      {"dark_wins", a.dark_wins},
      {"independent_wins", a.independent_wins},
      {"was_white", a.was_white},
      {"was_dark", a.was_dark},
      {"was_independent", a.was_independent},
      {"win_percent", win_percent},
      // Non-empty while an uploaded picture waits for the operators.
      {"new_profile", a.pending_avatar ? "pending" : ""},
      {"status", 1},
      {"last_lottery", last_lottery},
      {"created_at", a.created_at},
      {"updated_at", a.updated_at},
  };
}

std::optional<RoleRow> LoadRole(Database& db, int64_t id) {
  Statement st(db, std::string("SELECT ") + kRoleColumns + " FROM roles WHERE id = ?");
  st.Bind(1, id);
  if (!st.Step()) return std::nullopt;
  return ReadRole(st);
}

std::optional<RoleRow> LoadRoleByName(Database& db, const std::string& name) {
  Statement st(db, std::string("SELECT ") + kRoleColumns + " FROM roles WHERE name = ?");
  st.Bind(1, name);
  if (!st.Step()) return std::nullopt;
  return ReadRole(st);
}

std::vector<RoleRow> LoadAllRoles(Database& db) {
  Statement st(db, std::string("SELECT ") + kRoleColumns + " FROM roles ORDER BY side, id");
  std::vector<RoleRow> out;
  while (st.Step()) out.push_back(ReadRole(st));
  return out;
}

std::vector<RoleRow> LoadScenarioRoles(Database& db, int64_t scenario_id) {
  Statement st(db,
               "SELECT r.id, r.name, r.in_game, r.description, r.icon, r.side, r.status, r.repeatable "
               "FROM scenario_roles sr JOIN roles r ON r.id = sr.role_id WHERE sr.scenario_id = ? ORDER BY sr.id");
  st.Bind(1, scenario_id);
  std::vector<RoleRow> out;
  while (st.Step()) out.push_back(ReadRole(st));
  return out;
}

// 1 and 2 have their own words, and other numbers count as independent. The result points to a
// literal, so nobody frees it.
const char* SideWord(int side) {
  switch (side) {
    case 1:
      return "white";
    case 2:
      return "dark";
    default:
      return "independent";
  }
}

// The side goes out as text in the role, "2", but as the number 2 in each ability; keep the
// difference, since the JSON types are part of the answer.
json RoleJson(const Context& ctx, Database& db, const RoleRow& role, bool with_abilities) {
  json out = {{"id", role.id},
              {"name", role.name},
              {"in_game", role.in_game},
              {"description", role.description},
              {"icon", ctx.Url(role.icon)},
              {"side", std::to_string(role.side)},
              {"status", role.status}};
  if (!with_abilities) return out;
  // Starts as an array so that a role without abilities answers [] and not null; without
  // with_abilities the key is left out altogether.
  json abilities = json::array();
  Statement st(db,
               "SELECT id, name, in_game, description, icon, max_use, usage_per_day, usage_per_night, on_self, "
               "always_usable, usable_after_night, unable_after_night, on_night, on_day, created_at, updated_at "
               "FROM abilities WHERE role_id = ? ORDER BY position");
  st.Bind(1, role.id);
  while (st.Step()) {
    abilities.push_back({{"id", st.Int(0)},
                         {"name", st.Text(1)},
                         {"in_game", st.Text(2)},
                         {"description", st.Text(3)},
                         {"icon", ctx.Url(st.Text(4))},
                         {"max_use", OptJson(st.OptInt(5))},
                         {"usage_per_day", OptJson(st.OptInt(6))},
                         {"usage_per_night", OptJson(st.OptInt(7))},
                         {"on_self", OptJson(st.OptInt(8))},
                         {"always_usable", OptJson(st.OptInt(9))},
                         {"usable_after_night", OptJson(st.OptInt(10))},
                         {"unable_after_night", OptJson(st.OptInt(11))},
                         {"on_night", OptJson(st.OptInt(12))},
                         {"on_day", OptJson(st.OptInt(13))},
                         {"side", role.side},
                         {"role_id", role.id},
                         {"status", 1},
                         {"by_admin", 1},
                         {"created_at", st.Text(14)},
                         {"updated_at", st.Text(15)}});
  }
  out["abilities"] = std::move(abilities);
  return out;
}

// A scenario marked deleted is still returned, with the flag set, so the caller has to look at it.
std::optional<ScenarioRow> LoadScenario(Database& db, int64_t id) {
  Statement st(db,
               "SELECT id, name, owner_id, by_admin, players, card0, card1, card2, card3, card4, deleted "
               "FROM scenarios WHERE id = ?");
  st.Bind(1, id);
  if (!st.Step()) return std::nullopt;
  ScenarioRow s;
  s.id = st.Int(0);
  s.name = st.Text(1);
  s.owner_id = st.OptInt(2);
  s.by_admin = st.Int(3) != 0;
  s.players = static_cast<int>(st.Int(4));
  // card0 to card4 sit at positions 5 to 9, which leaves 10 for deleted.
  for (int k = 0; k < 5; ++k) s.cards[k] = st.OptText(5 + k);
  s.deleted = st.Int(10) != 0;
  return s;
}

std::string ScenarioIcon(const ScenarioRow& s) {
  return s.by_admin ? "static/scenarios/admin.png" : "static/scenarios/custom.png";
}

}  // namespace server
