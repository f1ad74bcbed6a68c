// The one clock of every running room: a timer heap on one thread. Timers and posted tasks run on
// that thread in due order, so a room's decisions and its timers never race. Waits are in game
// seconds, divided by the server's time scale.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <queue>
#include <set>
#include <thread>
#include <vector>

namespace server::game {

class Scheduler {
 public:
  using Clock = std::chrono::steady_clock;
  using TimerId = uint64_t;

  explicit Scheduler(double time_scale);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Runs `task` on the scheduler's thread after `game_seconds` (scaled).
  TimerId After(double game_seconds, std::function<void()> task);
  void Cancel(TimerId id);
  // Runs `task` as soon as the tasks before it have run.
  void Post(std::function<void()> task);
  // Runs `task` on the scheduler's thread and waits for its result. Never call it from there, nor
  // while holding a lock a task may take.
  template <class F>
  auto Call(F task) -> decltype(task()) {
    using R = decltype(task());
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    Post([promise, task = std::move(task)]() mutable {
      try {
        if constexpr (std::is_void_v<R>) {
          task();
          promise->set_value();
        } else {
          promise->set_value(task());
        }
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
    return future.get();
  }
  bool OnSchedulerThread() const { return std::this_thread::get_id() == thread_.get_id(); }
  double time_scale() const { return time_scale_; }
  // CPU time the scheduler's thread has used, in seconds.
  double CpuSeconds() const;

 private:
  struct Timer {
    Clock::time_point due;
    uint64_t order;
    TimerId id;
    std::function<void()> task;
    bool operator>(const Timer& other) const {
      return due != other.due ? due > other.due : order > other.order;
    }
  };
  void Run();

  double time_scale_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::priority_queue<Timer, std::vector<Timer>, std::greater<Timer>> timers_;
  std::set<TimerId> cancelled_;
  uint64_t next_id_ = 1;
  uint64_t order_ = 0;
  bool stop_ = false;
  clockid_t cpu_clock_{};
  std::thread thread_;
};

}  // namespace server::game
