// The catalogue this server ships with: roles and their abilities, the administrators' scenarios and
// the ranked game kinds. Written once into an empty database (fixed ids), never over a player's data.
#pragma once

#include <string>
#include <vector>

#include "server/database.h"

namespace server {

struct SeedAbility {
  std::string name;
  std::string in_game;
  std::string description;
  int max_use = -1;  // -1: no value
  int usage_per_day = -1;
  int usage_per_night = -1;
  int on_self = -1;
  int always_usable = -1;
  int usable_after_night = -1;
  int unable_after_night = -1;
};

struct SeedRole {
  int id;
  std::string name;
  int side;  // 1 white, 2 dark, 3 independent
  std::string in_game;
  std::string description;
  bool repeatable;
  std::vector<SeedAbility> abilities;
};

const std::vector<SeedRole>& SeedRoles();
// Names of every ability icon and role icon the pictures generator draws.
std::vector<std::string> SeedAbilityNames();

// The nine last cards a scenario may hold, in the order the client lists them.
const std::vector<std::string>& LastCardNames();

void SeedCatalogue(Database& db);

}  // namespace server
