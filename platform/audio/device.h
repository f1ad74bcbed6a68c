// Capture and playback as the voice layer sees them: one 20 ms frame at a time, called on the voice
// audio thread (never the main thread). A device whose owner also touches it, or that runs a thread of
// its own, hands frames over through a bounded buffer (frame_buffer.h); Read/Write only touch that.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

namespace audio {

// The time base of device timing: steady-clock seconds.
inline double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class CaptureDevice {
 public:
  virtual ~CaptureDevice() = default;
  virtual std::string name() const = 0;
  // Fills `frame` (kFrameSamples samples) with the next 20 ms of input. False when the device had
  // nothing ready; the frame is then silence.
  virtual bool Read(std::span<int16_t> frame) = 0;
  // When the next whole frame will be ready (SteadySeconds), so the audio thread can read it at once
  // instead of up to a frame later; negative when the device cannot tell (the thread keeps its own
  // 20 ms clock).
  virtual double next_frame_ready() const { return -1; }
};

class PlaybackDevice {
 public:
  virtual ~PlaybackDevice() = default;
  virtual std::string name() const = 0;
  // Plays the next 20 ms (kFrameSamples samples).
  virtual void Write(std::span<const int16_t> frame) = 0;
  // The latest time (SteadySeconds) the next frame can be written and still go out at the device's
  // next period, so the thread mixes as late as it can; negative when the device cannot tell.
  virtual double next_frame_due() const { return -1; }
  // Nothing plays: no frame follows until there is sound again, and the device plays silence
  // meanwhile, as on any underrun. Said again at each wake-up of the rest: only the first counts.
  virtual void Rest() {}
};

}  // namespace audio
