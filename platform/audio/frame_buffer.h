// A device buffer of whole 20 ms frames between two threads (the voice audio thread and a device's
// own clock): bounded, so a stall can never build up unbounded delay. A full buffer drops its oldest
// frame; a buffer that has stayed above its target for a while (it ran long after a stall) drops its
// oldest frames back down to the target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace audio {

class FrameBuffer {
 public:
  // `capacity` and `target` in frames (1 <= target <= capacity). The buffer drains back to `target`
  // after `drain_after` pops in a row found it above target.
  FrameBuffer(size_t capacity, size_t target, int drain_after = 10);

  // Queues one frame (kFrameSamples samples); when full, the oldest frame is dropped first.
  void Push(std::span<const int16_t> frame);
  // Takes the oldest frame into `frame`; false (and `frame` untouched) when empty.
  bool Pop(std::span<int16_t> frame);
  void Clear();

  size_t size() const;
  size_t capacity() const { return capacity_; }
  size_t target() const { return target_; }
  // Frames lost to a full buffer and to draining, since construction.
  uint64_t dropped_full() const;
  uint64_t dropped_drained() const;

 private:
  size_t capacity_;
  size_t target_;
  int drain_after_;
  mutable std::mutex mutex_;
  std::vector<int16_t> ring_;  // capacity_ frames
  size_t head_ = 0;            // oldest frame
  size_t count_ = 0;
  int above_target_pops_ = 0;
  uint64_t dropped_full_ = 0;
  uint64_t dropped_drained_ = 0;
};

}  // namespace audio
