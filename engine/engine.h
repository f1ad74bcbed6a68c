// The frame loop: one per process, on the main thread.
//
// Frame order (fixed): input -> wait on every I/O source's sockets up to the frame deadline (zero wait
// under a virtual clock) -> I/O steps and posted callbacks -> per-frame updates -> routines ->
// end-of-frame routines, deferred destroys and scene load -> render.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/io_source.h"

namespace engine {

class Scheduler;
class SceneManager;
class Object;

class Engine {
 public:
  explicit Engine(Clock& clock);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  Clock& clock() { return clock_; }
  double now() const { return clock_.now(); }
  uint64_t frame() const { return frame_; }
  void set_frame_rate(double fps) { frame_interval_ = 1.0 / fps; }
  double frame_interval() const { return frame_interval_; }

  // I/O sources stay registered until removed; removing one during a step is safe.
  void AddSource(IoSource* source);
  void RemoveSource(IoSource* source);

  // From any thread: runs `fn` on the main thread during the next I/O step and wakes the wait.
  void Post(std::function<void()> fn);

  // One frame.
  void Tick();
  // Whether a frame would find something to do now: a posted callback, a routine timer due, a readable
  // (or writable, when asked) socket or a source's timer due. Looks at the sockets without waiting.
  bool WorkWaiting();
  // Ticks until `done` holds or `real_timeout` real seconds passed; the clock is not advanced when it
  // is virtual. Returns whether `done` held.
  bool RunUntil(const std::function<bool()>& done, double real_timeout = 10.0);
  // Virtual clock only: moves time forward `seconds`, one frame interval per tick.
  void Advance(double seconds);
  // Virtual clock only: advances frame by frame until `done` holds or `virtual_limit` seconds passed.
  bool AdvanceUntil(const std::function<bool()>& done, double virtual_limit, double real_timeout = 20.0);

  Scheduler& routines() { return *scheduler_; }
  SceneManager& scenes() { return *scenes_; }

  // Called with every exception that escapes a routine or a callback; default: written to stderr.
  std::function<void(std::exception_ptr, const std::string& where)> on_exception;
  // Called at the start (input) and the end (render) of every frame by the front end.
  std::function<void()> on_input;
  std::function<void()> on_render;
  // Rendering asks for a repaint; anything visible that changes calls MarkDirty.
  void MarkDirty() { dirty_ = true; }
  bool TakeDirty() { return std::exchange(dirty_, false); }

  void ReportException(std::exception_ptr e, const std::string& where);
  // Runs each callback in order; one that throws is reported and the rest still run.
  void RunEach(const std::vector<std::function<void()>>& batch, const std::string& where);

  // Runs at the very end of every frame (after destroys and scene loads), e.g. to commit the frame's
  // store writes in one transaction. Returns an id for RemoveFrameEndHook.
  int AddFrameEndHook(std::function<void()> hook);
  void RemoveFrameEndHook(int id);

 private:
  void WaitAndStep();
  void DrainPosted();

  Clock& clock_;
  double frame_interval_ = 1.0 / 60.0;
  double next_deadline_ = 0;
  uint64_t frame_ = 0;
  bool dirty_ = true;
  std::vector<IoSource*> sources_;
  std::vector<pollfd> fds_;
  std::vector<pollfd> probe_fds_;
  std::unique_ptr<Scheduler> scheduler_;
  std::unique_ptr<SceneManager> scenes_;
  int wake_fd_ = -1;
  std::mutex posted_mutex_;
  std::vector<std::function<void()>> posted_;
  std::vector<std::pair<int, std::function<void()>>> frame_end_hooks_;
  int next_hook_id_ = 1;
};

}  // namespace engine
