// The real window on a virtual X server (Xvfb), pressed like a person with xdotool and looked at with
// ImageMagick's import: a signed-in player opens the side menu, sees it, and reaches every side screen
// through it and back.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>

#include <QImage>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "foundation/format/store_keys.h"
#include "platform/prefs/prefs.h"
#include "tests/support/mumble/mumble_server.h"
#include "tests/support/process.h"
#include "tests/support/server/game_server.h"

extern char** environ;

namespace {

using testsupport::Shell;
using testsupport::WaitFor;

namespace keys = foundation::keys;

pid_t Spawn(std::vector<std::string> words, const std::vector<std::string>& extra_env, const std::string& log) {
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // The given settings replace the inherited ones (the suite runs with QT_QPA_PLATFORM=offscreen).
  auto overridden = [&](std::string_view kv) {
    for (const auto& e : extra_env)
      if (kv.substr(0, kv.find('=') + 1) == std::string_view(e).substr(0, e.find('=') + 1)) return true;
    return false;
  };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("DISPLAY=", 0) != 0 && !overridden(*e)) env.emplace_back(*e);
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

class RealWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import"})
      ASSERT_FALSE(Shell(std::string("command -v ") + tool).empty()) << tool << " is missing (deploy/packages.txt)";
    display = ":" + std::to_string(90 + testsupport::FreeTcpPort() % 400);
    xvfb = Spawn({"Xvfb", display, "-screen", "0", "600x1000x24", "-nolisten", "tcp"}, {}, dir.file("xvfb.log"));
    ASSERT_GT(xvfb, 0);
    ASSERT_TRUE(WaitFor([&] { return !Shell("DISPLAY=" + display + " xdotool getdisplaygeometry 2>/dev/null").empty(); }, 10));

    // A player who signed in before: the client refreshes him and goes home.
    me = server.SignIn("سارا");
    data = dir.file("client");
    {
      platform::prefs::Prefs store(platform::prefs::Prefs::PathIn(data));
      store.SetInt(keys::kVerified, 1);
      store.SetInt(keys::kPrivacyAccepted, 1);
      store.SetString(keys::kToken, me.token);
      store.Commit();
    }
    reports = data + "/crash-reports.jsonl";
    client = Spawn({MAFIA_CLIENT_EXE, "--server", server.base(), "--data-dir", data, "--broker",
                    server.broker().host() + ":" + std::to_string(server.broker().port()), "--voice",
                    voice.host() + ":" + std::to_string(voice.port()), "--voice-cert", voice.cert_file(),
                    "--size", "540x960", "--no-audio"},
                   {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + dir.path()},
                   dir.file("client.log"));
    ASSERT_GT(client, 0);
    ASSERT_TRUE(WaitFor([&] { return !Window().empty(); }, 40)) << testsupport::ReadFile(dir.file("client.log"));
  }
  void TearDown() override {
    if (client > 0) {
      kill(client, SIGTERM);
      waitpid(client, nullptr, 0);
    }
    if (xvfb > 0) {
      kill(xvfb, SIGTERM);
      waitpid(xvfb, nullptr, 0);
    }
  }
  std::string X() { return "DISPLAY=" + display + " "; }
  std::string Window() {
    std::string id = Shell(X() + "xdotool search --onlyvisible --class mafia 2>/dev/null | head -1");
    if (id.empty()) id = Shell(X() + "xdotool search --onlyvisible --name . 2>/dev/null | tail -1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
  }
  // A press at a point of the 1080x1920 reference screen (the window shows it at half size).
  void Press(int ref_x, int ref_y) {
    Shell(X() + "xdotool mousemove --window " + Window() + " " + std::to_string(ref_x / 2) + " " +
        std::to_string(ref_y / 2) + " click 1");
  }
  QImage Look() {
    std::string path = dir.file("look.png");
    Shell(X() + "import -window " + Window() + " " + path + " 2>/dev/null");
    QImage image(QString::fromStdString(path));
    if (const char* keep = std::getenv("MAFIA_LOOK_DIR"))
      image.save(QString(keep) + "/window-" + QString::number(++looks_) + ".png");
    return image;
  }
  // Scene changes leave their "Static Scene" report with the scene's name.
  bool Reached(const std::string& scene, size_t after) {
    std::string text = testsupport::ReadFile(reports);
    return text.size() > after && text.find("\"stack_trace\":\"" + scene + "\"", after) != std::string::npos;
  }

  testsupport::TempDir dir;
  testsupport::MumbleServer voice;
  testsupport::GameServer server;
  testsupport::Account me;
  std::string display, reports;
  std::string data;
  pid_t xvfb = -1, client = -1;
  int looks_ = 0;
};

int Changed(const QImage& a, const QImage& b, QRect area) {
  int n = 0;
  area &= a.rect() & b.rect();
  for (int y = area.top(); y <= area.bottom(); y += 2)
    for (int x = area.left(); x <= area.right(); x += 2) n += a.pixel(x, y) != b.pixel(x, y);
  return n * 4;
}

}  // namespace

TEST_F(RealWindow, TheSideMenuShowsAndLeadsToEveryScreen) {
  ASSERT_TRUE(WaitFor([&] { return Reached("Homepage", 0); }, 30)) << "the refresh did not go home";
  // The refresh reports the move five seconds before it loads home; then the home screen's checks.
  std::this_thread::sleep_for(std::chrono::seconds(9));
  QImage home = Look();
  ASSERT_FALSE(home.isNull());
  ASSERT_EQ(home.width(), 540);

  Press(80, 110);  // ☰
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  QImage menu = Look();
  EXPECT_GT(Changed(home, menu, QRect(340, 0, 200, 960)), 200 * 960 * 6 / 10) << "no menu at the right edge";
  EXPECT_LT(Changed(home, menu, QRect(0, 0, 250, 960)), 250 * 960 / 20) << "the menu is not at the right edge";
  Press(80, 110);
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  EXPECT_LT(Changed(home, Look(), QRect(0, 0, 540, 960)), 540 * 960 / 50) << "the closed menu left a trace";

  // Items from the top of the menu, 120 reference pixels apart.
  const char* screens[] = {"Profile", "Roles", "Histories", "Scores", "Lottery", "Education"};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(screens[i]);
    size_t before = testsupport::ReadFile(reports).size();
    Press(80, 110);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    Press(870, 340 + 120 * i);
    ASSERT_TRUE(WaitFor([&] { return Reached(screens[i], before); }, 10)) << "the press did not open the screen";
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_GT(Changed(home, Look(), QRect(0, 0, 540, 960)), 540 * 960 / 5) << "the screen does not show";
    before = testsupport::ReadFile(reports).size();
    Press(995, 110);  // back
    ASSERT_TRUE(WaitFor([&] { return Reached("Homepage", before); }, 10)) << "back did not go home";
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
}

// The desktop's URL handler starts a second client with the link: it hands the link to this one, which
// opens the screen, and ends at once.
TEST_F(RealWindow, ALinkGivenToASecondStartOpensItsScreenInTheRunningClient) {
  ASSERT_TRUE(WaitFor([&] { return Reached("Homepage", 0); }, 30)) << "the refresh did not go home";
  std::this_thread::sleep_for(std::chrono::seconds(9));
  QImage home = Look();
  ASSERT_FALSE(home.isNull());
  const std::string log = dir.file("second.log");
  pid_t second = Spawn({MAFIA_CLIENT_EXE, "--data-dir", data, "mafia://open?Roles"},
                       {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + dir.path()}, log);
  ASSERT_GT(second, 0);
  int status = -1;
  bool ended = WaitFor([&] { return waitpid(second, &status, WNOHANG) == second; }, 10);
  if (!ended) {
    kill(second, SIGTERM);
    waitpid(second, &status, 0);
  }
  ASSERT_TRUE(ended) << "the second start opened a client of its own\n" << testsupport::ReadFile(log);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testsupport::ReadFile(log);
  // A link opens its screen without the scene-change report: the window shows it.
  EXPECT_TRUE(WaitFor([&] { return Changed(home, Look(), QRect(0, 0, 540, 960)) > 540 * 960 / 5; }, 10))
      << "the running client did not open the link";
  EXPECT_NE(testsupport::ReadFile(log).find("handed"), std::string::npos) << testsupport::ReadFile(log);
}
