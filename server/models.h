// Rows the services read, and their JSON forms with the keys of the client's records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/answers.h"
#include "server/context.h"
#include "server/database.h"

namespace server {

struct AccountRow {
  int64_t id = 0;
  std::string phone;
  std::optional<std::string> name, gender, email, avatar_file, pending_avatar;
  std::optional<int64_t> birthdate, avatar_preset;
  std::string promo;
  int64_t coins = 0, gems = 0, score = 0, plays = 0, wins = 0, loses = 0;
  int64_t white_wins = 0, dark_wins = 0, independent_wins = 0, was_white = 0, was_dark = 0, was_independent = 0;
  std::string created_at, updated_at;

  bool completed() const { return name.has_value() && !name->empty(); }
};

std::optional<AccountRow> LoadAccount(Database& db, int64_t id);
// The avatar's absolute address (approved upload, else the preset), or null.
json AvatarUrl(const Context& ctx, const AccountRow& a);
std::string PresetAvatarPath(int preset);
// The profile as the sign-in and profile screens read it.
json ProfileJson(const Context& ctx, Database& db, const AccountRow& a);

struct RoleRow {
  int64_t id = 0;
  std::string name, in_game, description, icon;
  int side = 1;
  int status = 1;
  bool repeatable = false;
};

std::optional<RoleRow> LoadRole(Database& db, int64_t id);
std::optional<RoleRow> LoadRoleByName(Database& db, const std::string& name);
std::vector<RoleRow> LoadAllRoles(Database& db);
// A scenario's role places in order (a role appears once per place).
std::vector<RoleRow> LoadScenarioRoles(Database& db, int64_t scenario_id);
// `with_abilities` adds the ability list (role details).
json RoleJson(const Context& ctx, Database& db, const RoleRow& role, bool with_abilities);
const char* SideWord(int side);  // "white", "dark", "independent"

struct ScenarioRow {
  int64_t id = 0;
  std::string name;
  std::optional<int64_t> owner_id;
  bool by_admin = false;
  int players = 0;
  std::optional<std::string> cards[5];
  bool deleted = false;
};

std::optional<ScenarioRow> LoadScenario(Database& db, int64_t id);
std::string ScenarioIcon(const ScenarioRow& s);

}  // namespace server
