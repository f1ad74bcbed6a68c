// `./mafia play` with a window, on a virtual X server: the launcher gives the client a private runtime
// folder when none is set (no Qt warning about it), and a window destroyed from outside — no close
// request, as when another X client or a crashed window manager takes it away — still ends the client
// through its quit handler, and the launcher then stops the server and the stack.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"

// Starts a virtual X server and the play script as child processes, destroys the client's window
// through a separate X connection, and reads the outcome from the exit status and the logs. Spawn
// launches both children with a controlled environment, and Capture later pulls the run folder and
// the port numbers out of the play log. Each step waits for the one before: the display must
// answer before the script starts, and the window must exist before it can be destroyed. Both
// children are stopped and reaped before the log is judged.
extern char** environ;

namespace {

using testsupport::Shell;
using testsupport::WaitFor;

// Runs a program with its output in `log` and returns its pid, or -1 if it could not be started.
// argv and envp only point into the strings, so words and env must stay unchanged until the spawn
// call returns.
pid_t Spawn(std::vector<std::string> words, const std::vector<std::string>& extra_env, const std::string& log) {
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  // Drops the variables that would tie the child to the developer's own session. What the caller
  // wants of them comes in through extra_env, so no name appears twice.
  for (char** e = environ; *e; ++e) {
    std::string_view kv(*e);
    if (kv.rfind("DISPLAY=", 0) == 0 || kv.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
        kv.rfind("XDG_RUNTIME_DIR=", 0) == 0 || kv.rfind("MAFIA_PLAY_", 0) == 0 ||
        kv.rfind("QT_QPA_PLATFORM=", 0) == 0)
      continue;
    env.emplace_back(kv);
  }
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Must follow the opening of descriptor 1: stderr becomes a copy of it, and both streams write
  // to the log through one shared file offset.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Gives the first group of the first match, or an empty string if there is none. On "local stack
// (mqtt 1884" the pattern used for the broker yields "1884".
std::string Capture(const std::string& text, const std::string& pattern) {
  std::smatch m;
  return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : std::string();
}

// What XDestroyWindow does, from another client: the window goes with no WM_DELETE_WINDOW.
bool DestroyWindow(const std::string& display, uint32_t window) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  // xcb_connect hands back an object even when it fails, so that one has to be disconnected as
  // well.
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  // The checked form waits until the X server has dealt with the request; disconnecting right
  // after an unchecked one would leave the result unknown. No error means the window existed and
  // is gone.
  xcb_generic_error_t* error = xcb_request_check(c, xcb_destroy_window_checked(c, window));
  bool ok = error == nullptr;
  free(error);
  xcb_disconnect(c);
  return ok;
}

}  // namespace

TEST(WindowLaunch, ADestroyedWindowEndsTheClientAndTheStack) {
  for (const char* tool : {"Xvfb", "xdotool"})
    ASSERT_FALSE(Shell(std::string("command -v ") + tool).empty()) << tool << " is missing (deploy/packages.txt)";
  testsupport::TempDir dir;
  // Gives a display from :90 to :489; a free port of 40123 leaves 123, hence ":213".
  const std::string display = ":" + std::to_string(90 + testsupport::FreeTcpPort() % 400);
  pid_t xvfb = Spawn({"Xvfb", display, "-screen", "0", "600x1000x24", "-nolisten", "tcp"}, {}, dir.file("xvfb.log"));
  ASSERT_GT(xvfb, 0);
  const std::string x = "DISPLAY=" + display + " ";
  ASSERT_TRUE(WaitFor([&] { return !Shell(x + "xdotool getdisplaygeometry 2>/dev/null").empty(); }, 10));

  const std::string log = dir.file("play.log");
  pid_t play = Spawn({"/bin/bash", testsupport::SourceDir() + "/deploy/play.sh", MAFIA_BUILD_DIR, "--size", "540x960"},
                     {"DISPLAY=" + display, "MAFIA_PLAY_OUT=" + dir.file("out")}, log);
  ASSERT_GT(play, 0);
  std::string window;
  bool shown = WaitFor(
      [&] {
        window = Shell(x + "xdotool search --onlyvisible --class mafia 2>/dev/null | head -1");
        return !window.empty();
      },
      90);
  int status = 0;
  // FAIL returns at once, so both children are stopped and reaped before it. The log is still
  // there to print, because the temporary folder lives until the test ends.
  if (!shown) {
    kill(play, SIGTERM);
    waitpid(play, &status, 0);
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    FAIL() << "no window\n" << testsupport::ReadFile(log);
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));  // the first scene is up
  ASSERT_TRUE(DestroyWindow(display, static_cast<uint32_t>(std::stoul(window))));

  // With WNOHANG, waitpid returns 0 while the script runs and its pid once it has ended, filling
  // in status. That call also reaps it, so the second waitpid below is made only when this wait
  // has timed out.
  bool ended = WaitFor([&] { return waitpid(play, &status, WNOHANG) == play; }, 40);
  if (!ended) {
    kill(play, SIGTERM);
    waitpid(play, &status, 0);
  }
  // Stopped before the first ASSERT below, which would otherwise return and leave the X server
  // running.
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
  const std::string said = testsupport::ReadFile(log);
  ASSERT_TRUE(ended) << "the client runs on without its window\n" << said;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
  EXPECT_NE(said.find("play: the client closed"), std::string::npos) << said;

  const std::string run = Capture(said, "play: run folder (\\S+)");
  ASSERT_FALSE(run.empty()) << said;
  const std::string client_err = testsupport::ReadFile(run + "/client.err");
  EXPECT_NE(client_err.find("destroyed without a close request"), std::string::npos) << client_err;
  EXPECT_EQ(client_err.find("XDG_RUNTIME_DIR"), std::string::npos) << client_err;

  // The server and the stack are gone with the client.
  const std::string mqtt = Capture(said, "local stack \\(mqtt (\\d+)");
  // The ports are read from the script's own output. Each must be found before std::stoi, which
  // throws on an empty string, and a connection attempt of 0.3 seconds must then fail.
  const std::string backend = Capture(said, "mafia-server on loopback HTTP (\\d+)");
  const std::string https = Capture(said, "front on https://127\\.0\\.0\\.1:(\\d+)/");
  ASSERT_FALSE(mqtt.empty()) << said;
  ASSERT_FALSE(backend.empty()) << said;
  ASSERT_FALSE(https.empty()) << said;
  EXPECT_FALSE(testsupport::WaitForTcp(std::stoi(mqtt), 0.3)) << "the broker is still up";
  EXPECT_FALSE(testsupport::WaitForTcp(std::stoi(backend), 0.3)) << "mafia-server is still up";
  EXPECT_FALSE(testsupport::WaitForTcp(std::stoi(https), 0.3)) << "the server's front is still up";
}
