// The leak check itself, on made-up records of a short game (a day turn, a night, a day turn): a
// clean table passes, and each way of telling a player too much is found.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/voice_leak/leak_check.h"

namespace voiceleak {
namespace {

using json = nlohmann::json;

// Three players (sessions 1..3, "A" dark); room channel 5. Steps: a turn of B at 0, the mafia's
// night at 10, a turn of C at 20, the win at 30, and the end at 40.
std::vector<Observer> CleanGame() {
  const std::vector<std::string> names = {"A", "B", "C"};
  std::vector<Observer> out;
  // Each pass builds one player's own recording of the same game, with me as its session number,
  // so names[me - 1] is its name and session 1 is A.
  for (uint32_t me = 1; me <= 3; ++me) {
    Observer o;
    o.name = names[me - 1];
    // Side "2" is what makes an observer dark, and it is stamped on every record that add writes
    // for this player.
    std::string side = me == 1 ? "2" : "1";
    auto add = [&](double t, std::string conn, std::string kind, std::string step, json m) {
      o.records.push_back({t, std::move(conn), std::move(kind), std::move(step), side, std::move(m)});
    };
    // The records at -1 come before the first step, so the session, the channels and the three
    // suppressed players are already known when the turn at 0 opens.
    add(-1, "day", "ServerSync", "", {{"session", me}});
    add(-1, "day", "ChannelState", "", {{"channel_id", 0}, {"name", "Root"}});
    add(-1, "day", "ChannelState", "", {{"channel_id", 5}, {"name", "room-1"}});
    for (uint32_t s = 1; s <= 3; ++s)
      add(-1, "day", "UserState", "", {{"session", s}, {"name", names[s - 1]}, {"channel_id", 5}, {"suppress", 1}});
    // A step is one room record followed 0.01 s later by a suppress flag for each of the three
    // players. Every observer gets the same flags, so no two watchers' views differ in a clean
    // game.
    auto step = [&](double t, const std::string& name, std::vector<uint32_t> speakers) {
      add(t, "room", "_step", name, nullptr);
      // This must directly follow the add above, because back() has to be the room record. For
      // speakers {2} it stores 1 for B and 0 for A and C.
      o.records.back().speaking = std::count(speakers.begin(), speakers.end(), me) ? 1 : 0;
      for (uint32_t s = 1; s <= 3; ++s) {
        bool speaks = std::find(speakers.begin(), speakers.end(), s) != speakers.end();
        add(t + 0.01, "day", "UserState", name, {{"session", s}, {"suppress", speaks ? 0 : 1}});
      }
    };
    step(0, "talking", {2});
    // B does not receive its own voice, so this gives one packet each to A and C, the 2 day
    // packets expected below.
    if (me != 2) add(5, "day", "UDPTunnel", "talking", {{"session", 2}, {"sequence", 1}});
    // With no speakers, the flags at 10.01 suppress all three players until the next step.
    step(10, "first_mafia_night", {});
    if (me == 1) {
      // The night server numbers its sessions separately from the day server, so A is 7 here and 1
      // there.
      add(10.5, "night", "ServerSync", "first_mafia_night", {{"session", 7}});
      add(15, "night", "UDPTunnel", "first_mafia_night", {{"session", 8}});
    }
    step(20, "talking", {3});
    step(30, "darks_won", {1, 2, 3});
    add(40, "room", "_step", "", nullptr);
    out.push_back(std::move(o));
  }
  return out;
}

TEST(LeakCheck, ACleanTablePassesAndIsReadThrough) {
  Findings f = Check(CleanGame());
  // The streamed front() is evaluated only when the expectation fails, that is, when leaks is not
  // empty.
  EXPECT_TRUE(f.leaks.empty()) << f.leaks.front();
  EXPECT_EQ(f.day_talk_packets, 2);
  EXPECT_EQ(f.night_talk_packets, 1);
  // These counts must be above zero, or the empty leaks list could simply mean that nothing was
  // examined.
  EXPECT_GT(f.night_samples, 0);
  EXPECT_GT(f.compared_views, 0);
  EXPECT_EQ(f.heard_from["B"], 2);
}

TEST(LeakCheck, EachWayOfTellingTooMuchIsFound) {
  using Records = std::vector<Observer>;
  auto push = [](Observer& o, double t, std::string conn, std::string kind, std::string step, json m) {
    // The side is copied from the observer's first record, so its records must not be empty.
    o.records.push_back({t, std::move(conn), std::move(kind), std::move(step), o.records.front().side, std::move(m)});
    // Appending breaks the time order, so it is restored here. The stable sort keeps a pushed
    // record after existing ones with the same time.
    std::stable_sort(o.records.begin(), o.records.end(), [](const Record& a, const Record& b) { return a.t < b.t; });
  };
  struct Case {
    const char* what;
    std::function<void(Records&)> spoil;
    const char* found;
  } cases[] = {
      {"a citizen on the night server",
       [&](Records& r) { push(r[1], 12, "night", "ServerSync", "first_mafia_night", {{"session", 9}}); },
       "was shown the night server"},
      {"the dark player left free to speak in the room's channel at night",
       [&](Records& r) {
         // At 10.02 this overrides the suppress flag from 10.01 and holds until 20.01, far longer
         // than the 0.3 s slack. Every watcher gets it, so comparing views alone would not reveal
         // it.
         for (auto& o : r) push(o, 10.02, "day", "UserState", "first_mafia_night", {{"session", 1}, {"suppress", 0}});
       },
       "free to speak at night"},
      {"a player who is no speaker of the day step left free to speak, seen by all",
       [&](Records& r) {
         // Only session 3 speaks in the step at 20, so session 1 stays wrongly free until the win
         // at 30 makes everyone a speaker.
         for (auto& o : r) push(o, 20.02, "day", "UserState", "talking", {{"session", 1}, {"suppress", 0}});
       },
       "not a speaker of it"},
      {"the dark players moved out at night, seen by all",
       [&](Records& r) {
         for (auto& o : r) push(o, 10.02, "day", "UserState", "first_mafia_night", {{"session", 1}, {"self_deaf", 1}});
       },
       "differently at night"},
      {"the server tells one watcher more about a third",
       [&](Records& r) { push(r[2], 25, "day", "UserState", "talking", {{"session", 1}, {"mute", 1}}); },
       "looked different"},
      {"voice relayed in the room's channel at night",
       [&](Records& r) { push(r[2], 15, "day", "UDPTunnel", "first_mafia_night", {{"session", 1}}); },
       "at night"},
      {"a silenced player's voice relayed in the day",
       [&](Records& r) { push(r[0], 25, "day", "UDPTunnel", "talking", {{"session", 2}}); },
       "had silenced"},
      {"a permission denied to a player who asked for nothing odd",
       [&](Records& r) { push(r[1], 3, "day", "PermissionDenied", "talking", {{"type", 1}}); },
       "was denied"},
      {"a channel one watcher is shown and the others are not",
       [&](Records& r) { push(r[1], 21, "day", "ChannelState", "talking", {{"channel_id", 9}, {"name", "night-x"}}); },
       "different channels"},
  };
  for (auto& c : cases) {
    // A fresh game for each case keeps one spoiling from hiding behind another.
    Records r = CleanGame();
    c.spoil(r);
    Findings f = Check(r);
    // This has to be an assertion that stops the test, since the message below calls front() on
    // the list.
    ASSERT_FALSE(f.leaks.empty()) << c.what;
    bool named = false;
    // One spoiling may produce several findings, so the expected text may appear in any of them.
    for (auto& l : f.leaks) named = named || l.find(c.found) != std::string::npos;
    EXPECT_TRUE(named) << c.what << ": " << f.leaks.front();
  }
  // What a hostile player brings on itself (a denial) is not held against the server.
  Records r = CleanGame();
  // The denial below is the same as in the table above, so only this flag accounts for the
  // different result.
  r[1].hostile = true;
  push(r[1], 3, "day", "PermissionDenied", "talking", {{"type", 1}});
  EXPECT_TRUE(Check(r).leaks.empty());
}

TEST(LeakCheck, RecordsAreReadFromTheBotsLines) {
  auto records = ReadRecords(
      "{\"t\":1.5,\"conn\":\"day\",\"kind\":\"UserState\",\"step\":\"talking\",\"side\":\"2\","
      "\"m\":{\"session\":3,\"suppress\":1}}\n"
      "not json\n"
      "{\"t\":2,\"conn\":\"room\",\"kind\":\"_step\",\"step\":\"first_mafia_night\",\"side\":\"2\",\"m\":null}\n");
  // The malformed middle line is dropped without ending the read, so records[1] comes from the
  // third line.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_DOUBLE_EQ(records[0].t, 1.5);
  EXPECT_EQ(records[0].m["session"], 3);
  EXPECT_EQ(records[1].kind, "_step");
  Observer o{"A", false, records};
  EXPECT_TRUE(o.dark());
}

}  // namespace
}  // namespace voiceleak
