/*
 * Counts sign-in calls per key in fixed time windows, with a separate table for each kind of
 * limit. The public methods lock the mutex first; Take, Return and Sweep rely on it being held.
 */
#include "server/sign_in_limits.h"

namespace server {

namespace {
constexpr uint64_t kSweepEvery = 4096;
}

bool SignInLimits::Take(Table& table, const std::string& key, int limit, double now) {
  // Sweeps before the lookup, since erasing afterwards could leave `window` dangling.
  if (++takes_ % kSweepEvery == 0) Sweep(table, now);
  Window& window = table[key];
  // The window doesn't slide, and refused calls aren't counted. With a limit of 3, the fourth call
  // is refused until window_seconds after the window began.
  if (window.used == 0 || now - window.start >= settings_.window_seconds) window = {now, 0};
  if (window.used >= limit) return false;
  ++window.used;
  return true;
}

// An unknown key or a zero count is left alone, so a count can't go negative.
void SignInLimits::Return(Table& table, const std::string& key) {
  auto it = table.find(key);
  if (it != table.end() && it->second.used > 0) --it->second.used;
}

void SignInLimits::Sweep(Table& table, double now) {
  for (auto it = table.begin(); it != table.end();) {
    if (now - it->second.start >= settings_.window_seconds)
      it = table.erase(it);
    else
      ++it;
  }
}

bool SignInLimits::TakeAddressCall(const std::string& address, double now) {
  std::lock_guard lock(mutex_);
  return Take(addresses_, address, settings_.calls_per_address, now);
}

bool SignInLimits::TakeCode(const std::string& phone, double now) {
  std::lock_guard lock(mutex_);
  return Take(codes_, phone, settings_.codes_per_number, now);
}

bool SignInLimits::TakeTry(const std::string& phone, double now) {
  std::lock_guard lock(mutex_);
  return Take(tries_, phone, settings_.wrong_tries_per_number, now);
}

void SignInLimits::ReturnCode(const std::string& phone) {
  std::lock_guard lock(mutex_);
  Return(codes_, phone);
}

void SignInLimits::ReturnTry(const std::string& phone) {
  std::lock_guard lock(mutex_);
  Return(tries_, phone);
}

}  // namespace server
