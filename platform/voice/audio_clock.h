// The audio thread's two 20 ms clocks (capture and playback) as pure functions of the times involved,
// so how each picks its next tick can be checked without a running thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace voice::audio_clock {

using Steady = std::chrono::steady_clock;
inline constexpr auto kFrame = std::chrono::microseconds(20000);

enum class Side { kCapture, kPlayback };

// A device time (steady-clock seconds, see audio::SteadySeconds) as a time point.
Steady::time_point FromSteadySeconds(double seconds);

// The next deadline of a clock that has just ticked (planned for `planned`, run at `now`): the device's
// own time when it gives one about a frame away, else one frame after the planned tick. A clock more
// than a frame behind starts again from now (counted in `skipped`): no burst of catch-up frames.
//
// Capture takes any device time still ahead: the device names the moment its next frame is whole,
// which is never the frame just read, so a tick that fell just before a frame completed moves onto the
// completion instead of reading every frame a period late from then on. Playback takes only a time at
// least a quarter frame ahead: a device asking again "now" would get a second frame for the period it
// was just given, a frame of delay.
Steady::time_point NextTick(Side side, Steady::time_point planned, Steady::time_point now, double device_time,
                            std::atomic<uint64_t>& skipped);

// The first tick of a clock starting at `now`: the device's time when it is within a frame, else now.
Steady::time_point FirstTick(Steady::time_point now, double device_time);

}  // namespace voice::audio_clock
