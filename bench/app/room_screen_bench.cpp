// The real room screen (scenes/LoadingRoom.json with its controller) seated and waiting for players,
// its spinner turning and its timer counting, on the real clock in a shown view driven by the frame
// driver, as the client runs it: CPU over 10 s at 540x960 and 1080x1920, against a bare Qt window
// shown at the same size for the same time. A loopback server answers the ranked join; a push of
// twelve seats (of thirteen needed) seats the players without starting the game. The same screen
// ticked and wholly repainted at 60 frames a second shows what the frame driver and the partial
// repaint save. The loopback server runs in a process of its own, so the CPU figures are the screen's
// alone (all of this process's threads). First, the resident memory of the real client (mafia-client,
// headless) on the sign-in, home and room screens at both sizes, beside a bare Qt window shown at the
// same size.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/asset_library.h"
#include "app/frame_driver.h"
#include "app/scene_view.h"
#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/scene_manager.h"
#include "foundation/scene/change_scene.h"
#include "platform/crash/reporter.h"
#include "platform/http/client.h"
#include "platform/log/log.h"
#include "platform/prefs/prefs.h"
#include "room/room_controller.h"
#include "tests/support/http_fixture/http_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

void RunFor(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
}

// Percent of one core spent over `seconds` of the event loop.
double CpuOver(double seconds) {
  double cpu0 = CpuSeconds();
  auto t0 = Clock::now();
  RunFor(seconds);
  double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  return 100 * (CpuSeconds() - cpu0) / wall;
}

class BareWindow : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::black); }
};

std::string TwelveSeatPush() {
  std::string players;
  for (int i = 0; i < 12; ++i) {
    if (i) players += ",";
    players += R"({"connection":")" + std::to_string(40 + i) + R"(","name":"بازیکن )" +
               std::to_string(i + 1) + R"(","side":"white","state":"in_game","avatar":null,"icon":null,)"
               R"("role":null,"role_name":null,"selected_side":null,"role_showed":false,)"
               R"("side_showed":false,"is_owner":false})";
  }
  return R"({"status":true,"data":{"channel":"room-a","current_state":"created","maximum_players":12,)"
         R"("minimum_players":13,"players":[)" +
         players + "]}}";
}

// The loopback server answering the room's join, in a process of its own: its thread's CPU is not
// the screen's, and getrusage counts every thread of this process.
int FixtureChild() {
  testsupport::HttpFixture server;
  server.AnswerByDefault({.status = 404, .body = "{}"});
  server.Answer("/api/lobbies/join/7", {.body = R"({"status":true,"data":{"channel":"room-a"}})"});
  std::printf("%s\n", server.base_url().c_str());
  std::fflush(stdout);
  char c;
  while (read(0, &c, 1) > 0) {
  }
  return 0;  // the parent closed its end
}

struct FixtureProcess {
  FixtureProcess() {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) return;
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<char*> argv{self.data(), const_cast<char*>("--http-fixture"), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    close(from_child[1]);
    input = to_child[1];
    char line[256] = {};
    size_t n = 0;
    while (n + 1 < sizeof line && read(from_child[0], line + n, 1) == 1 && line[n] != '\n') ++n;
    line[n] = 0;
    close(from_child[0]);
    base_url = line;
  }
  ~FixtureProcess() {
    if (input >= 0) close(input);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
  pid_t pid = -1;
  int input = -1;
  std::string base_url;
};

struct RoomScreen {
  RoomScreen(QSize size, bool videos_move)
      : folder(Temp()),
        store(platform::prefs::Prefs::PathIn(folder), &e),
        http(e),
        crash(platform::crash::Config{.data_folder = folder}),
        change(e.scenes(), crash),
        view(e, assets),
        driver(e, &view, nullptr) {
    platform::log::Configure({.to_stderr = false, .file_path = {}, .min_level = platform::log::Level::Error});
    e.scenes().SetSceneFolder(std::string(MAFIA_SOURCE_DIR) + "/scenes");
    store.SetInt("Id", 41);
    store.SetString("Connection", "41");
    store.SetInt("GameId", 7);
    room::RoomContext c;
    c.app = AppContext{&e, &store, &http, &crash, &change};
    c.base_address = server.base_url;
    c.banner_url = server.base_url + "banner.png";
    room::LoadingRoom::Register(e.scenes(), c);
    view.set_videos_move(videos_move);
    view.resize(size);
    view.show();
    e.scenes().Load("LoadingRoom");
    driver.Start();
    RunFor(1.0);
    if (auto* holder = e.scenes().Find("Room")) {
      if (auto* controller = holder->Get<room::LoadingRoom>()) {
        room::LoadingRoom::_maxCharacters = 12;
        controller->AddCharacter(12);
        realtime::Message message;
        message.channel = "room-a";
        message.name = "connected";
        message.data = TwelveSeatPush();
        message.sender = realtime::Sender::Server;
        controller->OnConnectedMessage(message);
        seated = true;
      }
    }
    RunFor(1.5);  // the seats settle, the caches fill
  }
  ~RoomScreen() {
    driver.Stop();
    room::LoadingRoom::ResetClassState();
    std::filesystem::remove_all(folder);
  }
  static std::string Temp() {
    char pattern[] = "/tmp/mafia-bench-room-screen-XXXXXX";
    return mkdtemp(pattern);
  }

  std::string folder;
  engine::RealClock clock;
  engine::Engine e{clock};
  platform::prefs::Prefs store;
  FixtureProcess server;
  platform::http::Client http;
  platform::crash::Reporter crash;
  ChangeScene change;
  app::AssetLibrary assets;
  app::SceneView view;
  app::FrameDriver driver;
  bool seated = false;
};

// Resident memory (MB) of a child process `at` seconds into its run (read from /proc before it writes
// any screenshot); negative when it failed.
double ChildRssMb(std::vector<std::string> words, double at) {
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  std::this_thread::sleep_for(std::chrono::duration<double>(at));
  double kb = -1;
  if (std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "VmRSS: %lf kB", &kb) == 1) break;
    std::fclose(f);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && kb > 0 ? kb / 1024.0 : -1;
}

// The baseline child: a bare Qt window shown at the given size for the given time.
int BareWindowChild(int argc, char** argv, QSize size, double seconds) {
  QApplication qt(argc, argv);
  BareWindow window;
  window.resize(size);
  window.show();
  RunFor(seconds);
  return 0;
}

// The real client (mafia-client, headless) on one screen, its memory read 3.5 s after start, against a loopback server
// that answers the room's join; the sign-in, home and room screens each in a process of their own.
void ClientMemory(const std::string& self, const std::string& client, QSize size, const std::string& shots) {
  testsupport::HttpFixture server;
  server.AnswerByDefault({.status = 404, .body = "{}"});
  server.Answer("/api/lobbies/join/7", {.body = R"({"status":true,"data":{"channel":"room-a"}})"});
  std::string wxh = std::to_string(size.width()) + "x" + std::to_string(size.height());
  double bare = ChildRssMb({self, "--bare-window", wxh, "5"}, 3.5);
  for (const char* scene : {"Authentication", "Homepage", "LoadingRoom"}) {
    std::string folder = RoomScreen::Temp();
    {
      // A signed-in player with a ranked game picked, as the home screen leaves the store.
      platform::prefs::Prefs store(platform::prefs::Prefs::PathIn(folder), nullptr);
      if (std::string(scene) != "Authentication") {
        store.SetString("token", "bench-token");
        store.SetInt("Id", 41);
        store.SetString("Name", "بازیکن");
        store.SetInt("Coins", 5000);
        store.SetInt("GameId", 7);
      }
    }
    std::string shot_dir = folder + "/shots";
    double mb = ChildRssMb({client, "--headless", "--no-audio", "--duration", "5", "--settle", "4",
                                "--scene", scene, "--size", wxh, "--server", server.base_url(), "--data-dir",
                                folder, "--screenshot-dir", shot_dir},
                           3.5);
    // The screen must still be the one asked for when the run ends (no redirect to another screen).
    bool stayed = std::filesystem::exists(shot_dir + "/" + scene + ".png");
    int shown = 0;
    std::error_code none;
    if (std::filesystem::exists(shot_dir))
    for (auto& f : std::filesystem::directory_iterator(shot_dir, std::filesystem::directory_options::skip_permission_denied)) {
      ++shown;
      if (!shots.empty())
        std::filesystem::copy_file(f.path(), shots + "/client-" + wxh + "-" + f.path().filename().string(),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    const char* name = std::string(scene) == "Authentication" ? "sign-in" : std::string(scene) == "Homepage" ? "home" : "room";
    std::printf("client rss %s %s: %.1f MB (baseline bare Qt window: %.1f MB)%s\n", name, wxh.c_str(), mb,
                bare, stayed && shown == 1 ? "" : "  (the screen changed during the run)");
    std::filesystem::remove_all(folder);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--http-fixture") return FixtureChild();
  if (argc > 3 && std::string(argv[1]) == "--bare-window") {
    int w = 0, h = 0;
    std::sscanf(argv[2], "%dx%d", &w, &h);
    return BareWindowChild(argc, argv, QSize(w, h), std::atof(argv[3]));
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // --screenshots DIR: the seated room at each size, as the view shows it, for a look by eye.
  // --client PATH: another build of mafia-client measured the same way (an older one, for a comparison).
  std::string shots, client = MAFIA_CLIENT_EXE;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--screenshots") shots = argv[i + 1];
    if (std::string(argv[i]) == "--client") client = argv[i + 1];
  }
  char runtime[] = "/tmp/mafia-bench-room-screen-rt-XXXXXX";
  if (mkdtemp(runtime)) setenv("XDG_RUNTIME_DIR", runtime, 1);
  if (!shots.empty()) std::filesystem::create_directories(shots);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // --cpu-only: the CPU figures alone, for quick turns while working on the frame cost.
  bool cpu_only = argc > 1 && std::string(argv[1]) == "--cpu-only";
  // --size WxH: that size alone; --moving-only / --still-only: the sky video moving or still alone,
  // without the 60 fps run (for a profiler).
  std::vector<QSize> sizes{QSize(540, 960), QSize(1080, 1920)};
  bool moving_only = false, still_only = false;
  for (int i = 1; i < argc; ++i) {
    int w = 0, h = 0;
    if (std::string(argv[i]) == "--size" && i + 1 < argc && std::sscanf(argv[i + 1], "%dx%d", &w, &h) == 2)
      sizes = {QSize(w, h)};
    if (std::string(argv[i]) == "--moving-only") moving_only = true;
    if (std::string(argv[i]) == "--still-only") still_only = true;
  }
  if (!cpu_only)
    for (QSize size : {QSize(540, 960), QSize(1080, 1920)}) ClientMemory(self, client, size, shots);
  if (argc > 1 && std::string(argv[1]) == "--memory-only") return 0;
  QApplication qt(argc, argv);
  for (QSize size : sizes) {
    double bare = 0;
    {
      BareWindow window;
      window.resize(size);
      window.show();
      RunFor(0.5);
      bare = CpuOver(5);
    }
    // The day sky behind the table drifts at its own 10 frames a second, as the client plays it by
    // default; with --video-fps 0 it stands still.
    for (bool videos_move : {true, false}) {
      if ((moving_only && !videos_move) || (still_only && videos_move)) continue;
      RoomScreen screen(size, videos_move);
      if (!shots.empty() && videos_move) {
        std::filesystem::create_directories(shots);
        screen.view.grab().toImage().save(QString::fromStdString(shots + "/room-" + std::to_string(size.width()) +
                                                             "x" + std::to_string(size.height()) + ".png"));
      }
      uint64_t f0 = screen.driver.ticks(), p0 = screen.view.paint_count(), l0 = screen.driver.look_frames();
      double cpu = CpuOver(10);
      uint64_t frames = screen.driver.ticks() - f0, paints = screen.view.paint_count() - p0,
               looks = screen.driver.look_frames() - l0;
      bool spinning = screen.view.layout().animating;
      std::printf("room idle cpu %dx%d, %s: %.2f %% of a core (baseline bare Qt window: %.2f %%)   "
                  "%llu frames (%llu of them look frames), %llu paints in 10 s%s%s\n",
                  size.width(), size.height(), videos_move ? "sky video moving" : "sky video still", cpu, bare,
                  static_cast<unsigned long long>(frames), static_cast<unsigned long long>(looks),
                  static_cast<unsigned long long>(paints),
                  spinning ? "" : "  (NOT animating)", screen.seated ? "" : "  (NOT seated)");
      if (!videos_move) continue;
      if (moving_only) break;
      // The same screen driven the old way: every frame at 60 a second, the whole window repainted.
      screen.driver.Stop();
      QTimer fixed;
      fixed.setTimerType(Qt::PreciseTimer);
      QObject::connect(&fixed, &QTimer::timeout, [&] {
        screen.e.Tick();
        screen.view.Refresh(true);
        screen.view.update();
      });
      fixed.start(16);
      RunFor(0.5);
      double whole = CpuOver(5);
      fixed.stop();
      std::printf("room cpu %dx%d, whole window repainted at 60 fps: %.2f %% of a core "
                  "(baseline bare Qt window: %.2f %%)\n",
                  size.width(), size.height(), whole, bare);
    }
  }
  std::filesystem::remove_all(runtime);
  return 0;
}
