// Limits on the sign-in calls, so that guessing codes or flooding a number with text messages costs
// more than it can win: a number gets a few codes and a few wrong tries per window across all its
// codes (a new code does not give new tries), and an address a bounded number of sign-in calls.
// Counters live in memory: a restart forgets them, and each server process counts on its own.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace server {

struct SignInLimitSettings {
  double window_seconds = 3600;
  int codes_per_number = 5;
  int wrong_tries_per_number = 10;
  int calls_per_address = 300;
};

class SignInLimits {
 public:
  explicit SignInLimits(SignInLimitSettings settings) : settings_(settings) {}

  // Each takes one unit when the key still has one in its window (true) or refuses (false); the
  // check and the count are one step, so parallel calls cannot slip past the limit together.
  bool TakeAddressCall(const std::string& address, double now);
  bool TakeCode(const std::string& phone, double now);
  bool TakeTry(const std::string& phone, double now);
  // Gives back a unit taken for something that did not happen (a code that was not sent) or that
  // must not count (a right code).
  void ReturnCode(const std::string& phone);
  void ReturnTry(const std::string& phone);

 private:
  struct Window {
    double start = 0;
    int used = 0;
  };
  using Table = std::unordered_map<std::string, Window>;
  bool Take(Table& table, const std::string& key, int limit, double now);
  void Return(Table& table, const std::string& key);
  // Drops windows that have ended, now and then, so the tables stay as large as the recent traffic.
  void Sweep(Table& table, double now);

  SignInLimitSettings settings_;
  std::mutex mutex_;
  Table addresses_, codes_, tries_;
  uint64_t takes_ = 0;
};

}  // namespace server
