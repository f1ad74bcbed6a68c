// Stored keys made from a prefix and a seat number or a scenario name.
#include "foundation/format/store_keys.h"

#include <gtest/gtest.h>

#include <clocale>

namespace foundation::keys {
namespace {

// Compares built keys and key constants with literal texts. Numbered keys are a prefix plus a
// decimal number, named keys a prefix plus the name, and the catalogue holds fixed spellings. The
// expected texts are written out so that a changed prefix or constant fails here, since values
// stored under the old key would no longer be found.
TEST(StoreKeys, NumberedKeysUseAsciiDecimal) {
  struct Case {
    std::string key;
    const char* expected;
  };
  for (const Case& c : {Case{Player(3), "Player3"}, Case{PlayerState(0), "PlayerState0"},
                        Case{PlayerId(11), "PlayerId11"}, Case{Reports(12), "Reports12"},
                        Case{AbilityName(2), "AbilityName2"}, Case{AbilityOnSelf(0), "AbilityOnSelf0"},
                        Case{AbilityMax(1), "AbilityMax1"}, Case{AbilityOnDay(1), "AbilityOnDay1"},
                        Case{AbilityOnNight(2), "AbilityOnNight2"}, Case{AbilityInGame(0), "AbilityInGame0"},
                        Case{AbilityId(1), "AbilityId1"}, Case{Numbered("X", 2147483647), "X2147483647"}}) {
    EXPECT_EQ(c.key, c.expected);
  }
}

TEST(StoreKeys, DigitsStayAsciiUnderAnyLocale) {
  // A Persian locale, where installed, must not change the key.
  std::setlocale(LC_ALL, "fa_IR.UTF-8");
  // Four digits are enough for a locale's grouping mark to show, as well as its own digits.
  EXPECT_EQ(Player(1234), "Player1234");
  // The locale is process-wide, so it goes back to the startup default for the tests that follow.
  std::setlocale(LC_ALL, "C");
}

// Spaces, Persian letters and ASCII digits in a name are kept, and an empty name leaves the bare
// prefix.
TEST(StoreKeys, NamedKeysAppendTheNameUnchanged) {
  EXPECT_EQ(Game("سناریو من 2"), "Gameسناریو من 2");
  EXPECT_EQ(GamePlayers("Classic 10"), "GamePlayersClassic 10");
  EXPECT_EQ(Game(""), "Game");
}

// Case and underscores matter: Role_name and RoleName are two different keys.
TEST(StoreKeys, CatalogueSpellings) {
  EXPECT_EQ(kToken, "token");
  EXPECT_EQ(kCurrentPlayer, "CurrentPlayer");
  EXPECT_EQ(kCurrentPlayers, "current_players");
  EXPECT_EQ(kSpeakerID, "speakerID");
  EXPECT_EQ(kJudgementRound, "judgement_round");
  EXPECT_EQ(kRole_id, "Role_id");
  EXPECT_EQ(kRole_name, "Role_name");
  EXPECT_EQ(kRoleName, "RoleName");
  EXPECT_EQ(kRoomStartRemovals.front(), "CurrentState");
  EXPECT_EQ(kRoomStartRemovals.back(), "RebornLock");
  EXPECT_EQ(kRoomExitRemovals[1], "CurrentPlayer");
}

}  // namespace
}  // namespace foundation::keys
