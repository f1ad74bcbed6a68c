// Records written as JSON (room messages, the server's answers) read back to the same record.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/records/json_dom.h"
#include "foundation/records/json_mapping.h"

namespace Models::Response {
namespace {

// Builds one record that mixes set members, empty optionals, empty lists and empty texts, since
// each of these must survive writing and reading. The tests below rely on its details, such as
// three seats and a role named Sherlock with two abilities.
General RichGeneral() {
  General g;
  g.status = true;
  g.provider = Provider{"https://example.org", std::nullopt};
  Data& d = g.data.emplace();
  d.state = "talking";
  d.response = "PlayerId";
  d.checksum = "c0ffee";
  d.actionTime = 45;
  d.speakerID = 0;  // a value of 0 is not "no value"
  d.current_round = "معارفه";
  d.currentState = State{std::nullopt, "روز اول", "00:45"};
  d.on_judgement = std::map<int32_t, Text>{{3, "x"}, {7, std::nullopt}};
  // 61.25 is exact in binary, so the comparison after the trip through text needs no tolerance.
  d.win_percent = 61.25f;
  d.gun_holders = std::vector<int32_t>{2, 5};
  d.ocean_friends = std::vector<int32_t>{};
  // The dates in this record end in 210, in no value and in 0, so that "none" and 0 must stay
  // apart.
  d.created_at = DateTime{2024, 5, 6, 7, 8, 9, 250000000, 210};
  d.last_lottery = DateTime{2024, 5, 6, 7, 8, 9, 0, std::nullopt};
  d.activity = Activity{4, "vote", 3, "علی \"A\"\n\t\\", "7", false};
  Role role;
  role.name = "Sherlock";
  role.in_game = "شرلوک";
  Ability ability;
  ability.id = 1;
  ability.max_use = 2;
  ability.created_at = DateTime{2023, 1, 1, 0, 0, 0, 0, 0};
  // The second, default ability must come back as an element of its own and not vanish from the
  // list.
  role.abilities = std::vector<Ability>{ability, Ability{}};
  d.role = role;
  for (int seat = 0; seat < 3; ++seat) {
    Players p;
    p.order = seat;
    p.name = "بازیکن " + std::to_string(seat);
    p.side = seat == 1 ? "dark" : "white";
    p.side_showed = seat == 2;
    if (seat == 0) p.roles = role;
    // Only the first turn may do this: a later emplace would throw away the seats already added.
    if (!d.states) d.states.emplace();
    d.states->push_back(p);
  }
  d.players = d.states;
  d.deaths = std::vector<Players>{};
  Games game;
  game.id = 9;
  game.password = "";
  game.roles = std::vector<Role>{role};
  d.games = std::vector<Games>{game};
  History history;
  history.telemery = 1;
  history.lobbies = Lobby{5, std::nullopt, "white"};
  d.history = std::vector<History>{history};
  d.result = Result{1, std::nullopt, 0};
  g.error = Error{std::nullopt, ""};
  return g;
}

TEST(RoundTrip, TextBackToTheSameRecord) {
  General g = RichGeneral();
  std::string text = ToJson(g);
  EXPECT_EQ(ParseGeneral(text), g) << text;
  // Writing the record that was read gives the same text again, so the writer's output is stable.
  EXPECT_EQ(ToJson(ParseGeneral(text)), text);
}

TEST(RoundTrip, EmptyRecordWritesOnlyPlainMembers) {
  // status is a plain bool and is written even when false; the optional members leave no trace.
  EXPECT_EQ(ToJson(General{}), R"({"status":false})");
  General g;
  g.status = true;
  g.data.emplace().response = "like";
  std::string text = ToJson(g);
  EXPECT_NE(text.find(R"("response":"like")"), std::string::npos);
  EXPECT_EQ(text.find("null"), std::string::npos);  // empty members are left out
  EXPECT_EQ(ParseGeneral(text), g);
}

TEST(RoundTrip, DomConversionsAgreeWithText) {
  General g = RichGeneral();
  nlohmann::json j = g;
  EXPECT_EQ(j.get<General>(), g);
  // Both writers must agree on which keys they leave out, not only on the values.
  EXPECT_EQ(nlohmann::json::parse(ToJson(g)), j);
  // A record deep inside the tree can be converted on its own, without the General around it.
  Players seat = j.at("data").at("states").at(1).get<Players>();
  EXPECT_EQ(seat, (*g.data->states)[1]);
  EXPECT_THROW(nlohmann::json::array().get<General>(), JsonError);
}

TEST(RoundTrip, CopiesDoNotShareNestedData) {
  General a = RichGeneral();
  // The copy has to be deep. If roles or role were shared between the two, the edits to b below
  // would show up in a.
  General b = a;
  (*b.data->states)[0].roles->name = "Nostra";
  b.data->role->abilities->clear();
  EXPECT_EQ((*a.data->states)[0].roles->name, "Sherlock");
  EXPECT_EQ(a.data->role->abilities->size(), 2u);
}

TEST(RoundTrip, BrokenUtf8IsReplacedAndStillParses) {
  General g;
  g.status = true;
  // The pieces are split because a hex escape swallows following hex digits, such as the b after
  // FF. Of the 11 bytes, FF and the unfinished C3 become one replacement character each, 01 stays,
  // E2 82 AC is valid and stays, and the encoded surrogate ED A0 80 becomes three replacements.
  g.data.emplace().name = std::string(
      "a\xFF"
      "b\xC3"
      "\x01"
      "\xE2\x82\xAC"
      "\xED\xA0\x80",
      11);
  std::string text = ToJson(g);
  General back = ParseGeneral(text);
  EXPECT_EQ(*back.data->name,
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "\x01"
            "\xE2\x82\xAC"
            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  // JSON forbids raw control characters in a string, so this valid byte has to be written as an
  // escape.
  EXPECT_NE(text.find("\\u0001"), std::string::npos);
}

}  // namespace
}  // namespace Models::Response
