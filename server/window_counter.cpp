/*
 * Keeps one window per key, opened by a take and replaced by the first take after its end.
 */
#include "server/window_counter.h"

namespace server {

namespace {
constexpr uint64_t kSweepEvery = 4096;
}

bool WindowCounter::Take(const std::string& key, double now) {
  std::lock_guard lock(mutex_);
  // Sweeping comes before the reference below is taken, since erasing that key's entry would leave
  // it dangling.
  if (++takes_ % kSweepEvery == 0) Sweep(now);
  Window& window = windows_[key];
  // A new key has used 0, so its window starts now.
  if (window.used == 0 || now - window.start >= window_seconds_) window = {now, 0};
  if (window.used >= limit_) return false;
  ++window.used;
  return true;
}

void WindowCounter::Return(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(key);
  if (it != windows_.end() && it->second.used > 0) --it->second.used;
}

void WindowCounter::Sweep(double now) {
  for (auto it = windows_.begin(); it != windows_.end();) {
    if (now - it->second.start >= window_seconds_)
      it = windows_.erase(it);
    else
      ++it;
  }
}

}  // namespace server
