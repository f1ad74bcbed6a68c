// `./mafia play` end to end, headless: deploy/play.sh starts its own stack (mosquitto, mumble-server,
// mafia-server) on free ports, the real client signs a scripted player in with the code from the
// server's outbox, picks the small ranked game and takes a seat. Two launchers run side by side on
// one out folder: neither may take the other's ports, folders or processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "foundation/format/store_keys.h"
#include "platform/prefs/prefs.h"
#include "tests/support/process.h"
#include "tests/support/server/game_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Real seconds one launcher may take (stack start, sign-in, voice, room entry).
constexpr double kRunLimit = 240;

struct Launch {
  pid_t pid = -1;
  std::string log;
  int code = -1;
};

Launch Spawn(std::vector<std::string> words, const std::vector<std::string>& extra_env,
             const std::string& log) {
  Launch l;
  l.log = log;
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    std::string_view kv(*e);
    if (kv.rfind("DISPLAY=", 0) == 0 || kv.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
        kv.rfind("MAFIA_PLAY_", 0) == 0)
      continue;
    env_strings.emplace_back(kv);
  }
  env_strings.insert(env_strings.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  int rc = posix_spawn(&l.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) l.pid = -1;
  return l;
}

Launch Start(const std::string& out, const std::string& log) {
  return Spawn({"/bin/bash", testsupport::SourceDir() + "/deploy/play.sh", MAFIA_BUILD_DIR, "--headless"},
               {"MAFIA_PLAY_OUT=" + out, "MAFIA_PLAY_TIMEOUT=150", "MAFIA_PLAY_UNTIL=seated"}, log);
}

// Waits for every launcher; one still running at the limit is asked to stop (it cleans up on TERM).
void WaitAll(std::vector<Launch*> launches) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kRunLimit);
  for (Launch* l : launches) {
    while (l->pid > 0) {
      int status = 0;
      pid_t r = waitpid(l->pid, &status, WNOHANG);
      if (r == l->pid) {
        l->code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        l->pid = -1;
      } else if (std::chrono::steady_clock::now() > end) {
        kill(l->pid, SIGTERM);
        waitpid(l->pid, &status, 0);
        l->code = -2;  // timed out
        l->pid = -1;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }
  }
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// The first capture of `pattern` in `text` ("" when it does not occur).
std::string Capture(const std::string& text, const std::string& pattern) {
  std::smatch m;
  std::regex re(pattern);
  return std::regex_search(text, m, re) ? m[1].str() : std::string();
}

bool Accepts(int port) { return testsupport::WaitForTcp(port, 0.3); }

}  // namespace

TEST(PlayLauncher, TwoHeadlessRunsSideBySideEachSeatTheirPlayer) {
  testsupport::TempDir out("mafia-play");
  Launch first = Start(out.path(), out.file("first.log"));
  Launch second = Start(out.path(), out.file("second.log"));
  ASSERT_GT(first.pid, 0);
  ASSERT_GT(second.pid, 0);
  WaitAll({&first, &second});

  std::set<std::string> run_folders, ports;
  for (Launch* l : {&first, &second}) {
    const std::string log = testsupport::ReadFile(l->log);
    SCOPED_TRACE(l->log + ":\n" + log);
    ASSERT_EQ(l->code, 0);
    auto lines = Lines(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("the player is seated: seat "), std::string::npos) << lines.back();

    // The code for the scripted player's number was shown to the person at the terminal.
    const std::string phone = Capture(log, R"(sign-in: number (09\d{9}) sent)");
    ASSERT_EQ(phone.size(), 11u);
    EXPECT_TRUE(std::regex_search(log, std::regex("play: code for " + phone + R"(: \d{4})")));
    EXPECT_NE(log.find("home: ranked game \"بازی سریع سه نفره\" picked"), std::string::npos);
    EXPECT_NE(log.find("home: voice ready"), std::string::npos);

    const std::string run = Capture(log, R"(play: run folder (\S+))");
    ASSERT_FALSE(run.empty());
    run_folders.insert(run);
    // Every side screen was reached through the side menu, and each has its picture.
    for (const char* scene : {"Profile", "Roles", "Histories", "Scores", "Lottery", "Education", "Scenario"})
      EXPECT_NE(log.find(std::string("screen: ") + scene + " shown"), std::string::npos) << scene;
    for (const char* shot :
         {"01-sign-in-terms", "02-sign-in-number", "03-sign-in-code", "04-sign-in-profile", "05-home-menu",
          "06-profile-screen", "07-roles", "08-histories", "09-scores", "10-lottery", "11-education",
          "12-home-friendly-lobbies", "13-scenario", "14-home", "15-home-ranked-games", "16-room"}) {
      QImage image(QString::fromStdString(run + "/screens/" + shot + ".png"));
      EXPECT_FALSE(image.isNull()) << shot;
      EXPECT_LE(image.width(), 540) << shot;
      EXPECT_TRUE(fs::exists(out.path() + "/screens/" + shot + ".png")) << shot;
    }

    // The client quit through the room's quit handler: the visit's keys are gone from the store the
    // player keeps, the account is still signed in.
    {
      platform::prefs::Prefs store(platform::prefs::Prefs::PathIn(run + "/client"));
      EXPECT_EQ(store.GetInt(foundation::keys::kVerified), 1);
      EXPECT_FALSE(store.GetString(foundation::keys::kName).empty());
      EXPECT_FALSE(store.HasKey(foundation::keys::kStep));
      EXPECT_FALSE(store.HasKey(foundation::keys::kCurrentPlayer));
    }

    // Everything it started is gone: no pid files, nothing listening on its ports.
    EXPECT_FALSE(fs::exists(run + "/stack/mosquitto.pid"));
    EXPECT_FALSE(fs::exists(run + "/stack/mumble-server.pid"));
    for (const std::string& pattern : {std::string(R"(mqtt (\d+),)"), std::string(R"(voice (\d+)\))"),
                                       std::string(R"(127\.0\.0\.1:(\d+)/)")}) {
      std::string port = Capture(log, pattern);
      ASSERT_FALSE(port.empty()) << pattern;
      ports.insert(port);
      EXPECT_FALSE(Accepts(std::stoi(port))) << "port " << port << " still answers";
    }
  }
  EXPECT_EQ(run_folders.size(), 2u) << "each run has its own folder";
  EXPECT_EQ(ports.size(), 6u) << "no port is shared between the runs";
}

TEST(ScriptedPlayer, SaysWhyItCannotGoOnAndFails) {
  testsupport::GameServer server;
  struct Case {
    const char* name;
    std::string address;
    std::string outbox;
    const char* says;
  };
  for (const Case& c :
       {Case{"no server", "http://127.0.0.1:1/", server.outbox_path(), "FAILED: the number was not taken: "},
        Case{"no code", server.base(), "/nonexistent/sms-outbox.jsonl",
             "FAILED: timed out after 5 s waiting for a code in /nonexistent/sms-outbox.jsonl"}}) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir("mafia-script");
    testsupport::TempDir runtime("mafia-xdg");
    Launch client = Spawn(
        {MAFIA_CLIENT_EXE, "--headless", "--script", "play", "--outbox", c.outbox, "--server", c.address,
         "--data-dir", dir.file("data"), "--screenshot-dir", dir.file("shots"), "--script-timeout", "5"},
        {"XDG_RUNTIME_DIR=" + runtime.path()}, dir.file("client.log"));
    WaitAll({&client});
    const std::string log = testsupport::ReadFile(client.log);
    EXPECT_EQ(client.code, 1) << log;
    EXPECT_NE(log.find(c.says), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(dir.file("shots/03-failure.png"))) << "the screen it stopped at";
  }
}

// One person alone: the empty seats fill with bots, the scripted player plays the whole game through
// to the win and back home, pictures each kind of step, and the last line says who won.
TEST(PlayLauncher, BotsFillTheTableAndTheHeadlessPlayerPlaysTheWholeGame) {
  testsupport::TempDir out("mafia-play");
  Launch run = Spawn({"/bin/bash", testsupport::SourceDir() + "/deploy/play.sh", MAFIA_BUILD_DIR, "--headless"},
                     {"MAFIA_PLAY_OUT=" + out.path(), "MAFIA_PLAY_TIMEOUT=150", "MAFIA_PLAY_TIME_SCALE=10",
                      "MAFIA_PLAY_BOTS_AFTER=1"},
                     out.file("play.log"));
  ASSERT_GT(run.pid, 0);
  WaitAll({&run});
  const std::string log = testsupport::ReadFile(run.log);
  ASSERT_EQ(run.code, 0) << log;
  auto lines = Lines(log);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(std::regex_search(lines.back(), std::regex("^play: the game is over: the (citizens|mafia|independent) won$")))
      << lines.back();
  EXPECT_NE(log.find("play: bot 2 (ربات 2) goes to fill room"), std::string::npos) << log;
  EXPECT_NE(log.find("[play] table: turn passed"), std::string::npos) << "the player passed its own turn";
  EXPECT_NE(log.find("[play] game over: "), std::string::npos);
  // The quick game has a day turn, a night and a win (three seats go to chaos instead of a vote).
  for (const char* kind : {"day-turn", "night", "win", "home-after-game"}) {
    bool found = false;
    for (auto& entry : fs::directory_iterator(out.path() + "/screens"))
      found = found || entry.path().filename().string().find(std::string("-") + kind + ".png") != std::string::npos;
    EXPECT_TRUE(found) << kind;
  }
}
