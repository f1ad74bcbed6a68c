#include "server/event_queue.h"

namespace server {

EventQueue::EventQueue(std::function<bool(const Outgoing&)> publish, std::function<bool(double)> wait_connected)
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
    Outgoing item;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      busy_ = false;
      if (queue_.empty()) idle_.notify_all();
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (stop_ && queue_.empty()) return;
      item = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
    }
    // A broker that is away for a moment (restart) gets a few seconds before the event is dropped.
    bool ok = publish_(item);
    bool stopping = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping = stop_;
    }
    if (!ok && !stopping && wait_connected_(5.0)) ok = publish_(item);
    std::lock_guard<std::mutex> lock(mutex_);
    ok ? ++published_ : ++dropped_;
  }
}

}  // namespace server
