// nlohmann::json conversions of the records, for code that already holds a JSON tree (the game server
// builds its answers this way). They follow the same rules as ParseGeneral and ToJson: from_json of a
// value that is not an object throws JsonError, members without a value are left out.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "foundation/records/records.h"

namespace Models::Response {

#define MAFIA_JSON_CONVERSIONS(Type)              \
  void to_json(nlohmann::json& j, const Type& v); \
  void from_json(const nlohmann::json& j, Type& v);

MAFIA_JSON_CONVERSIONS(General)
MAFIA_JSON_CONVERSIONS(Data)
MAFIA_JSON_CONVERSIONS(Error)
MAFIA_JSON_CONVERSIONS(Provider)
MAFIA_JSON_CONVERSIONS(Players)
MAFIA_JSON_CONVERSIONS(Games)
MAFIA_JSON_CONVERSIONS(Role)
MAFIA_JSON_CONVERSIONS(Ability)
MAFIA_JSON_CONVERSIONS(History)
MAFIA_JSON_CONVERSIONS(Lobby)
MAFIA_JSON_CONVERSIONS(Activity)
MAFIA_JSON_CONVERSIONS(Result)
MAFIA_JSON_CONVERSIONS(State)

#undef MAFIA_JSON_CONVERSIONS

}  // namespace Models::Response
