/*
 * Measures real time in seconds since the clock was built, on a steady clock that changes to the
 * system time do not move.
 */
#include "engine/clock.h"

#include <chrono>

namespace engine {

namespace {
double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

RealClock::RealClock() : origin_(SteadySeconds()) {}
double RealClock::now() const { return SteadySeconds() - origin_; }

}  // namespace engine
