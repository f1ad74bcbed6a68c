/*
 * Works out tick deadlines from the times passed in; the only state touched is the caller's skip
 * counter.
 */
#include "platform/voice/audio_clock.h"

namespace voice::audio_clock {

Steady::time_point FromSteadySeconds(double seconds) {
  return Steady::time_point(
      std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds)));
}

Steady::time_point NextTick(Side side, Steady::time_point planned, Steady::time_point now, double device_time,
                            std::atomic<uint64_t>& skipped) {
  // A negative device time means the device gave none.
  if (device_time >= 0) {
    const auto d = FromSteadySeconds(device_time);
    const bool far_enough = side == Side::kCapture ? d > now : d >= now + kFrame / 4;
    if (far_enough && d <= now + kFrame + kFrame / 2) return d;
  }
  auto next = planned + kFrame;
  if (next <= now) {
    // Planned at 0 ms and run at 50: the tick due at 20 is 30 late, so two are counted (20 and 40)
    // and the next is 70.
    skipped += static_cast<uint64_t>((now - next) / kFrame) + 1;
    next = now + kFrame;
  }
  return next;
}

Steady::time_point FirstTick(Steady::time_point now, double device_time) {
  if (device_time >= 0) {
    const auto d = FromSteadySeconds(device_time);
    if (d >= now && d <= now + kFrame) return d;
  }
  return now;
}

}  // namespace voice::audio_clock
