/*
 * Runs the client from command line to exit code. RunClient builds its parts as locals in order of
 * need: options, Qt application, clock, engine, assets, screens, sound, window, frame driver. It
 * then loads the first scene and gives control to Qt's event loop, while the driver's after_frame
 * callback feeds SceneShooter and catches a first scene that failed to load. The callbacks hold
 * these locals by reference, so the driver is stopped and the screens are torn down before the
 * function returns.
 */
#include "app/client_app.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>

#include "app/asset_library.h"
#include "app/audio_output.h"
#include "app/frame_driver.h"
#include "app/persian_text.h"
#include "app/quit_on_window_gone.h"
#include "app/quit_signals.h"
#include "app/scene_view.h"
#include "app/sound_notice.h"
#include "assets/clip_index.h"
#include "bots/scaled_clock.h"
#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/scene_manager.h"

namespace app {

namespace {

// Writes one PNG per scene visit once the scene has had time to settle.
class SceneShooter {
 public:
  SceneShooter(std::string dir, double settle) : dir_(std::move(dir)), settle_(settle) {}

  // A visit lasts as long as the name stays the same. With settle 1.0 and a scene first seen at
  // 4.0, the picture is taken on the first frame at 5.0 or later.
  void AfterFrame(const std::string& scene, double now, SceneView& view) {
    if (dir_.empty() || scene.empty()) return;
    if (scene != scene_) {
      // A scene left before it settled still gets its picture; this has to run before scene_
      // changes, since Shoot names and counts by it.
      if (!shot_) Shoot(view);
      scene_ = scene;
      since_ = now;
      shot_ = false;
    }
    if (!shot_ && now - since_ >= settle_) Shoot(view);
  }
  void Finish(SceneView& view) {
    if (!shot_ && !scene_.empty()) Shoot(view);
  }

 private:
  void Shoot(SceneView& view) {
    if (scene_.empty()) return;
    // Set before saving, so a file that cannot be written is reported once instead of on every
    // frame.
    shot_ = true;
    int visit = ++visits_[scene_];
    // The first visit to Lobby gives Lobby.png, the third Lobby-3.png.
    std::string name = scene_ + (visit > 1 ? "-" + std::to_string(visit) : "") + ".png";
    std::filesystem::create_directories(dir_);
    std::string path = (std::filesystem::path(dir_) / name).string();
    if (view.Screenshot().save(QString::fromStdString(path), "PNG")) {
      std::cout << "screenshot " << path << std::endl;
    } else {
      std::cerr << "cannot write screenshot " << path << "\n";
    }
  }

  std::string dir_;
  double settle_;
  std::string scene_;
  double since_ = 0;
  bool shot_ = true;
  std::map<std::string, int> visits_;
};

class Host final : public ClientHost {
 public:
  Host(SceneView& view, std::string dir) : view_(view), dir_(std::move(dir)) {}
  std::string Screenshot(const std::string& name) override {
    if (dir_.empty()) return {};
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    std::string path = (std::filesystem::path(dir_) / (name + ".png")).string();
    // Called from inside a frame: lay out what this frame changed so far, not the last frame's picture.
    view_.Refresh(true);
    return view_.Screenshot().save(QString::fromStdString(path), "PNG") ? path : std::string();
  }
  void Quit(int code) override {
    // Out of the frame that asked: the loop ends between frames.
    QTimer::singleShot(0, qApp, [code] { QApplication::exit(code); });
  }
  QWidget& window() override { return view_; }

 private:
  SceneView& view_;
  std::string dir_;
};

}  // namespace

int RunClient(int argc, char** argv, const InstallScreens& install) {
  auto started = std::chrono::steady_clock::now();
  std::vector<std::string> args(argv + 1, argv + argc);
  // Parsed before QApplication exists: Qt takes up the system locale, under which strtod could
  // expect a decimal comma.
  ParsedOptions parsed = ParseClientOptions(args);
  if (parsed.help || !parsed.error.empty()) {
    if (!parsed.error.empty()) std::cerr << parsed.error << "\n";
    std::cerr << ClientUsage();
    // --help wins over a bad option: both texts are printed, yet the code is 0.
    return parsed.help ? 0 : 2;
  }
  const ClientOptions& options = parsed.options;
  // Qt picks its platform plugin while QApplication is constructed, so this has to come first; a
  // value the user set is kept.
  if (options.headless && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);

  QApplication qt(argc, argv);
  QApplication::setApplicationName("mafia");
  QApplication::setLayoutDirection(Qt::RightToLeft);
  QApplication::setFont(UiFont(15));
  if (!PersianFontAvailable())
    std::cerr << "[app] Noto Sans Arabic UI is not installed (fonts-noto-ui-core): Persian text falls back\n";

  // A faster clock for headless runs against a server at the same time scale (tests, bots' tables).
  std::unique_ptr<engine::Clock> clock;
  if (options.time_scale != 1)
    clock = std::make_unique<bots::ScaledClock>(options.time_scale);
  else
    clock = std::make_unique<engine::RealClock>();
  engine::Engine engine(*clock);
  engine.set_frame_rate(options.frame_rate);
  auto& scenes = engine.scenes();
  scenes.SetSceneFolder(options.scene_folder);

  AssetLibrary assets;
  std::filesystem::path beside = std::filesystem::path(options.scene_folder).parent_path() / "assets";
  std::error_code ec;
  if (std::filesystem::is_directory(beside, ec)) assets.AddFolder(beside.string());
  // Each folder goes ahead of those before it: with --asset-dir a --asset-dir b, b is searched
  // first, then a, then the folder beside the scenes.
  for (auto& dir : options.asset_dirs) assets.AddFolder(dir);
  assets.SetScene(&scenes);

  std::unique_ptr<InstalledScreens> installed;
  if (install) installed = install(engine, options);
  const bool screens_end_run = installed && installed->ends_run();

  // Generated clips fill in the scenes' clip files and lengths before the controllers start.
  assets::InstallClipIndex(scenes, std::make_shared<assets::ClipIndex>(assets.clip_index()));

  std::unique_ptr<AudioBackend> backend;
  if (options.audio && !options.headless) {
    backend = std::make_unique<QtAudioBackend>();
  } else {
    backend = std::make_unique<RecordingAudioBackend>();
  }
  AudioOutput audio(assets, std::move(backend));

  SceneView view(engine, assets);
  view.setWindowTitle(QString::fromUtf8("مافیا"));
  view.resize(options.width, options.height);
  view.set_videos_move(options.video_fps > 0);
  view.show();
  // windowHandle() is null until show() has created the native window.
  QuitOnWindowGone window_gone(view.windowHandle());
  if (options.audio && !options.headless && NoSoundDevice()) {
    std::cerr << "[app] no sound device: music and voice are off\n";
    ShowSoundNotice(view);
  }

  FrameDriver::Options driving;
  driving.idle_interval_ms = options.idle_interval_ms;
  driving.video_fps = options.video_fps;
  FrameDriver driver(engine, &view, &audio, driving);

  SceneShooter shooter(screens_end_run ? std::string() : options.screenshot_dir, options.settle);
  bool first_frame_reported = false;
  driver.after_frame = [&] {
    shooter.AfterFrame(scenes.active_scene(), engine.now(), view);
    // No active scene after the first tick means the load failed. Checking that tick alone keeps a
    // later gap between scenes from ending the run.
    if (driver.ticks() == 1 && scenes.active_scene().empty()) {
      std::cerr << "scene '" << options.scene << "' could not be loaded from " << options.scene_folder
                << "\n";
      QApplication::exit(1);
    }
  };
  if (options.exit_after_first_frame) {
    QObject::connect(&view, &SceneView::painted, &qt, [&] {
      // The exit below is only queued, so another paint may come before it; the flag keeps the
      // report to one.
      if (first_frame_reported || scenes.active_scene().empty()) return;
      first_frame_reported = true;
      double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
      std::cout << "first frame " << ms << " ms after main" << std::endl;
      QTimer::singleShot(0, &qt, [] { QApplication::exit(0); });
    });
  }
  if (options.headless && !options.exit_after_first_frame && !screens_end_run) {
    // This timer counts real time: 3 seconds at --time-scale 10 cover about 30 seconds of engine
    // time.
    QTimer::singleShot(static_cast<int>(options.duration * 1000), &qt, [&] {
      shooter.Finish(view);
      QApplication::exit(0);
    });
  }

  Host host(view, options.screenshot_dir);
  if (installed) installed->Started(host);
  auto quit_signals = std::make_unique<QuitOnSignals>();

  scenes.Load(options.scene);
  driver.Start();
  int code = QApplication::exec();
  driver.Stop();
  quit_signals.reset();
  // Reset by hand because installed is declared before the view and the host: left to the end of
  // the scope, it would outlive the host it was given in Started.
  if (installed) {
    installed->Quitting();
    installed.reset();
  }
  return code;
}

}  // namespace app
