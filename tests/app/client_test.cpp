// mafia-client's command line and its headless screenshots.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <filesystem>
#include <string_view>

#include "app/client_options.h"
#include "tests/app/view_fixture.h"
#include "tests/support/process.h"

namespace {

// Tests the client's command line in two ways: by calling the parser directly, and by running the
// built program and looking at what it leaves behind. The parser reports a bad argument through
// its error text, which is empty on success. RunClient() starts the program without a display,
// sends its output to a log and waits for its exit code. The screenshot tests then read that log
// and the picture, both written to a temporary folder.
TEST(ClientOptions, ReadsEveryFlagAndRefusesBadValues) {
  auto ok = app::ParseClientOptions({"--scene",
                                     "Homepage",
                                     "--scene-folder",
                                     "/s",
                                     "--asset-dir",
                                     "/a",
                                     "--asset-dir",
                                     "/b",
                                     "--headless",
                                     "--screenshot-dir",
                                     "/shots",
                                     "--duration",
                                     "2.5",
                                     "--settle",
                                     "0.5",
                                     "--size",
                                     "720x1280",
                                     "--no-audio",
                                     "--frame-rate",
                                     "30",
                                     "--idle-interval",
                                     "250",
                                     "--exit-after-first-frame"});
  ASSERT_TRUE(ok.error.empty()) << ok.error;
  const auto& o = ok.options;
  EXPECT_EQ(o.scene, "Homepage");
  EXPECT_EQ(o.scene_folder, "/s");
  // A repeated --asset-dir adds a folder and keeps the order given; it doesn't replace the earlier
  // one.
  EXPECT_EQ(o.asset_dirs, (std::vector<std::string>{"/a", "/b"}));
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.screenshot_dir, "/shots");
  EXPECT_DOUBLE_EQ(o.duration, 2.5);
  EXPECT_DOUBLE_EQ(o.settle, 0.5);
  EXPECT_EQ(o.width, 720);
  EXPECT_EQ(o.height, 1280);
  EXPECT_FALSE(o.audio);
  EXPECT_DOUBLE_EQ(o.frame_rate, 30);
  EXPECT_EQ(o.idle_interval_ms, 250);
  EXPECT_TRUE(o.exit_after_first_frame);

  // A bare word without a flag is taken as the scene's name.
  auto positional = app::ParseClientOptions({"LoadingRoom"});
  EXPECT_EQ(positional.options.scene, "LoadingRoom");
  EXPECT_FALSE(positional.options.scene_folder.empty()) << "defaults to the repository's scenes/";

  // Covers several kinds of refusal: "10x10" has the right form but isn't accepted as a size,
  // "--scene" lacks its value, and "--what" is no known flag.
  for (std::vector<std::string> bad : {std::vector<std::string>{"--size", "big"},
                                       {"--size", "10x10"},
                                       {"--duration", "-1"},
                                       {"--frame-rate", "0"},
                                       {"--idle-interval", "x"},
                                       {"--scene"},
                                       {"--what"}}) {
    EXPECT_FALSE(app::ParseClientOptions(bad).error.empty()) << bad[0];
  }
}

// Runs the client to its end with its output in `log`; returns its exit code.
int RunClient(const std::vector<std::string>& args, const std::string& log) {
  std::vector<std::string> words{MAFIA_CLIENT_EXE};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings held by `words`, so `words` must not change from here until the
  // spawn. The null added below ends the list, as posix_spawn requires.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Must follow the open above: it copies descriptor 1, by then the log, onto 2, so that errors
  // land in the same file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::string platform = "QT_QPA_PLATFORM=offscreen";
  std::vector<char*> env;
  // An inherited platform setting is left out, so that the offscreen one added below is the only
  // entry of that name.
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("QT_QPA_PLATFORM=", 0) != 0) env.push_back(*e);
  env.push_back(platform.data());
  env.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns an error number when it fails, and there is then no child to wait for.
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A client ended by a signal has no exit code and also gives -1, which can't be mistaken for a
  // real code (0 to 255).
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HeadlessClient, WritesAScreenshotOfTheSceneItShows) {
  testsupport::TempDir dir;
  std::string shots = dir.path() + "/shots";
  int code = RunClient({"--headless", "--scene-folder", apptest::DataDir(), "--scene", "Widgets",
                        "--screenshot-dir", shots, "--duration", "1", "--settle", "0.2", "--size", "540x960"},
                       dir.file("client.log"));
  ASSERT_EQ(code, 0) << testsupport::ReadFile(dir.file("client.log"));
  // The picture is named after the scene, inside the screenshot folder.
  QImage shot(QString::fromStdString(shots + "/Widgets.png"));
  ASSERT_FALSE(shot.isNull()) << testsupport::ReadFile(dir.file("client.log"));
  EXPECT_EQ(shot.size(), QSize(540, 960));
  // The red tinted square sits left of centre, 20..170 x 405..555 at this size.
  QRgb p = shot.pixel(95, 480);
  // Bounds and not exact values, so small differences in drawing or tinting don't matter.
  EXPECT_GT(qRed(p), 240);
  EXPECT_LT(qGreen(p), 16);
}

TEST(HeadlessClient, AnUnknownSceneIsAnError) {
  testsupport::TempDir dir;
  int code =
      RunClient({"--headless", "--scene-folder", apptest::DataDir(), "--scene", "Nowhere", "--duration", "5"},
                dir.file("client.log"));
  // Besides the exit code, the log must name the scene, so the user can tell what wasn't found.
  EXPECT_EQ(code, 1);
  EXPECT_NE(testsupport::ReadFile(dir.file("client.log")).find("Nowhere"), std::string::npos);
}

}  // namespace
