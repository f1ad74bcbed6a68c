// Headless devices with a real device's timing, for measuring delay end to end: the microphone's
// samples exist from the moment they are spoken, a frame is ready only once its 20 ms are complete and
// waits in a bounded device buffer; the speaker plays one frame from its device buffer at each of its
// own 20 ms period boundaries and notes when each sound comes out. Times are steady-clock seconds.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/device.h"
#include "platform/audio/frame_buffer.h"

namespace audio {

class ClockedSource final : public CaptureDevice {
 public:
  explicit ClockedSource(size_t buffer_frames = 4);
  std::string name() const override { return "clocked-microphone"; }
  bool Read(std::span<int16_t> frame) override;
  double next_frame_ready() const override;
  // Speaks a click (10 ms of a loud 1 kHz tone) from the next sample on; returns when it is spoken.
  double Click();
  // What the microphone hears besides the clicks, over and over (silence when empty).
  void SetLoop(std::vector<int16_t> samples);
  uint64_t frames_dropped() const { return buffer_.dropped_full() + buffer_.dropped_drained(); }

 private:
  void CaptureUpTo(double now);
  mutable std::mutex mutex_;
  double start_;
  uint64_t frames_captured_ = 0;
  uint64_t click_at_ = UINT64_MAX;  // sample index
  std::vector<int16_t> loop_;
  FrameBuffer buffer_;
  std::vector<int16_t> scratch_;
};

class ClockedSink final : public PlaybackDevice {
 public:
  explicit ClockedSink(size_t buffer_frames = 4, size_t target_frames = 1);
  std::string name() const override { return "clocked-speaker"; }
  void Write(std::span<const int16_t> frame) override;
  double next_frame_due() const override;
  // When a sound louder than `kLoud` came out after at least a frame of quiet, oldest first.
  std::vector<double> onsets() const;
  uint64_t underruns() const;
  uint64_t frames_dropped() const { return buffer_.dropped_full() + buffer_.dropped_drained(); }
  static constexpr int kLoud = 3000;
  // How long before a period starts the device asks for its frame: the writer's margin for waking late.
  static constexpr double kLeadSeconds = 0.003;

 private:
  void PlayUpTo(double now);
  mutable std::mutex mutex_;
  double start_;
  uint64_t periods_played_ = 0;
  uint64_t underruns_ = 0;
  size_t quiet_samples_ = 0;
  std::vector<double> onsets_;
  FrameBuffer buffer_;
  std::vector<int16_t> scratch_;
};

}  // namespace audio
