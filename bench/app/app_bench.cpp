// The desktop front end's figures, each beside a baseline:
//   1. process start to the first painted frame of a scene (mafia-client --exit-after-first-frame),
//      against a bare Qt window's first paint;
//   2. CPU of an idle view over 10 s, against the same view repainted at a fixed 60 frames a second,
//      and with a background video playing;
//   3. frame time (tick, layout, drawing) of 18 seats animating, against the same seats standing still,
//      and drawn the way the view paints them on screen (only the changed boxes).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/asset_library.h"
#include "app/frame_driver.h"
#include "app/layer_cache.h"
#include "app/paint_diff.h"
#include "app/scene_painter.h"
#include "app/scene_view.h"
#include "app/video_background.h"
#include "engine/clock.h"
#include "engine/components.h"
#include "engine/engine.h"
#include "engine/scene_manager.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// User plus system time of this process, summed over all its threads. Child processes are not in
// it, and with several threads busy it can grow faster than wall time.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// Wall time of a child process from spawn to exit, in ms; negative when it failed.
double TimeChild(std::vector<std::string> words) {
  // The pointers lead into the strings of `words`, which is taken by value and so stays alive
  // until the spawn. posix_spawn needs the closing null, and it does not search PATH, so the first
  // word must be a path to the executable.
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's output and errors go to /dev/null, so they don't mix with the figures printed
  // here.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto start = Clock::now();
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  // Blocks without a time limit: the child has to end by itself, which is why both commands timed
  // here are ones that quit after their first frame.
  waitpid(pid, &status, 0);
  double ms = Ms(Clock::now() - start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// Sorts its own copy, so the caller's samples keep their order. With 5 samples it takes index 2,
// the middle one; with an even count it takes the upper of the two middle values, so index 20 of
// 40. No samples give 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Picks a sample by rank without interpolating: for 300 samples, p = 0.95 gives index 285, the
// 286th smallest. The min keeps p = 1 on the last element, where the index would otherwise be one
// past the end.
double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

// The baseline child: a bare window that quits on its first paint.
class BlankWindow : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), Qt::black);
    // The zero timer fires only once control is back in the event loop, so the paint event
    // finishes before the application quits.
    QTimer::singleShot(0, [] { QApplication::exit(0); });
  }
};

// Runs in the spawned copy of this program and inherits the parent's environment, hence the
// offscreen platform set in main. Its window is 540x960, the size the idle view uses too.
int BlankChild(int argc, char** argv) {
  QApplication qt(argc, argv);
  BlankWindow w;
  w.resize(540, 960);
  w.show();
  return QApplication::exec();
}

// Waits inside an event loop rather than sleeping, so timers, the frame driver and paint events
// keep running meanwhile. The whole measurement depends on that.
void RunFor(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
}

// Alternates client and blank runs, so a slow spell of the machine falls on both sides. The blank
// child is this same executable started with a switch that main checks first.
void FirstFrame(const std::string& self) {
  std::vector<double> client, blank;
  for (int i = 0; i < 5; ++i) {
    client.push_back(TimeChild({MAFIA_CLIENT_EXE, "--headless", "--no-audio", "--exit-after-first-frame",
                                "--scene-folder", MAFIA_BENCH_SCENES, "--scene", "Idle"}));
    blank.push_back(TimeChild({self, "--blank-child"}));
  }
  double c = Median(client), b = Median(blank);
  std::printf("first painted frame, process start -> paint (median of 5)\n");
  std::printf("  mafia-client, home-like scene:   %8.1f ms\n", c);
  std::printf("  bare Qt window (baseline):       %8.1f ms   ratio %.2f\n", b, b > 0 ? c / b : 0);
}

// What one measuring window cost: CPU as a percentage of one core, and how far the frame and paint
// counters moved during it.
struct Usage {
  double cpu_percent;
  uint64_t frames;
  uint64_t paints;
};

// Takes the counters, CPU time and clock before and after running the event loop, and reports the
// differences. 0.5 s of CPU over a 10 s wall gives 5 %. The frame counter is passed as a callable
// because the driver counts its own ticks while the fixed baseline counts in a local variable.
Usage Measure(double seconds, engine::Engine& e, app::SceneView& view,
              const std::function<uint64_t()>& frames) {
  uint64_t f0 = frames(), p0 = view.paint_count();
  double cpu0 = CpuSeconds();
  auto t0 = Clock::now();
  RunFor(seconds);
  double wall = Ms(Clock::now() - t0) / 1000;
  return {100 * (CpuSeconds() - cpu0) / wall, frames() - f0, view.paint_count() - p0};
}

// Measures three states of one view in turn: idle, with a video playing, then repainted at a fixed
// rate. The order matters, since each stage changes the scene or the driver the next one starts
// from.
void IdleCpu() {
  engine::RealClock clock;
  engine::Engine e(clock);
  e.scenes().SetSceneFolder(MAFIA_BENCH_SCENES);
  app::AssetLibrary assets;
  app::SceneView view(e, assets);
  view.resize(540, 960);
  view.show();
  app::FrameDriver driver(e, &view, nullptr);
  e.scenes().Load("Idle");
  driver.Start();
  // Lets the scene load and settle, so the start-up work stays out of the idle figure.
  RunFor(1.5);
  Usage idle = Measure(10, e, view, [&] { return driver.ticks(); });

  // With a day video behind everything.
  auto video = engine::Object::Create("Day");
  // Anchors from 0 to 1 with no extra width or height stretch the video over its whole parent.
  video->rect.anchor_min_x = video->rect.anchor_min_y = 0;
  video->rect.anchor_max_x = video->rect.anchor_max_y = 1;
  video->rect.width = video->rect.height = 0;
  auto& v = video->Add<engine::Video>();
  v.clip = "day";
  v.Play();
  engine::Object* canvas = e.scenes().Find("Canvas");
  // Ownership of the object passes to the canvas here; later it is reached by name through
  // Child("Day").
  canvas->AddChild(std::move(video));
  RunFor(0.5);
  Usage with_video = Measure(5, e, view, [&] { return driver.ticks(); });
  // The driver must stop before the fixed timer starts, or both would tick the engine and the
  // baseline would carry the cost of two. Hiding the video brings the scene back to the idle
  // content the first figure was taken on.
  driver.Stop();
  canvas->Child("Day")->SetActive(false);

  // Baseline: the same view ticked and repainted at a fixed 60 frames a second.
  QTimer fixed;
  fixed.setTimerType(Qt::PreciseTimer);
  uint64_t fixed_frames = 0;
  QObject::connect(&fixed, &QTimer::timeout, [&] {
    e.Tick();
    view.Refresh(true);
    view.update();  // the whole window, as a view without partial repaints does
    ++fixed_frames;
  });
  // The timer takes whole milliseconds, so 16 stands in for 60 frames a second; it comes to 62.5
  // at most.
  fixed.start(16);
  RunFor(0.5);
  Usage naive = Measure(5, e, view, [&] { return fixed_frames; });
  fixed.stop();

  std::printf("CPU of a view with nothing changing (getrusage, 540x960)\n");
  std::printf("  idle, 10 s:                      %8.2f %%   %4llu frames, %3llu paints\n", idle.cpu_percent,
              static_cast<unsigned long long>(idle.frames), static_cast<unsigned long long>(idle.paints));
  std::printf("  fixed 60 fps repaint (baseline): %8.2f %%   %4llu frames, %3llu paints   ratio %.3f\n",
              naive.cpu_percent, static_cast<unsigned long long>(naive.frames),
              static_cast<unsigned long long>(naive.paints),
              naive.cpu_percent > 0 ? idle.cpu_percent / naive.cpu_percent : 0);
  std::printf("  background video playing, 5 s:  %8.2f %%   %4llu frames, %3llu paints\n",
              with_video.cpu_percent, static_cast<unsigned long long>(with_video.frames),
              static_cast<unsigned long long>(with_video.paints));
}

// Eighteen seats like the room's: background, avatar, tinted frame, name, speaking mark.
void BuildSeats(engine::Engine& e, bool animate) {
  auto canvas = engine::Object::Create("Canvas");
  canvas->rect.anchor_min_x = canvas->rect.anchor_min_y = 0;
  canvas->rect.anchor_max_x = canvas->rect.anchor_max_y = 1;
  canvas->rect.width = canvas->rect.height = 0;
  auto& bg = canvas->Add<engine::Image>();
  bg.sprite = std::make_shared<engine::Sprite>(engine::Sprite{"bg-room", nullptr, {}, 0.5f, 0.5f});
  auto sprite = [](const std::string& name) {
    return std::make_shared<engine::Sprite>(engine::Sprite{name, nullptr, {}, 0.5f, 0.5f});
  };
  for (int i = 0; i < 18; ++i) {
    auto seat = engine::Object::Create("Seat" + std::to_string(i));
    // Three columns by six rows: seat 7 is column 1, row 2, anchored at x 0.5, y 0.42. Both
    // anchors are equal, so the seat keeps the fixed size set below.
    seat->rect.anchor_min_x = seat->rect.anchor_max_x = 0.2f + 0.3f * (i % 3);
    seat->rect.anchor_min_y = seat->rect.anchor_max_y = 0.1f + 0.16f * (i / 3);
    seat->rect.width = 240;
    seat->rect.height = 280;
    seat->Add<engine::Image>().sprite = sprite("seat-bg");
    auto& anim = seat->Add<engine::Animator>();
    anim.states = {"Idle", "Blink"};
    anim.current_state = animate ? "Blink" : "Idle";
    auto add = [&](const std::string& name, const std::string& picture, float y, float size) {
      auto o = engine::Object::Create(name);
      o->rect.y = y;
      o->rect.width = o->rect.height = size;
      auto& img = o->Add<engine::Image>();
      img.sprite = sprite(picture);
      return o;
    };
    // Eight pictures go round the eighteen seats, so seat 8 shows the same avatar as seat 0.
    auto avatar = add("Avatar", "avatar-" + std::to_string(i % 8 + 1), 30, 170);
    auto frame = add("Role Frame", "frame-plain", 30, 190);
    frame->Get<engine::Image>()->color = i % 4 == 0 ? engine::Color::Red() : engine::Color::White();
    auto speak = add("Speak", "mark-speak", 110, 60);
    auto& pulse = speak->Add<engine::Animator>();
    pulse.states = {"Idle", "Speak"};
    pulse.current_state = animate ? "Speak" : "Idle";
    auto name = engine::Object::Create("Name");
    name->rect.y = -100;
    name->rect.width = 230;
    name->rect.height = 60;
    auto& label = name->Add<engine::Label>();
    // Each Persian digit takes two bytes in UTF-8, so the substring starts at twice the digit and
    // is two bytes long: digit 3 is bytes 6 and 7. Any other step would cut a character in half.
    label.text =
        "بازیکن " + std::string(i < 9 ? "" : "۱") + std::string("۰۱۲۳۴۵۶۷۸۹").substr((i % 10) * 2, 2);
    label.font_size = 34;
    seat->AddChild(std::move(avatar));
    seat->AddChild(std::move(frame));
    seat->AddChild(std::move(speak));
    seat->AddChild(std::move(name));
    canvas->AddChild(std::move(seat));
  }
  e.scenes().Add(std::move(canvas));
}

// Frame times in ms, plus whether the last layout still reported animation; SeatFrames prints a
// warning when a run meant to move did not.
struct FrameTimes {
  double mean, p50, p95;
  bool animating;
};

// As the view paints on screen: the layers brought up to date, then only the changed region painted
// over the last picture from them.
FrameTimes TimePartialFrames(QSize size) {
  engine::VirtualClock clock;
  engine::Engine e(clock);
  app::AssetLibrary assets;
  app::SceneView view(e, assets);
  BuildSeats(e, true);
  app::LayerCache layers;
  QImage picture(size, QImage::Format_ARGB32_Premultiplied);
  QTransform screen = view.ScreenTransform(QSizeF(size));
  bool animating = false;
  std::vector<double> ms;
  for (int i = 0; i < 330; ++i) {
    auto t0 = Clock::now();
    clock.advance(e.frame_interval());
    e.Tick();
    app::SceneLayout layout = app::LayoutScene(e.scenes(), e.now());
    animating = layout.animating;
    QRegion region = layers.Update(layout, screen, size, assets, e.now(), {});
    QPainter p(&picture);
    layers.Paint(p, region, layout, assets, e.now(), {});
    // Ends the painter before the clock is read, so its remaining work counts towards this frame.
    p.end();
    // 330 frames less the first 30 leave 300 samples; the early ones include filling the layers.
    if (i >= 30) ms.push_back(Ms(Clock::now() - t0));
  }
  double sum = 0;
  for (double m : ms) sum += m;
  return {sum / ms.size(), Percentile(ms, 0.5), Percentile(ms, 0.95), animating};
}

// The counterpart that draws the whole picture anew every frame. The virtual clock moves by
// exactly one frame interval per turn, so the animation goes through the same moments however slow
// the machine is, and nothing waits between frames.
FrameTimes TimeFrames(bool animate, QSize size) {
  engine::VirtualClock clock;
  engine::Engine e(clock);
  app::AssetLibrary assets;
  app::SceneView view(e, assets);
  BuildSeats(e, animate);
  bool animating = false;
  std::vector<double> ms;
  for (int i = 0; i < 330; ++i) {
    auto t0 = Clock::now();
    clock.advance(e.frame_interval());
    e.Tick();
    animating = view.Refresh(e.TakeDirty()).animating;
    QImage frame = view.Render(size);
    if (i >= 30) ms.push_back(Ms(Clock::now() - t0));  // the first frames fill the picture caches
  }
  double sum = 0;
  for (double m : ms) sum += m;
  return {sum / ms.size(), Percentile(ms, 0.5), Percentile(ms, 0.95), animating};
}

// The whole-drawn moving run serves twice: as the baseline for the cached layers, and as the
// figure set against still seats. Each run builds its own engine and assets, so no cache carries
// over through them.
void SeatFrames() {
  std::printf("frame time, 18 seats (tick + layout + drawing), 300 frames\n");
  for (QSize size : {QSize(540, 960), QSize(1080, 1920)}) {
    FrameTimes moving = TimeFrames(true, size);
    FrameTimes still = TimeFrames(false, size);
    FrameTimes partial = TimePartialFrames(size);
    std::printf("18-seat animated frame %dx%d, from cached layers: %.2f ms mean, p95 %.2f ms "
                "(baseline same frame wholly drawn: %.2f ms mean)%s\n",
                size.width(), size.height(), partial.mean, partial.p95, moving.mean,
                partial.animating ? "" : "  (NOT animating)");
    std::printf("  %4dx%-4d animating:             mean %6.2f ms  p50 %6.2f  p95 %6.2f%s\n", size.width(),
                size.height(), moving.mean, moving.p50, moving.p95,
                moving.animating ? "" : "  (NOT animating)");
    std::printf("  %4dx%-4d still (baseline):      mean %6.2f ms  p50 %6.2f  p95 %6.2f   ratio %.2f\n",
                size.width(), size.height(), still.mean, still.p50, still.p95,
                still.mean > 0 ? moving.mean / still.mean : 0);
  }
}

// One new frame of the day sky drawn over a whole window, the dearest thing the view draws: against a
// plain copy of a window of pixels.
void SkyFrames() {
  for (QSize size : {QSize(540, 960), QSize(1080, 1920)}) {
    QImage window(size, QImage::Format_ARGB32_Premultiplied);
    QImage copy(size, QImage::Format_ARGB32_Premultiplied);
    copy.fill(Qt::darkBlue);
    std::vector<double> sky, blit;
    for (int i = 0; i < 40; ++i) {
      // The inner braces destroy the painter before the time is taken, so the sample covers the
      // finished drawing.
      auto t0 = Clock::now();
      {
        QPainter p(&window);
        app::PaintVideo(p, QRectF(QPointF(0, 0), QSizeF(size)), "bg-day", i / app::kVideoFrameRate);
      }
      sky.push_back(Ms(Clock::now() - t0));
      t0 = Clock::now();
      {
        QPainter p(&window);
        // Source mode overwrites the pixels without blending, which makes this a plain copy.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, copy);
      }
      blit.push_back(Ms(Clock::now() - t0));
    }
    std::printf("sky video frame %dx%d: %.2f ms median (baseline copy of a whole window: %.2f ms)\n", size.width(),
                size.height(), Median(sky), Median(blit));
  }
}

}  // namespace

// The child switch is handled before anything else, so a blank child neither makes a temporary
// folder nor runs the benchmarks.
int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--blank-child") return BlankChild(argc, argv);
  // Must come before the QApplication is built and before children are spawned: Qt reads the
  // platform at construction, and the children inherit the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  char runtime[] = "/tmp/mafia-bench-app-XXXXXX";
  // mkdtemp writes the real name into `runtime` in place, and the removal at the end relies on
  // that.
  if (mkdtemp(runtime)) setenv("XDG_RUNTIME_DIR", runtime, 1);
  // The link gives the executable's full path however the program was started, which posix_spawn
  // needs to start it again.
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();

  FirstFrame(self);
  QApplication qt(argc, argv);
  IdleCpu();
  SeatFrames();
  SkyFrames();
  std::filesystem::remove_all(runtime);
  return 0;
}
