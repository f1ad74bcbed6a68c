/*
 * Hands queued messages to a publishing callback from a thread of its own. Push appends under the
 * mutex and wakes that thread, which takes up to kBurst messages, publishes them with the mutex
 * released, and retries the refused ones once. Destruction lets the thread empty the queue before
 * joining it.
 */
#include "server/event_queue.h"

namespace server {

namespace {
// A burst bounded so one huge backlog cannot hold the acknowledgements of the next events back.
constexpr size_t kBurst = 2000;
}

EventQueue::EventQueue(std::function<std::vector<bool>(const std::vector<Outgoing>&)> publish,
                       std::function<bool(double)> wait_connected)
    : publish_(std::move(publish)), wait_connected_(std::move(wait_connected)), thread_([this] { Run(); }) {}

EventQueue::~EventQueue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void EventQueue::Push(std::vector<Outgoing> batch) {
  if (batch.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& item : batch) queue_.push_back(std::move(item));
  }
  wake_.notify_one();
}

void EventQueue::Drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  // busy_ covers the burst that has left queue_ but is still being published; an empty queue alone
  // would end the wait too early.
  idle_.wait(lock, [this] { return (queue_.empty() && !busy_) || stop_; });
}

uint64_t EventQueue::published() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return published_;
}

uint64_t EventQueue::dropped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

void EventQueue::Run() {
  while (true) {
    std::vector<Outgoing> burst;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      busy_ = false;
      if (queue_.empty()) idle_.notify_all();
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (stop_ && queue_.empty()) return;
      // With 4500 messages waiting, the bursts are 2000, 2000 and 500.
      size_t n = std::min(queue_.size(), kBurst);
      burst.reserve(n);
      for (size_t i = 0; i < n; ++i) {
        burst.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
      busy_ = true;
    }
    std::vector<bool> taken = publish_(burst);
    // A result shorter than the burst counts the missing entries as not taken.
    taken.resize(burst.size(), false);
    std::vector<Outgoing> again;
    for (size_t i = 0; i < burst.size(); ++i)
      if (!taken[i]) again.push_back(burst[i]);
    uint64_t ok = burst.size() - again.size();
    bool stopping = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping = stop_;
    }
    // A broker that is away for a moment (restart) gets a few seconds before the events are dropped.
    if (!again.empty() && !stopping && wait_connected_(5.0)) {
      std::vector<bool> second = publish_(again);
      second.resize(again.size(), false);
      for (bool t : second) ok += t ? 1 : 0;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    published_ += ok;
    dropped_ += burst.size() - ok;
  }
}

}  // namespace server
