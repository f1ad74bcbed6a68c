// Counts uses per key in fixed windows: up to `limit` per key until the key's window ends. Taking a
// unit checks and counts in one step under one lock, so parallel callers cannot pass the limit
// together. Windows that have ended are swept now and then, so memory follows the recent traffic.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace server {

class WindowCounter {
 public:
  WindowCounter(int limit, double window_seconds) : limit_(limit), window_seconds_(window_seconds) {}

  // True and counted when `key` has a unit left in its window at `now` (seconds).
  bool Take(const std::string& key, double now);
  // Gives back a unit taken for something that must not count.
  void Return(const std::string& key);

 private:
  struct Window {
    double start = 0;
    int used = 0;
  };
  void Sweep(double now);

  const int limit_;
  const double window_seconds_;
  std::mutex mutex_;
  std::unordered_map<std::string, Window> windows_;
  uint64_t takes_ = 0;
};

}  // namespace server
