// Limits on the sign-in calls, so that guessing codes or flooding a number with text messages costs
// more than it can win: a number gets a few codes and a few wrong tries per window across all its
// codes (a new code does not give new tries), and an address a bounded number of sign-in calls.
// Counters live in memory: a restart forgets them, and each server process counts on its own.
#pragma once

#include <string>

#include "server/window_counter.h"

namespace server {

struct SignInLimitSettings {
  double window_seconds = 3600;
  int codes_per_number = 5;
  int wrong_tries_per_number = 10;
  int calls_per_address = 300;
};

class SignInLimits {
 public:
  explicit SignInLimits(const SignInLimitSettings& s)
      : addresses_(s.calls_per_address, s.window_seconds),
        codes_(s.codes_per_number, s.window_seconds),
        tries_(s.wrong_tries_per_number, s.window_seconds) {}

  // Each takes one unit when the key still has one in its window (true) or refuses (false).
  bool TakeAddressCall(const std::string& address, double now) { return addresses_.Take(address, now); }
  bool TakeCode(const std::string& phone, double now) { return codes_.Take(phone, now); }
  bool TakeTry(const std::string& phone, double now) { return tries_.Take(phone, now); }
  // Gives back a unit taken for something that did not happen (a code that was not sent) or that
  // must not count (a right code).
  void ReturnCode(const std::string& phone) { codes_.Return(phone); }
  void ReturnTry(const std::string& phone) { tries_.Return(phone); }

 private:
  WindowCounter addresses_, codes_, tries_;
};

}  // namespace server
