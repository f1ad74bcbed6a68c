/*
 * Runs timers and posted tasks one at a time on a single thread. After and Post push an entry
 * under mutex_ and wake Run, which sleeps until the earliest due time and looks again after every
 * wake-up, so a newly added earlier timer shortens the wait. A task runs with the mutex released,
 * so it may itself call After, Post or Cancel.
 */
#include "server/game/scheduler.h"

#include <pthread.h>
#include <time.h>

#include "server/log.h"

namespace server::game {

Scheduler::Scheduler(double time_scale) : time_scale_(time_scale > 0 ? time_scale : 1.0) {
  thread_ = std::thread([this] { Run(); });
  pthread_getcpuclockid(thread_.native_handle(), &cpu_clock_);
}

Scheduler::~Scheduler() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

Scheduler::TimerId Scheduler::After(double game_seconds, std::function<void()> task) {
  auto delay = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(std::max(0.0, game_seconds) / time_scale_));
  std::lock_guard<std::mutex> lock(mutex_);
  TimerId id = next_id_++;
  timers_.push(Timer{Clock::now() + delay, order_++, id, std::move(task)});
  wake_.notify_one();
  return id;
}

void Scheduler::Cancel(TimerId id) {
  if (id == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  cancelled_.insert(id);
}

void Scheduler::Post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Due now: after everything already due, in the order posted.
  timers_.push(Timer{Clock::time_point::min(), order_++, next_id_++, std::move(task)});
  wake_.notify_one();
}

double Scheduler::CpuSeconds() const {
  timespec ts{};
  if (clock_gettime(cpu_clock_, &ts) != 0) return 0;
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

void Scheduler::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    if (stop_) return;
    if (timers_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto due = timers_.top().due;
    if (due > Clock::now()) {
      wake_.wait_until(lock, due);
      continue;
    }
    // top() gives only const access, so the cast is what lets the task be moved out; the pop must
    // follow at once, as the entry left in the heap is hollow.
    Timer timer = std::move(const_cast<Timer&>(timers_.top()));
    timers_.pop();
    // A cancelled timer stays in the heap until it comes due and is dropped here.
    if (cancelled_.erase(timer.id)) continue;
    lock.unlock();
    try {
      timer.task();
    } catch (const std::exception& e) {
      LogError(std::string("game task: ") + e.what());
    }
    lock.lock();
  }
}

}  // namespace server::game
