// The client's store when the process dies mid-write and when its data folder fills: it opens again,
// whole, and every key holds a value that was written to it, never a torn one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/prefs/prefs.h"
#include "tests/support/process.h"

namespace {

using platform::prefs::Prefs;

constexpr int kKeys = 16;

std::string Key(int k) { return "key" + std::to_string(k); }
// A value that tells its generation and can be checked whole: "g:<gen>:" followed by filler.
std::string Value(int gen, int k) {
  std::string head = "g:" + std::to_string(gen) + ":";
  return head + std::string(200 + k * 37, static_cast<char>('a' + (gen + k) % 26));
}
// The generation of a whole value, or -1 for a torn or foreign one.
int GenerationOf(const std::string& v) {
  if (v.rfind("g:", 0) != 0) return -1;
  size_t colon = v.find(':', 2);
  if (colon == std::string::npos) return -1;
  int gen = std::stoi(v.substr(2, colon - 2));
  for (int k = 0; k < kKeys; ++k)
    if (v == Value(gen, k)) return gen;
  return -1;
}

std::string IntegrityOf(const std::string& path) {
  sqlite3* db = nullptr;
  std::string result = "cannot open";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
      result = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return result;
}

// A child writes generation after generation over every key, one commit per write, and is killed
// at a different moment each round.
TEST(PrefsFaultsTest, KilledDuringABurstOfWritesOpensWithEveryKeyOldOrNew) {
  testsupport::TempDir dir;
  const std::string path = Prefs::PathIn(dir.path());
  int last_seen = -1;
  for (int round = 0; round < 5; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      try {
        Prefs prefs(path);
        int gen = prefs.GetInt("generation");
        for (bool told = false;; told = true) {
          ++gen;
          for (int k = 0; k < kKeys; ++k) prefs.SetString(Key(k), Value(gen, k));
          prefs.SetInt("generation", gen);
          if (!told) (void)!write(ready[1], "x", 1);
        }
      } catch (...) {
        _exit(3);
      }
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1) << "the writer did not start";
    close(ready[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + round * 13));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;

    Prefs prefs(path);
    EXPECT_EQ(IntegrityOf(path), "ok");
    int generation = prefs.GetInt("generation");
    EXPECT_GT(generation, last_seen) << "committed generations were lost";
    last_seen = generation;
    // Keys are written in order, then the generation: the first keys may be one ahead of the later.
    int first = GenerationOf(prefs.GetString(Key(0)));
    for (int k = 0; k < kKeys; ++k) {
      int gen = GenerationOf(prefs.GetString(Key(k)));
      ASSERT_GE(gen, 0) << "torn value in " << Key(k);
      EXPECT_TRUE(gen == first || gen == first - 1) << Key(k) << " holds " << gen << ", key0 " << first;
      EXPECT_TRUE(gen == generation || gen == generation + 1) << Key(k) << " holds " << gen;
    }
  }
}

// RLIMIT_FSIZE stands in for a full data folder (no mount without root): writes fail with a clear
// error, what was stored before stays, and the store opens whole once there is room again.
TEST(PrefsFaultsTest, FullDataFolderGivesAClearErrorAndKeepsTheStore) {
  testsupport::TempDir dir;
  const std::string path = Prefs::PathIn(dir.path());
  {
    Prefs prefs(path);
    for (int k = 0; k < kKeys; ++k) prefs.SetString(Key(k), Value(1, k));
    prefs.SetInt("generation", 1);
  }
  signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead of the signal ending the process
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  std::string error;
  {
    Prefs prefs(path);
    rlimit small = before;
    small.rlim_cur = 256 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    try {
      for (int i = 0; i < 10000; ++i) prefs.SetString("big" + std::to_string(i), std::string(8192, 'z'));
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    // Overwrites of the old keys fail the same way and leave the old values.
    try {
      for (int k = 0; k < kKeys; ++k) prefs.SetString(Key(k), Value(2, k) + std::string(300000, 'y'));
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(GenerationOf(prefs.GetString(Key(3))), 1);
    setrlimit(RLIMIT_FSIZE, &before);
  }
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_NE(error.find("prefs: SetString failed"), std::string::npos) << error;
  EXPECT_NE(error.find("disk"), std::string::npos) << "the error should say what went wrong: " << error;

  EXPECT_EQ(IntegrityOf(path), "ok");
  Prefs prefs(path);
  EXPECT_EQ(prefs.GetInt("generation"), 1);
  for (int k = 0; k < kKeys; ++k) EXPECT_EQ(GenerationOf(prefs.GetString(Key(k))), 1) << Key(k);
  prefs.SetString("after", "room again");
  EXPECT_EQ(prefs.GetString("after"), "room again");
}

}  // namespace
