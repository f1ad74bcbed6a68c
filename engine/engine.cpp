/*
 * Runs frames on top of poll: a tick waits on an eventfd and the registered sources' sockets, then
 * steps the sources and lets behaviours, routines, destroys, scene loads and hooks follow in a
 * fixed order. Post queues a callback under a mutex and writes the eventfd to end a sleeping poll.
 * Real time is paced by next_deadline_; a virtual clock is moved by Advance and AdvanceUntil.
 */
#include "engine/engine.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "engine/scene_manager.h"
#include "engine/scheduler.h"

namespace engine {

Engine::Engine(Clock& clock) : clock_(clock) {
  scheduler_ = std::make_unique<Scheduler>(*this);
  scenes_ = std::make_unique<SceneManager>(*this);
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  next_deadline_ = clock_.now();
}

Engine::~Engine() {
  // Objects first: their behaviours stop their routines through the scheduler.
  scenes_.reset();
  scheduler_.reset();
  if (wake_fd_ >= 0) close(wake_fd_);
}

void Engine::AddSource(IoSource* source) {
  if (std::find(sources_.begin(), sources_.end(), source) == sources_.end()) sources_.push_back(source);
}

void Engine::RemoveSource(IoSource* source) {
  // Null it out rather than erase: the I/O step may be walking the list.
  for (auto& s : sources_)
    if (s == source) s = nullptr;
}

void Engine::Post(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(posted_mutex_);
    posted_.push_back(std::move(fn));
  }
  uint64_t one = 1;
  // Written after the push, so the woken thread finds the callback queued.
  [[maybe_unused]] auto n = write(wake_fd_, &one, sizeof one);
}

void Engine::DrainPosted() {
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(posted_mutex_);
    // Callbacks run without the lock, so one may call Post itself; what it posts lands in the
    // emptied queue and runs next frame.
    batch.swap(posted_);
  }
  RunEach(batch, "posted callback");
}

void Engine::RunEach(const std::vector<std::function<void()>>& batch, const std::string& where) {
  for (const auto& fn : batch) {
    try {
      fn();
    } catch (...) {
      ReportException(std::current_exception(), where);
    }
  }
}

void Engine::ReportException(std::exception_ptr e, const std::string& where) {
  if (on_exception) {
    on_exception(e, where);
    return;
  }
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    std::cerr << "[engine] exception in " << where << ": " << ex.what() << "\n";
  } catch (...) {
    std::cerr << "[engine] unknown exception in " << where << "\n";
  }
}

void Engine::WaitAndStep() {
  sources_.erase(std::remove(sources_.begin(), sources_.end(), nullptr), sources_.end());
  fds_.clear();
  fds_.push_back({wake_fd_, POLLIN, 0});
  double wait = 0;
  if (!clock_.is_virtual()) wait = std::max(0.0, next_deadline_ - clock_.now());
  std::vector<size_t> offsets;
  offsets.reserve(sources_.size() + 1);
  for (IoSource* s : sources_) {
    // Entry 0 is the wake descriptor. With two sources adding 2 and 1 sockets, offsets becomes 1,
    // 3, 4: the first owns entries 1 and 2, the second entry 3.
    offsets.push_back(fds_.size());
    double source_wait = wait;
    s->collect(fds_, source_wait);
    // A source can only shorten the wait. Overdue timers are clamped to 0, since a negative
    // timeout would make poll block without limit.
    wait = std::min(wait, std::max(0.0, source_wait));
  }
  offsets.push_back(fds_.size());
  {
    std::lock_guard<std::mutex> lock(posted_mutex_);
    if (!posted_.empty()) wait = 0;
  }
  // Rounded up: 4.2 ms becomes 5. Rounding down would turn the last fraction of a millisecond into
  // zero-wait frames before the deadline.
  int timeout_ms = clock_.is_virtual() ? 0 : static_cast<int>(std::ceil(wait * 1000.0));
  int n = poll(fds_.data(), fds_.size(), timeout_ms);
  if (n < 0) {
    for (auto& p : fds_) p.revents = 0;
  }
  if (fds_[0].revents & POLLIN) {
    uint64_t count;
    // Resets the counter, or every later poll would return at once. A post arriving between this
    // read and the drain still leaves the descriptor readable.
    [[maybe_unused]] auto r = read(wake_fd_, &count, sizeof count);
  }
  DrainPosted();
  // Sources added during a step wait for the next frame; removed ones are skipped.
  std::vector<IoSource*> snapshot = sources_;
  for (size_t i = 0; i < snapshot.size(); ++i) {
    IoSource* s = snapshot[i];
    if (std::find(sources_.begin(), sources_.end(), s) == sources_.end()) continue;
    std::span<const pollfd> mine(fds_.data() + offsets[i], offsets[i + 1] - offsets[i]);
    try {
      s->step(mine);
    } catch (...) {
      ReportException(std::current_exception(), "I/O step");
    }
  }
}

bool Engine::WorkWaiting() {
  {
    std::lock_guard<std::mutex> lock(posted_mutex_);
    if (!posted_.empty()) return true;
  }
  if (scheduler_->NextWake() <= 0) return true;
  probe_fds_.clear();
  probe_fds_.push_back({wake_fd_, POLLIN, 0});
  for (IoSource* s : sources_) {
    if (!s) continue;
    double wait = frame_interval_;
    s->collect(probe_fds_, wait);
    if (wait <= 0) return true;
  }
  return poll(probe_fds_.data(), probe_fds_.size(), 0) > 0;
}

void Engine::Tick() {
  ++frame_;
  if (on_input) on_input();
  WaitAndStep();
  scenes_->UpdateBehaviours();
  scheduler_->RunFrame();
  scheduler_->RunEndOfFrame();
  scenes_->FlushDestroys();
  scenes_->ApplyPendingLoad();
  for (size_t i = 0; i < frame_end_hooks_.size(); ++i) frame_end_hooks_[i].second();
  if (on_render) on_render();
  if (!clock_.is_virtual()) {
    double now = clock_.now();
    // A frame woken early by a socket keeps the same deadline; only a reached deadline moves on.
    if (now >= next_deadline_) {
      // Stepping from the old deadline keeps the pace even. With a 0.1 s interval and deadline
      // 5.0, a tick ending at 5.03 sets 5.1; one ending at 5.35 gets 5.1, already past, so 5.45.
      next_deadline_ += frame_interval_;
      // After a long frame, don't try to catch up with a burst of frames.
      if (next_deadline_ < now) next_deadline_ = now + frame_interval_;
    }
  }
}

bool Engine::RunUntil(const std::function<bool()>& done, double real_timeout) {
  // Measured on the steady clock because a virtual clock stands still in this loop.
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(real_timeout);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Tick();
    // Under a virtual clock nothing waits on sockets; yield the core briefly so real servers answer.
    if (clock_.is_virtual()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

void Engine::Advance(double seconds) {
  auto* vc = dynamic_cast<VirtualClock*>(&clock_);
  if (!vc) throw std::logic_error("Advance needs a virtual clock");
  double target = vc->now() + seconds;
  // The tolerance absorbs rounding from repeated additions, which could otherwise cost an extra
  // tiny frame. At 60 fps, Advance(0.04) runs three ticks, the last covering about 0.0067 s.
  while (vc->now() + 1e-9 < target) {
    vc->advance(std::min(frame_interval_, target - vc->now()));
    Tick();
  }
}

bool Engine::AdvanceUntil(const std::function<bool()>& done, double virtual_limit, double real_timeout) {
  auto* vc = dynamic_cast<VirtualClock*>(&clock_);
  if (!vc) throw std::logic_error("AdvanceUntil needs a virtual clock");
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(real_timeout);
  double limit = vc->now() + virtual_limit;
  while (!done()) {
    // The loop tests done first, so it still counts when it comes true on the last frame. Steps
    // are whole frames: a 1 s limit with 0.3 s frames ends at 1.2.
    if (vc->now() >= limit || std::chrono::steady_clock::now() > end) return false;
    vc->advance(frame_interval_);
    Tick();
  }
  return true;
}

int Engine::AddFrameEndHook(std::function<void()> hook) {
  int id = next_hook_id_++;
  frame_end_hooks_.emplace_back(id, std::move(hook));
  return id;
}

void Engine::RemoveFrameEndHook(int id) {
  frame_end_hooks_.erase(std::remove_if(frame_end_hooks_.begin(), frame_end_hooks_.end(),
                                        [id](auto& h) { return h.first == id; }),
                         frame_end_hooks_.end());
}

}  // namespace engine
