// Role records as the catalogue answers them, and a room seated for a night: the role fetched through
// the real role-card routine from the loopback server, the seats in the states a night test needs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/format/store_keys.h"
#include "tests/room/room_fixture.h"

namespace roomtest {

struct AbilityRecord {
  std::string name;
  std::optional<int> per_night = std::nullopt;
  std::optional<int> max_use = std::nullopt;
  std::optional<int> on_self = std::nullopt;
  std::optional<int> usable_after_night = std::nullopt;
  std::optional<int> unable_after_night = std::nullopt;
  int always_usable = 0;
};

inline std::string Opt(std::optional<int> v) { return v ? std::to_string(*v) : "null"; }

inline std::string AbilityJson(const AbilityRecord& a, int id) {
  return R"({"id":)" + std::to_string(id) + R"(,"name":")" + a.name + R"(","in_game":"توانایی )" + a.name +
         R"(","icon":null,"max_use":)" + Opt(a.max_use) + R"(,"usage_per_day":null,"usage_per_night":)" +
         Opt(a.per_night) + R"(,"on_self":)" + Opt(a.on_self) + R"(,"always_usable":)" +
         std::to_string(a.always_usable) + R"(,"usable_after_night":)" + Opt(a.usable_after_night) +
         R"(,"unable_after_night":)" + Opt(a.unable_after_night) + "}";
}

// side: "1" white, "2" dark, "3" independent, as the role details give it.
inline std::string RoleJson(const std::string& name, const std::string& side, const std::vector<AbilityRecord>& abilities,
                            const std::string& in_game = "نقش آزمون",
                            const std::string& description = "توضیح نقش آزمون") {
  std::string list;
  for (size_t i = 0; i < abilities.size(); ++i) list += (i ? "," : "") + AbilityJson(abilities[i], static_cast<int>(i) + 1);
  return R"({"name":")" + name + R"(","in_game":")" + in_game + R"(","description":")" + description +
         R"(","icon":null,"side":")" + side + R"(","abilities":[)" + list + "]}";
}

inline std::string RoleAnswer(const std::string& role_json) {
  return R"({"status":true,"data":{"role":)" + role_json + "}}";
}

// The seat states of every night table: 0 in game, 1 the own seat, 2 killed, 3 exiled, 4 finished,
// 5 in game.
inline const std::vector<std::string>& NightStates() {
  static const std::vector<std::string> states = {"in_game", "in_game", "killed", "exiled", "finished", "in_game"};
  return states;
}
inline constexpr int kOwnSeat = 1;

}  // namespace roomtest
