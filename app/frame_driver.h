// Drives the engine's frames from the Qt event loop, at full rate only while something moves.
//
// Busy (user input in the last half second, a visible change in the last tenth, a tween moving): the
// timer fires at once and Engine::Tick itself waits in poll() on the I/O sources' sockets until the
// frame deadline, so sockets are served the moment they are readable and frames come at the frame
// rate. Only loops moving (a busy spinner, a blink): frames at the rate those looks need. A background
// video alone: frames at the video's own low rate. Idle: the next frame comes when the earliest
// routine's timer is due, at most `idle_interval_ms` later, which keeps per-frame clocks going and
// costs almost nothing; a socket event then waits at most that long, and any user input ends the idle
// state at once. The view repaints only what changed, so a frame that changes nothing paints nothing.
//
// While only loops move and nothing has changed for a moment, most of their frames are look frames:
// no engine frame, no walk of the scene, only the moving looks brought up to the time. An engine frame
// still comes at least every `idle_interval_ms` (the per-frame clocks), and at once when the engine has
// something waiting (a posted callback, a routine due, a socket ready).
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

#include "app/scene_view.h"

namespace engine {
class Engine;
}

namespace app {

class AudioOutput;

class FrameDriver : public QObject {
  Q_OBJECT

 public:
  struct Options {
    int idle_interval_ms = 100;
    int video_fps = 5;
    double linger_seconds = 0.5;         // after user input
    double change_linger_seconds = 0.1;  // after a visible change of the scene's own
  };

  FrameDriver(engine::Engine& engine, SceneView* view, AudioOutput* audio, Options options);
  FrameDriver(engine::Engine& engine, SceneView* view, AudioOutput* audio)
      : FrameDriver(engine, view, audio, Options{}) {}

  void Start();
  void Stop();
  // Something happened that the scene must react to now (input): the next frame runs at once.
  void Wake();

  // Frames of every kind, and those of them that were look frames.
  uint64_t ticks() const { return ticks_; }
  uint64_t look_frames() const { return look_frames_; }
  bool busy() const { return busy_; }
  // Runs after every frame (headless screenshots, exit checks).
  std::function<void()> after_frame;

 private:
  void Frame();
  void Schedule(int interval_ms);

  engine::Engine& engine_;
  SceneView* view_;
  AudioOutput* audio_;
  Options options_;
  QTimer timer_;
  // Whether this frame can be a look frame.
  bool LooksOnly(SceneView::FrameInfo& info);

  uint64_t ticks_ = 0;
  uint64_t look_frames_ = 0;
  double last_engine_frame_ = -1;  // engine clock
  bool busy_ = true;
  bool running_ = false;
  std::chrono::steady_clock::time_point busy_until_;
};

}  // namespace app
