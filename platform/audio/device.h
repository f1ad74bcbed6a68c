// Capture and playback as the voice layer sees them: one 20 ms frame at a time, called on the voice
// audio thread (never the main thread). A device whose owner also touches it, or that runs a thread of
// its own, hands frames over through a bounded buffer (frame_buffer.h); Read/Write only touch that.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace audio {

class CaptureDevice {
 public:
  virtual ~CaptureDevice() = default;
  virtual std::string name() const = 0;
  // Fills `frame` (kFrameSamples samples) with the next 20 ms of input. False when the device had
  // nothing ready; the frame is then silence.
  virtual bool Read(std::span<int16_t> frame) = 0;
};

class PlaybackDevice {
 public:
  virtual ~PlaybackDevice() = default;
  virtual std::string name() const = 0;
  // Plays the next 20 ms (kFrameSamples samples).
  virtual void Write(std::span<const int16_t> frame) = 0;
};

}  // namespace audio
