// The roles catalogue, game kinds and scenarios as the home, scenario, roles and history screens
// read them, and the rules of editing a scenario.
#include <gtest/gtest.h>

#include <set>

#include "tests/server/server_test_support.h"

namespace servertest {
namespace {

using testsupport::Account;
using testsupport::GameServer;

// Exercises the catalogue and scenario endpoints over HTTP against a server that gtest builds anew
// for each test, with one signed-in player whose token goes with the requests. The read tests
// follow the catalogue from role lists to role details to game kinds and scenarios, and rely on
// seeded ids and counts. The editing tests build a scenario step by step, so there each request
// depends on the state the earlier ones left. A call expected to succeed goes through ParseOk,
// while an expected refusal is read through Parse and its status, or through RefusalText when a
// message must come with it.
class CatalogueTest : public ::testing::Test {
 protected:
  CatalogueTest() : player(server.SignIn("سناریو نویس")) {}
  // Must stay declared before player: members are initialised in declaration order, and player's
  // initialiser calls SignIn on this server.
  GameServer server;
  Account player;
};

TEST_F(CatalogueTest, RolesBySideWithPersianTexts) {
  General g = ParseOk(server.Get("api/roles", player.token));
  std::set<std::string> names;
  // Pairs each list with the side code its roles must carry. The pointers refer into g.data, so g
  // has to outlive the loop.
  const std::pair<const std::optional<std::vector<Models::Response::Role>>*, std::string> sides[] = {
      {&g.data->whites, "1"}, {&g.data->darks, "2"}, {&g.data->independents, "3"}};
  for (const auto& [list, side] : sides) {
    ASSERT_TRUE(*list);
    ASSERT_FALSE((*list)->empty());
    for (const auto& role : **list) {
      EXPECT_EQ(role.side, side) << *role.name;
      ASSERT_TRUE(role.in_game && role.description && role.icon);
      // In UTF-8 a byte of 0x80 or more belongs to a non-ASCII character, so a Latin title fails
      // here. Without the cast, a signed char such as 0xD8 would compare as -40 and fail for
      // Persian too. An empty title reads as the terminating zero and fails as well.
      EXPECT_GE(static_cast<unsigned char>((*role.in_game)[0]), 0x80) << "Persian title for " << *role.name;
      // Searching backwards from position 0 can match only at the very start, so a result of 0
      // means the icon address begins with this prefix.
      EXPECT_EQ(role.icon->rfind(server.base() + "static/roles/", 0), 0u);
      // The set spans all three lists, so a role listed under two sides fails as well as one
      // repeated within a side. Its size is the count expected of the unique list below.
      EXPECT_TRUE(names.insert(*role.name).second) << "listed twice: " << *role.name;
    }
  }
  // Names are matched exactly, so these spellings have to agree letter for letter with what the
  // server sends.
  for (const char* needed : {"Godfather", "Nostra", "Sherlock", "Kane", "Constantine", "Leon", "Gaurd", "Gunner",
                             "Commander", "Reporter", "Natasha", "Strongman", "Keeper", "Detective", "Lawyer", "Hunter",
                             "Jack", "Pro", "Ocean", "Bodyguard", "Doctor", "Zodiak", "SaolGoodman", "Citizen", "Mafia"})
    EXPECT_TRUE(names.count(needed)) << needed;
  // The icon is a full address, while Get takes a path relative to the base, so the base is cut
  // off first.
  std::string icon = (*g.data->darks)[0].icon->substr(server.base().size());
  EXPECT_EQ(server.Get(icon).status, 200);

  General unique = ParseOk(server.Get("api/roles/unique", player.token));
  ASSERT_TRUE(unique.data->roles);
  EXPECT_EQ(unique.data->roles->size(), names.size());
  for (const auto& role : *unique.data->roles) EXPECT_EQ(role.status, 1);
}

TEST_F(CatalogueTest, RoleDetailsCarryAbilities) {
  int with_abilities = 0;
  for (int id = 1; id <= 25; ++id) {
    General g = ParseOk(server.Get("api/roles/details/" + std::to_string(id), player.token));
    ASSERT_TRUE(g.data->role) << id;
    const auto& role = *g.data->role;
    // The list must be present even for a role without abilities: the plain citizen sends an empty
    // list, not a missing one.
    ASSERT_TRUE(role.abilities) << id;
    for (const auto& a : *role.abilities) {
      EXPECT_TRUE(a.id && a.name && a.in_game && a.description && a.icon) << *role.name;
      EXPECT_FALSE(a.created_at.IsZero());
    }
    with_abilities += role.abilities->empty() ? 0 : 1;
    if (role.name == "Godfather") {
      // Stops the test on a wrong count, so the index below is valid. The order matters too: the
      // shot comes first.
      ASSERT_EQ(role.abilities->size(), 3u);
      EXPECT_NE((*role.abilities)[0].name->find("shot"), std::string::npos);
    }
  }
  EXPECT_EQ(with_abilities, 24) << "every role but the plain citizen acts";
  EXPECT_FALSE(Parse(server.Get("api/roles/details/9999", player.token)).status);
}

TEST_F(CatalogueTest, GamesAndScenarioLists) {
  General games = ParseOk(server.Get("api/games", player.token));
  ASSERT_TRUE(games.data->games);
  bool small_kind = false;
  for (const auto& g : *games.data->games) {
    EXPECT_GT(g.game_id, 0);
    EXPECT_TRUE(g.name && g.icon);
    // One kind with a minimum of 4 or less is enough; a kind that sends no minimum counts as 0.
    small_kind = small_kind || g.minimum.value_or(0) <= 4;
  }
  EXPECT_TRUE(small_kind);
  General scenarios = ParseOk(server.Get("api/games/scenarios", player.token));
  ASSERT_TRUE(scenarios.data->games);
  for (const auto& s : *scenarios.data->games) {
    EXPECT_TRUE(s.by_admin);
    EXPECT_TRUE(s.minimum.has_value());
    EXPECT_EQ(server.Get(s.icon->substr(server.base().size())).status, 200);
  }
  General classic = ParseOk(server.Get("api/games/details/1", player.token));
  ASSERT_TRUE(classic.data->game && classic.data->game->roles);
  EXPECT_EQ(classic.data->game->name, "کلاسیک");
  EXPECT_EQ(classic.data->game->roles->size(), 10u);
  General admin = ParseOk(server.Get("api/games/scenario/1", player.token));
  for (const auto& card : {admin.data->game->card0, admin.data->game->card1, admin.data->game->card2,
                           admin.data->game->card3, admin.data->game->card4})
    EXPECT_TRUE(card.has_value());

  General sides = ParseOk(server.Get("api/roles/games/1", player.token));
  // The three sides add up to the ten roles of the same scenario above: 3 + 7 + 0.
  EXPECT_EQ(sides.data->darks->size(), 3u);
  EXPECT_EQ(sides.data->whites->size(), 7u);
  EXPECT_EQ(sides.data->independents->size(), 0u);
  General guesses = ParseOk(server.Get("api/roles/sixsense/games/3", player.token));
  // Side "2" is the dark side, as in the role lists, so this list of guesses offers no dark role.
  for (const auto& r : *guesses.data->roles) EXPECT_NE(r.side, "2") << *r.name;
  General sherlock = ParseOk(server.Get("api/roles/sherlocksixsense/games/3", player.token));
  std::set<std::string> names;
  for (const auto& r : *sherlock.data->roles) EXPECT_TRUE(names.insert(*r.name).second);
  // Sherlock's own list leaves out Sherlock but, unlike the list above, does include a dark role.
  EXPECT_FALSE(names.count("Sherlock"));
  EXPECT_TRUE(names.count("Godfather"));
}

TEST_F(CatalogueTest, EditingFollowsTheScenarioRules) {
  // Each pair breaks one rule: an empty name, a one-letter name (two bytes in UTF-8), then counts
  // that are not a number, too small, too large and empty. With 2 refused here and 3 accepted
  // below, 3 is the smallest size.
  for (const auto& [game, players] : std::vector<std::pair<std::string, std::string>>{
           {"", "6"}, {"ن", "6"}, {"سناریو", "abc"}, {"سناریو", "2"}, {"سناریو", "21"}, {"سناریو", ""}})
    EXPECT_FALSE(RefusalText(server.PostForm("api/games/", {{"game", game}, {"players", players}}, player.token)).empty())
        << game << " " << players;
  EXPECT_FALSE(Parse(server.PostForm("api/games/", {{"game", "کلاسیک"}, {"players", "6"}}, player.token)).status)
      << "the administrators' names are taken";
  General created = ParseOk(server.PostForm("api/games/", {{"game", "سه نفره من"}, {"players", "3"}}, player.token));
  std::string id = std::to_string(created.data->game->id);
  // Returns the status instead of requiring success, so the same helper serves both accepted and
  // refused roles.
  auto add = [&](const std::string& role) {
    return Parse(server.PostForm("api/roles/add/" + id, {{"name", role}}, player.token)).status;
  };
  EXPECT_TRUE(add("Citizen"));
  EXPECT_TRUE(add("Citizen")) << "plain citizens repeat";
  EXPECT_TRUE(add("Doctor"));
  EXPECT_FALSE(add("Mafia")) << "three places are full";
  // Frees one of the three places, so the refusals that follow cannot come from a full scenario:
  // the second Doctor is refused as a repeat, the next name as unknown.
  ParseOk(server.PostForm("api/roles/remove/" + id, {{"name", "Citizen"}}, player.token));
  EXPECT_FALSE(add("Doctor")) << "a Doctor only once";
  EXPECT_FALSE(add("NoSuchRole"));
  EXPECT_FALSE(Parse(server.PostForm("api/roles/remove/" + id, {{"name", "Godfather"}}, player.token)).status);
  EXPECT_TRUE(add("Godfather"));
  General scenario = ParseOk(server.Get("api/games/scenario/" + id, player.token));
  EXPECT_EQ(scenario.data->game->minimum, 3);
  // Citizen, Doctor and Godfather: the removal took one of the two Citizens, not both.
  EXPECT_EQ(scenario.data->game->roles->size(), 3u);

  // Posting a card toggles it, and the response text tells which way it went. A reply without data
  // or response gives an empty string, which equals neither "Added" nor "Removed".
  auto card = [&](const std::string& name) {
    return Parse(server.PostForm("api/games/cards/" + id, {{"name", name}}, player.token)).data.value_or(
        Models::Response::Data{}).response.value_or("");
  };
  const char* cards[] = {"تغییر چهره", "ذهن زیبا", "سکوت بره ها", "دست بند", "افشای هویت", "مسیر سبز"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(card(cards[i]), "Added");
  EXPECT_NE(card(cards[5]), "Added") << "five cards at most";
  // Posting a card already chosen takes it out, which leaves four and makes room for the sixth
  // card refused just before.
  EXPECT_EQ(card(cards[1]), "Removed");
  EXPECT_EQ(card(cards[5]), "Added");
  EXPECT_FALSE(Parse(server.PostForm("api/games/cards/" + id, {{"name", "کارت ناشناخته"}}, player.token)).status);

  // Nobody else sees or edits it; the administrators' scenarios are read-only.
  Account other = server.SignIn("دیگری");
  EXPECT_FALSE(Parse(server.Get("api/games/scenario/" + id, other.token)).status);
  EXPECT_FALSE(Parse(server.PostForm("api/roles/add/" + id, {{"name", "Citizen"}}, other.token)).status);
  EXPECT_FALSE(Parse(server.Get("api/games/scenario/delete/" + id, other.token)).status);
  EXPECT_FALSE(Parse(server.PostForm("api/roles/add/1", {{"name", "Citizen"}}, player.token)).status);
  EXPECT_FALSE(Parse(server.Get("api/games/scenario/delete/1", player.token)).status);

  // The complete scenario makes a lobby; deleted, it is gone from the lists.
  ParseOk(server.PostForm("api/lobbies/create-friendly", {{"game", "سه نفره من"}, {"name", "لابی سه نفره"}, {"password", ""}},
                          player.token));
  // Has to come after the lobby is created, since the lobby request finds the scenario by its
  // name.
  ParseOk(server.Get("api/games/scenario/delete/" + id, player.token));
  General list = ParseOk(server.Get("api/games/scenarios", player.token));
  for (const auto& s : *list.data->games) EXPECT_NE(s.name, "سه نفره من");
  // Its past games can still show it.
  EXPECT_TRUE(Parse(server.Get("api/games/details/" + id, player.token)).status);
}

// Only one of the five places gets a role, so the lobby request that succeeds for a filled
// scenario must be refused here, with a message for the player.
TEST_F(CatalogueTest, IncompleteScenarioMakesNoLobby) {
  General created = ParseOk(server.PostForm("api/games/", {{"game", "نیمه کاره"}, {"players", "5"}}, player.token));
  ParseOk(server.PostForm("api/roles/add/" + std::to_string(created.data->game->id), {{"name", "Citizen"}}, player.token));
  EXPECT_FALSE(RefusalText(server.PostForm("api/lobbies/create-friendly",
                                           {{"game", "نیمه کاره"}, {"name", "لابی"}, {"password", ""}}, player.token))
                   .empty());
}

}  // namespace
}  // namespace servertest
