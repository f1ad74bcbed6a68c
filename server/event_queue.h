// Room events on their way to the broker. Services enqueue (topic, payload) pairs while they hold the
// database lock (or on the game runner's thread), so events leave in the order the room changed; one
// thread publishes them, so no request waits for the broker. Everything queued is sent as one
// pipelined burst: the acknowledgements are awaited together, not one message at a time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace server {

struct Outgoing {
  std::string topic;
  std::string payload;
};

class EventQueue {
 public:
  // `publish` is called on the queue's thread with a burst and returns, per message, whether the
  // broker took it. `wait_connected` blocks up to the given seconds for the connection.
  EventQueue(std::function<std::vector<bool>(const std::vector<Outgoing>&)> publish,
             std::function<bool(double)> wait_connected);
  ~EventQueue();
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  void Push(std::vector<Outgoing> batch);
  // Waits until everything pushed so far has been handed to the broker (or dropped).
  void Drain();
  uint64_t published() const;
  uint64_t dropped() const;

 private:
  void Run();

  std::function<std::vector<bool>(const std::vector<Outgoing>&)> publish_;
  std::function<bool(double)> wait_connected_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Outgoing> queue_;
  bool busy_ = false;
  bool stop_ = false;
  uint64_t published_ = 0;
  uint64_t dropped_ = 0;
  std::thread thread_;
};

}  // namespace server
