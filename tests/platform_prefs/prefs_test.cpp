// The key-value store: defaults, typed keys, odd key names, wipes, persistence and frame batching.
#include "platform/prefs/prefs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "engine/engine.h"
#include "tests/support/process.h"

namespace {

using platform::prefs::Prefs;

class PrefsTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir{"mafia-prefs"};
  std::string path = Prefs::PathIn(dir.path());
};

TEST_F(PrefsTest, FreshStoreReadsDefaults) {
  Prefs prefs(path);
  EXPECT_EQ(prefs.GetInt("Coins"), 0);
  EXPECT_EQ(prefs.GetString("token"), "");
  EXPECT_FALSE(prefs.HasKey("Verified"));
  EXPECT_FALSE(prefs.HasKey("token"));
}

struct KeyCase {
  const char* key;
};

class PrefsKeyTest : public PrefsTest, public ::testing::WithParamInterface<KeyCase> {};

// Keys are stored unchanged, whatever they hold: spaces, Persian letters, quotes, SQL.
TEST_P(PrefsKeyTest, KeyRoundTripsUnchanged) {
  Prefs prefs(path);
  std::string key = GetParam().key;
  prefs.SetInt(key, 42);
  EXPECT_TRUE(prefs.HasKey(key));
  EXPECT_EQ(prefs.GetInt(key), 42);
  EXPECT_FALSE(prefs.HasKey(key + " "));
  prefs.SetString(key, "متن");
  EXPECT_EQ(prefs.GetString(key), "متن");
  prefs.DeleteKey(key);
  EXPECT_FALSE(prefs.HasKey(key));
}

INSTANTIATE_TEST_SUITE_P(Names, PrefsKeyTest,
                         ::testing::Values(KeyCase{"GameMy Scenario"}, KeyCase{"Gameسناریوی من"},
                                           KeyCase{"GamePlayers شب  مافیا "}, KeyCase{"Player3"},
                                           KeyCase{"x'); DROP TABLE prefs; --"}, KeyCase{"token"},
                                           KeyCase{""}));

TEST_F(PrefsTest, KeysAreCaseSensitive) {
  Prefs prefs(path);
  prefs.SetString("Name", "a");
  EXPECT_FALSE(prefs.HasKey("name"));
  EXPECT_EQ(prefs.GetString("name"), "");
}

TEST_F(PrefsTest, AKeyHoldsOneTypeAtATime) {
  Prefs prefs(path);
  // The host's menu stores the seat object's name; an int reader then sees 0.
  prefs.SetString("OwnerSelected", "Player5");
  EXPECT_EQ(prefs.GetInt("OwnerSelected"), 0);
  EXPECT_EQ(prefs.GetString("OwnerSelected"), "Player5");
  // The moderator's menu stores the seat index; the text reader then sees "".
  prefs.SetInt("OwnerSelected", 5);
  EXPECT_EQ(prefs.GetString("OwnerSelected"), "");
  EXPECT_EQ(prefs.GetInt("OwnerSelected"), 5);
  // A text that looks like a number is still a text.
  prefs.SetString("Coins", "12");
  EXPECT_EQ(prefs.GetInt("Coins"), 0);
  EXPECT_TRUE(prefs.HasKey("Coins"));
}

TEST_F(PrefsTest, Int32RangeAndEmptyTexts) {
  Prefs prefs(path);
  prefs.SetInt("min", INT32_MIN);
  prefs.SetInt("max", INT32_MAX);
  prefs.SetString("empty", "");
  EXPECT_EQ(prefs.GetInt("min"), INT32_MIN);
  EXPECT_EQ(prefs.GetInt("max"), INT32_MAX);
  EXPECT_TRUE(prefs.HasKey("empty"));
  EXPECT_EQ(prefs.GetString("empty"), "");
  std::string with_nul("a\0b", 3);
  prefs.SetString("nul", with_nul);
  EXPECT_EQ(prefs.GetString("nul"), with_nul);
}

TEST_F(PrefsTest, DeleteAllWipesEverything) {
  Prefs prefs(path);
  prefs.SetString("token", "t");
  prefs.SetInt("Verified", 1);
  prefs.SetString("Gameشب", "x");
  prefs.DeleteAll();
  EXPECT_FALSE(prefs.HasKey("token"));
  EXPECT_FALSE(prefs.HasKey("Verified"));
  EXPECT_FALSE(prefs.HasKey("Gameشب"));
  prefs.SetInt("Coins", 3);  // usable right after
  EXPECT_EQ(prefs.GetInt("Coins"), 3);
}

TEST_F(PrefsTest, ValuesSurviveClosingAndReopening) {
  {
    Prefs prefs(path);
    prefs.SetString("token", "abc");
    prefs.SetInt("Coins", 250);
    prefs.SetInt("Gone", 1);
    prefs.DeleteKey("Gone");
  }
  Prefs again(path);
  EXPECT_EQ(again.GetString("token"), "abc");
  EXPECT_EQ(again.GetInt("Coins"), 250);
  EXPECT_FALSE(again.HasKey("Gone"));
}

TEST_F(PrefsTest, UseAfterCloseThrows) {
  Prefs prefs(path);
  prefs.Close();
  EXPECT_THROW(prefs.GetInt("Coins"), std::logic_error);
}

// What a second connection (another process, a crash) would find on disk.
std::string ReadOther(const std::string& path, const char* key) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT value FROM prefs WHERE key = ?1", -1, &s, nullptr);
  sqlite3_bind_text(s, 1, key, -1, SQLITE_TRANSIENT);
  std::string out = "<missing>";
  if (sqlite3_step(s) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  sqlite3_finalize(s);
  sqlite3_close(db);
  return out;
}

std::string JournalMode(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &s, nullptr);
  std::string out;
  if (sqlite3_step(s) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  sqlite3_finalize(s);
  sqlite3_close(db);
  return out;
}

TEST_F(PrefsTest, WithoutEngineEveryWriteLandsAtOnce) {
  Prefs prefs(path);
  prefs.SetString("Channel", "room-1");
  EXPECT_EQ(ReadOther(path, "Channel"), "room-1");
  EXPECT_EQ(JournalMode(path), "wal");
}

TEST_F(PrefsTest, OneFramesWritesLandInOneTransaction) {
  engine::VirtualClock clock;
  engine::Engine engine(clock);
  Prefs prefs(path, &engine);
  prefs.SetString("Step", "Start");
  prefs.SetString("Time", "Start");
  prefs.DeleteKey("IsWatcher");
  // Inside the frame the store reads its own writes, another connection sees none of them.
  EXPECT_EQ(prefs.GetString("Step"), "Start");
  EXPECT_EQ(ReadOther(path, "Step"), "<missing>");
  EXPECT_EQ(ReadOther(path, "Time"), "<missing>");
  engine.Tick();
  EXPECT_EQ(ReadOther(path, "Step"), "Start");
  EXPECT_EQ(ReadOther(path, "Time"), "Start");
  // The next frame opens a new transaction.
  prefs.SetString("Step", "Joined");
  EXPECT_EQ(ReadOther(path, "Step"), "Start");
  engine.Tick();
  EXPECT_EQ(ReadOther(path, "Step"), "Joined");
}

TEST_F(PrefsTest, ClosingCommitsTheOpenFrame) {
  engine::VirtualClock clock;
  engine::Engine engine(clock);
  {
    Prefs prefs(path, &engine);
    prefs.SetInt("Coins", 9);
    EXPECT_EQ(ReadOther(path, "Coins"), "<missing>");
  }
  EXPECT_EQ(ReadOther(path, "Coins"), "9");
  engine.Tick();  // the hook went with the store
}

}  // namespace
