#include "app/frame_driver.h"

#include "app/audio_output.h"
#include "app/scene_view.h"
#include "engine/engine.h"
#include "engine/scheduler.h"

#include <algorithm>
#include <cmath>

namespace app {

FrameDriver::FrameDriver(engine::Engine& engine, SceneView* view, AudioOutput* audio, Options options)
    : engine_(engine), view_(view), audio_(audio), options_(options) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &FrameDriver::Frame);
  busy_until_ =
      std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(options_.linger_seconds));
  if (view_) view_->on_input = [this] { Wake(); };
}

void FrameDriver::Start() {
  running_ = true;
  Schedule(0);
}

void FrameDriver::Stop() {
  running_ = false;
  timer_.stop();
}

void FrameDriver::Wake() {
  busy_until_ =
      std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(options_.linger_seconds));
  busy_ = true;
  if (running_ && (!timer_.isActive() || timer_.remainingTime() > 0)) Schedule(0);
}

void FrameDriver::Schedule(int interval_ms) {
  timer_.setTimerType(interval_ms == 0 ? Qt::PreciseTimer : Qt::CoarseTimer);
  timer_.start(interval_ms);
}

bool FrameDriver::LooksOnly(SceneView::FrameInfo& info) {
  // A virtual clock moves only with engine frames: every frame is one there.
  if (!view_ || engine_.clock().is_virtual() || busy_until_ > std::chrono::steady_clock::now()) return false;
  if (last_engine_frame_ < 0 || engine_.now() - last_engine_frame_ >= options_.idle_interval_ms / 1000.0) return false;
  if (engine_.WorkWaiting()) return false;
  return view_->AdvanceLooks(info);
}

void FrameDriver::Frame() {
  if (!running_) return;
  SceneView::FrameInfo info;
  bool dirty = false;
  ++ticks_;
  if (LooksOnly(info)) {
    ++look_frames_;
  } else {
    engine_.Tick();
    last_engine_frame_ = engine_.now();
    if (audio_) audio_->Sync();
    dirty = engine_.TakeDirty();
    if (view_) {
      info = view_->Refresh(dirty);
    } else {
      info.changed = dirty;
    }
  }
  auto now = std::chrono::steady_clock::now();
  // A change of the scene's state (not a look merely moving on) keeps frames coming for a moment.
  if (dirty)
    busy_until_ = std::max(busy_until_, now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                  std::chrono::duration<double>(options_.change_linger_seconds)));
  bool recent = now < busy_until_;
  // Loops that need fewer frames than the frame rate get just those.
  bool full_rate = recent || (info.animating && info.animation_interval <= engine_.frame_interval() * 1.01);
  busy_ = recent || info.animating;
  if (after_frame) after_frame();
  if (!running_) return;
  if (full_rate) {
    // A real clock paces busy frames inside Tick (poll up to the frame deadline); a virtual one does not.
    Schedule(engine_.clock().is_virtual() ? static_cast<int>(engine_.frame_interval() * 1000) : 0);
  } else if (info.animating) {
    // Loops step on whole multiples of their interval on the engine clock: the next frame comes just
    // after the next step (never before it, which would draw the same picture again).
    double interval = info.animation_interval;
    double next = (std::floor(engine_.now() / interval) + 1) * interval - engine_.now();
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.start(std::max(1, static_cast<int>(std::ceil(next * 1000)) + 1));
  } else if (info.video && options_.video_fps > 0) {
    Schedule(std::max(1, 1000 / options_.video_fps));
  } else {
    // Idle: wake for the next routine timer, or at the idle rate.
    double timer = engine_.routines().NextWake();
    int wait = options_.idle_interval_ms;
    if (timer < wait / 1000.0) wait = static_cast<int>(std::ceil(timer * 1000));
    Schedule(std::max(1, wait));
  }
}

}  // namespace app
