// Answers and room messages into records: defaults, nulls, nesting, maps, and bodies that are not JSON.
#include <gtest/gtest.h>

#include "foundation/records/json_mapping.h"

namespace Models::Response {
namespace {

// A member that the text does not name stays an empty optional, so a caller can tell "no data"
// from data whose members are all defaults.
TEST(Mapping, OnlyStatusLeavesDataNull) {
  General g = ParseGeneral(R"({"status":true})");
  EXPECT_TRUE(g.status);
  EXPECT_FALSE(g.data.has_value());
  EXPECT_FALSE(g.error.has_value());
  EXPECT_FALSE(g.provider.has_value());
}

// Comparing whole records catches a stray value in a member that a list of single checks would
// forget.
TEST(Mapping, EmptyObjectIsAllDefaults) { EXPECT_EQ(ParseGeneral("{}"), General{}); }

TEST(Mapping, NullAndMissingGiveDefaults) {
  General g = ParseGeneral(R"({"status":null,"data":{"speakerID":null,"gems":null,"name":null,
      "actionTime":null,"registered":null,"players":null,"role":null,"win_percent":null,
      "created_at":null,"on_judgement":null}})");
  EXPECT_FALSE(g.status);
  // ASSERT rather than EXPECT: the lines below dereference data, which is undefined for an empty
  // optional.
  ASSERT_TRUE(g.data);
  // The inner object exists, so data has a value, while each null inside it leaves that member as
  // a fresh Data has it.
  EXPECT_EQ(*g.data, Data{});
  EXPECT_EQ(g.data->id, 0);  // a plain int32: missing reads as 0
  EXPECT_FALSE(g.data->speakerID.has_value());
}

TEST(Mapping, RefusalCarriesErrorMessage) {
  General g = ParseGeneral(R"({"status":false,"error":{"code":"E1","message":"رمز اشتباه است"}})");
  EXPECT_FALSE(g.status);
  ASSERT_TRUE(g.error);
  EXPECT_EQ(g.error->message, "رمز اشتباه است");
  EXPECT_EQ(g.error->code, "E1");
}

TEST(Mapping, EmptyPasswordIsNotNull) {
  General g = ParseGeneral(
      R"({"status":true,"data":{"games":[{"id":4,"password":""},{"id":5},{"id":6,"password":null}]}})");
  // This refers into g, so g has to stay alive and unchanged for as long as games is used.
  const auto& games = *g.data->games;
  ASSERT_EQ(games.size(), 3u);
  // Games 4, 5 and 6 cover the three forms: an empty text is a value, while a missing key and a
  // null both give no value.
  ASSERT_TRUE(games[0].password.has_value());
  EXPECT_EQ(*games[0].password, "");
  EXPECT_FALSE(games[1].password.has_value());
  EXPECT_FALSE(games[2].password.has_value());
}

TEST(Mapping, UnknownKeysAreIgnoredAtEveryDepth) {
  // Known keys stand after or beside the unknown ones at each level. A reader that lost count of
  // brackets while skipping "extra" or "deep" would miss status, state or step, or put them in the
  // wrong record.
  General g = ParseGeneral(R"({"extra":{"a":[1,{"b":[[{}]]}]},"status":true,"version":"2",
      "data":{"unknown":[{"x":1}],"state":"talking","players":[{"foo":{"bar":1},"name":"Ali"}],
              "currentState":{"deep":{"deeper":[1,2]},"step":"روز"}},"tail":null})");
  EXPECT_TRUE(g.status);
  EXPECT_EQ(g.data->state, "talking");
  ASSERT_EQ(g.data->players->size(), 1u);
  EXPECT_EQ((*g.data->players)[0].name, "Ali");
  EXPECT_EQ(g.data->currentState->step, "روز");
}

TEST(Mapping, NestedRecordsAndArrays) {
  General g = ParseGeneral(R"({"status":true,"data":{
      "role":{"name":"Sherlock","side":"white","abilities":[
         {"id":7,"name":"inquiry","max_use":2,"usage_per_night":null,"created_at":"2024-01-02T03:04:05Z"},
         {"id":8}]},
      "games":[{"id":1,"roles":[{"name":"Nostra","abilities":[]}]}],
      "history":[{"telemery":3,"lobbies":{"game_id":12,"telemetry":9,"winner_side":"dark"},"state":"won"}],
      "activity":{"player":3,"action":"like","value":2,"target":"5","visibility":true},
      "result":{"white":2,"dark":1},
      "gun_holders":[1,4],"ocean_friends":[]}})");
  // The aliases here and below point into g. Each optional on the way is dereferenced directly, so
  // the text above must keep providing it.
  const Data& d = *g.data;
  const Role& role = *d.role;
  EXPECT_EQ(role.name, "Sherlock");
  ASSERT_EQ(role.abilities->size(), 2u);
  const Ability& first = (*role.abilities)[0];
  EXPECT_EQ(first.id, 7);
  EXPECT_EQ(first.max_use, 2);
  EXPECT_FALSE(first.usage_per_night.has_value());
  EXPECT_EQ(first.created_at.year, 2024);
  // The second ability has only an id. Its date is no optional, so a missing one shows as the zero
  // date instead of an empty member.
  EXPECT_TRUE((*role.abilities)[1].created_at.IsZero());
  ASSERT_TRUE((*d.games)[0].roles);
  EXPECT_TRUE((*(*d.games)[0].roles)[0].abilities->empty());  // [] is an empty list, not null
  const History& h = (*d.history)[0];
  EXPECT_EQ(h.telemery, 3);  // the key really is "telemery"
  EXPECT_EQ(h.lobbies->game_id, 12);
  EXPECT_EQ(h.lobbies->telemetry, 9);
  EXPECT_EQ(d.activity->player, 3);
  EXPECT_EQ(d.activity->visibility, true);
  EXPECT_EQ(d.result->white, 2);
  EXPECT_FALSE(d.result->independent.has_value());
  // The outer parentheses are needed: without them the preprocessor would split the macro's
  // argument at the comma between 1 and 4.
  EXPECT_EQ(*d.gun_holders, (std::vector<int32_t>{1, 4}));
  ASSERT_TRUE(d.ocean_friends);
  EXPECT_TRUE(d.ocean_friends->empty());
  EXPECT_FALSE(d.deaths.has_value());
}

TEST(Mapping, TelemetryKeysKeepTheirSpelling) {
  // Both spellings are present with different values, so a match that ignored case or fell back to
  // the other spelling would show as 6 or 1.
  General g =
      ParseGeneral(R"({"data":{"Telemetry":5,"telemetry":6,"history":[{"telemetry":1,"telemery":2}]}})");
  EXPECT_EQ(g.data->Telemetry, 5);  // "telemetry" in lower case is not Data's key
  EXPECT_EQ((*g.data->history)[0].telemery, 2);
}

TEST(Mapping, CamelCaseKeys) {
  // The lower-case copies come last with the value 99. As a later duplicate wins, a reader that
  // ignored case would end with 99 instead of 30 and 4.
  General g = ParseGeneral(R"({"data":{"actionTime":30,"delayTime":2,"speakerID":4,"suspectID":6,
      "onVoteID":7,"currentOrder":8,"currentActor":9,"currentState":{"time":"00:30"},
      "actiontime":99,"speakerid":99}})");
  const Data& d = *g.data;
  EXPECT_EQ(d.actionTime, 30);
  EXPECT_EQ(d.delayTime, 2);
  EXPECT_EQ(d.speakerID, 4);
  EXPECT_EQ(d.suspectID, 6);
  EXPECT_EQ(d.onVoteID, 7);
  EXPECT_EQ(d.currentOrder, 8);
  EXPECT_EQ(d.currentActor, 9);
  EXPECT_EQ(d.currentState->time, "00:30");
}

TEST(Mapping, JudgementMapTakesDecimalKeys) {
  // A key must be a decimal integer in full: "x", "4 " and the empty key are dropped. The value
  // must be text or null: "3" goes because 5 is a number, while "-2" stays with no text. That
  // leaves -2, 1 and 10.
  General g = ParseGeneral(
      R"({"data":{"on_judgement":{"1":"علی","-2":null,"x":"skip","3":5,"4 ":"skip","":"skip","10":"رضا"}}})");
  ASSERT_TRUE(g.data->on_judgement);
  std::map<int32_t, Text> expected{{1, "علی"}, {-2, std::nullopt}, {10, "رضا"}};
  EXPECT_EQ(*g.data->on_judgement, expected);
  // An empty object gives a map without entries; only a missing key gives no map at all.
  EXPECT_TRUE(ParseGeneral(R"({"data":{"on_judgement":{}}})").data->on_judgement.has_value());
  EXPECT_FALSE(ParseGeneral(R"({"data":{}})").data->on_judgement.has_value());
}

TEST(Mapping, LaterDuplicateKeyWins) {
  // The second list replaces the first instead of adding to it, so the player "x" is gone and the
  // list is empty.
  General g = ParseGeneral(R"({"data":{"state":"a","players":[{"name":"x"}],"state":"b","players":[]}})");
  EXPECT_EQ(g.data->state, "b");
  EXPECT_TRUE(g.data->players->empty());
}

TEST(Mapping, BodiesThatAreNotJsonObjectsThrow) {
  // Three kinds of refusal are mixed here: text that is no JSON, JSON that is cut short or
  // followed by more, and sound JSON whose top value is not an object. EXPECT lets the loop go
  // through the remaining bodies after a failure, and the streamed body tells which one it was.
  for (const char* body : {"", "   ", "hello", "<html>500</html>", "{", R"({"status":true)", "[1,2]", "null",
                           "\"text\"", "5", "true", R"({"a":1} {"b":2})", R"({"a":1,})", "{'a':1}"}) {
    EXPECT_THROW(ParseGeneral(body), JsonError) << body;
  }
}

TEST(Mapping, ErrorTextDoesNotQuoteTheBody) {
  try {
    // The stray word comes after the value, so the reader has already passed the token when it
    // fails. A message that quoted the last text read would carry it.
    ParseGeneral(R"({"token":"secret-abc" oops})");
    // Reached only when no exception came; without it a reader that accepted the text would pass
    // the test.
    FAIL();
  } catch (const JsonError& e) {
    EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace Models::Response
