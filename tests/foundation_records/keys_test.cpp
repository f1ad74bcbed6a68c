// Every record, key by key: a body naming every key with a distinct value comes back from
// ParseGeneral + ToJson unchanged, in the records' key order.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/records/json_mapping.h"

namespace Models::Response {
namespace {

// Kinds: t text, i int32, o optional int32, b bool, B optional bool, f optional float, d date-time,
// D optional date-time, m map int32 → text, l list of int32, r:X record X, a:X array of X.
using KeyList = std::vector<std::pair<std::string, std::string>>;

// Maps each record name to its keys and their kinds. The order within a list is the order expected
// in the written JSON, so a new key goes where ToJson puts it, not at the end. The part after "r:"
// or "a:" must be another name in this map.
const std::map<std::string, KeyList>& Records() {
  // Built on the first call and then kept, so the references Sample iterates over stay valid
  // through its nested calls.
  static const std::map<std::string, KeyList> records = {
      {"General", {{"status", "b"}, {"data", "r:Data"}, {"provider", "r:Provider"}, {"error", "r:Error"}}},
      {"Error", {{"code", "t"}, {"message", "t"}}},
      {"Provider", {{"website", "t"}, {"source", "t"}}},
      {"Data",
       {{"players", "a:Players"},
        {"gods", "a:Players"},
        {"history", "a:History"},
        {"deaths", "a:Players"},
        {"lives", "a:Players"},
        {"states", "a:Players"},
        {"role", "r:Role"},
        {"roles", "a:Role"},
        {"whites", "a:Role"},
        {"darks", "a:Role"},
        {"independents", "a:Role"},
        {"games", "a:Games"},
        {"game", "r:Games"},
        {"activity", "r:Activity"},
        {"connection", "t"},
        {"promo", "t"},
        {"checksum", "t"},
        {"currentState", "r:State"},
        {"Telemetry", "i"},
        {"actionTime", "i"},
        {"owner", "o"},
        {"moderator1", "o"},
        {"moderator2", "o"},
        {"god1", "o"},
        {"god2", "o"},
        {"on_judgement", "m"},
        {"result", "r:Result"},
        {"delayTime", "i"},
        {"speakerID", "o"},
        {"suspectID", "i"},
        {"current_speaker_id", "o"},
        {"onVoteID", "i"},
        {"currentOrder", "o"},
        {"currentActor", "o"},
        {"current_round", "t"},
        {"judgement_round", "i"},
        {"current_state", "t"},
        {"card0", "t"},
        {"card1", "t"},
        {"card2", "t"},
        {"card3", "t"},
        {"card4", "t"},
        {"state", "t"},
        {"channel", "t"},
        {"response", "t"},
        {"token", "t"},
        {"is_god", "o"},
        {"is_moderator", "o"},
        {"registered", "b"},
        {"shot_on_commander", "b"},
        {"id", "i"},
        {"role_id", "o"},
        {"role_name", "t"},
        {"side", "t"},
        {"selected_side", "t"},
        {"maximum_players", "i"},
        {"minimum_players", "i"},
        {"new_profile", "t"},
        {"name", "t"},
        {"email", "t"},
        {"email_verified_at", "D"},
        {"was_dark", "o"},
        {"was_white", "o"},
        {"plays", "o"},
        {"wins", "o"},
        {"score", "o"},
        {"loses", "o"},
        {"reports", "t"},
        {"status", "o"},
        {"phone", "t"},
        {"avatar", "t"},
        {"phone_token", "t"},
        {"created_at", "D"},
        {"updated_at", "D"},
        {"birthdate", "o"},
        {"prize", "o"},
        {"gender", "t"},
        {"coins", "i"},
        {"gems", "o"},
        {"was_independent", "o"},
        {"independent_wins", "o"},
        {"dark_wins", "o"},
        {"white_wins", "o"},
        {"win_percent", "f"},
        {"ocean_friends", "l"},
        {"gun_holders", "l"},
        {"ocean_id", "o"},
        {"last_lottery", "D"}}},
      {"Players",
       {{"state", "t"},
        {"connection", "t"},
        {"avatar", "t"},
        {"icon", "t"},
        {"name", "t"},
        {"won_count", "o"},
        {"roles", "r:Role"},
        {"role", "o"},
        {"role_name", "t"},
        {"id", "o"},
        {"uid", "o"},
        {"is_owner", "b"},
        {"is_moderator", "b"},
        {"is_god", "b"},
        {"order", "o"},
        {"side", "t"},
        {"side_showed", "b"},
        {"role_showed", "b"},
        {"selected_side", "t"}}},
      {"Role",
       {{"name", "t"},
        {"in_game", "t"},
        {"description", "t"},
        {"icon", "t"},
        {"side", "t"},
        {"status", "o"},
        {"abilities", "a:Ability"}}},
      {"Ability",
       {{"id", "o"},
        {"name", "t"},
        {"in_game", "t"},
        {"max_use", "o"},
        {"usage_per_day", "o"},
        {"usage_per_night", "o"},
        {"side", "o"},
        {"on_night", "o"},
        {"on_day", "o"},
        {"on_self", "o"},
        {"on_godfather", "o"},
        {"always_usable", "o"},
        {"usable_after_night", "o"},
        {"unable_after_night", "o"},
        {"needs_activator", "o"},
        {"night_shot_activator", "o"},
        {"day_shot_activator", "o"},
        {"day_judgement_activator", "o"},
        {"inspection_activator", "o"},
        {"buying_activator", "o"},
        {"sixsense_activator", "o"},
        {"independent_shot_activator", "o"},
        {"independent_killed_activator", "o"},
        {"independent_exit_activator", "o"},
        {"minimum_friends_activator", "o"},
        {"minimum_players_activator", "o"},
        {"bomb_activator", "o"},
        {"usable_after", "o"},
        {"unable_after", "o"},
        {"unable_after_use_parent", "o"},
        {"inherit_from_parent", "o"},
        {"by_admin", "o"},
        {"parent_id", "o"},
        {"role_id", "o"},
        {"status", "o"},
        {"description", "t"},
        {"icon", "t"},
        {"created_at", "d"},
        {"updated_at", "d"}}},
      {"Games",
       {{"id", "i"},
        {"game_id", "i"},
        {"owner", "t"},
        {"owner_id", "o"},
        {"by_admin", "b"},
        {"is_friendly", "b"},
        {"game", "t"},
        {"card0", "t"},
        {"card1", "t"},
        {"card2", "t"},
        {"card3", "t"},
        {"card4", "t"},
        {"name", "t"},
        {"icon", "t"},
        {"password", "t"},
        {"minimum", "o"},
        {"count", "o"},
        {"gods_count", "o"},
        {"roles", "a:Role"}}},
      {"History",
       {{"lobby_id", "o"},
        {"id", "o"},
        {"user_id", "o"},
        {"telemery", "o"},
        {"shields", "o"},
        {"role", "o"},
        {"default_order", "o"},
        {"lobbies", "r:Lobby"},
        {"side", "t"},
        {"role_name", "t"},
        {"state", "t"},
        {"selected_side", "t"}}},
      {"Lobby", {{"game_id", "o"}, {"telemetry", "o"}, {"winner_side", "t"}}},
      {"Activity",
       {{"player", "i"},
        {"action", "t"},
        {"value", "o"},
        {"additional", "t"},
        {"target", "t"},
        {"visibility", "B"}}},
      {"Result", {{"white", "o"}, {"dark", "o"}, {"independent", "o"}}},
      {"State", {{"now", "t"}, {"step", "t"}, {"time", "t"}}},
  };
  return records;
}

// A sample of `record` naming every key, each scalar with a value of its own.
std::string Sample(const std::string& record, int& counter) {
  // Works by recursion: a record or array kind calls Sample again for the inner object. That ends
  // because no record in the table leads back to itself; the longest chain is General, Data,
  // Players, Role, Ability. A record that contained itself would recurse without end.
  std::string out = "{";
  bool first = true;
  // at() throws for a name the table lacks, so a misspelt record kind stops the test instead of
  // giving an empty object.
  for (const auto& [key, kind] : Records().at(record)) {
    if (!first) out += ',';
    first = false;
    // Each key takes a number, records and arrays too, and the shared counter runs on through
    // nested objects. From 0, status takes 1, data 2, players 3, and the first player's state 4,
    // written as "v4" plus a Persian word.
    int n = ++counter;
    // Keys go in without escaping, so the table may only hold names that need none.
    out += '"' + key + "\":";
    // Values are chosen to come back in the same form. Seconds are 10 + n % 50, so 10 to 59, valid
    // and always two digits, with no fraction and a Z, just as dates are written. A float ends in
    // .5, which binary holds exactly. The Persian word checks that non-ASCII text survives, and
    // the map's null entry that a missing text stays null. An array gets one element. An unknown
    // kind records a failure and leaves its key without a value.
    if (kind == "t")
      out += "\"v" + std::to_string(n) + " متن\"";
    else if (kind == "i" || kind == "o")
      out += std::to_string(n * 3);
    else if (kind == "b")
      out += "true";
    else if (kind == "B")
      out += n % 2 ? "true" : "false";
    else if (kind == "f")
      out += std::to_string(n) + ".5";
    else if (kind == "d" || kind == "D")
      out += "\"2024-01-02T03:04:" + std::to_string(10 + n % 50) + "Z\"";
    else if (kind == "m")
      out += "{\"1\":\"a" + std::to_string(n) + "\",\"2\":null}";
    else if (kind == "l")
      out += "[" + std::to_string(n) + ",-1]";
    else if (kind.starts_with("r:"))
      out += Sample(kind.substr(2), counter);
    else if (kind.starts_with("a:"))
      out += "[" + Sample(kind.substr(2), counter) + "]";
    else
      ADD_FAILURE() << "kind " << kind;
  }
  // Closes the brace opened at the start, so a nested call hands back a complete object ready to
  // be placed after its key.
  return out + "}";
}

// The sample body is made from the table, so a row lost there would quietly shrink the round trip
// as well. Fixed sizes catch that, and have to be raised together with the table when a key or
// record is added.
TEST(RecordKeys, CountsAreThoseOfTheRecords) {
  EXPECT_EQ(Records().at("Data").size(), 88u);  // with the daily wheel's drawn prize
  EXPECT_EQ(Records().at("Ability").size(), 39u);
  EXPECT_EQ(Records().size(), 13u);
}

// Goes from text to records and back, then compares both ends. A key that is not read, not
// written, mixed up with a neighbour of another value, or written out of place makes the two texts
// differ.
TEST(RecordKeys, EveryKeyIsReadAndWrittenBackInOrder) {
  int counter = 0;
  // One sample is enough for the whole table, as all the other records are reached from General:
  // Ability through Role, Lobby through History, the rest directly or through Data.
  std::string body = Sample("General", counter);
  General parsed = ParseGeneral(body);
  // Both texts are parsed again before they are compared, so spacing plays no part, only keys,
  // values and order.
  std::string written = ToJson(parsed);
  // ordered_json compares objects key by key in order.
  EXPECT_EQ(nlohmann::ordered_json::parse(written), nlohmann::ordered_json::parse(body));
  // A second reading must give equal records, which also checks the comparison on the parsed side
  // rather than on JSON alone.
  EXPECT_EQ(ParseGeneral(written), parsed);
}

}  // namespace
}  // namespace Models::Response
