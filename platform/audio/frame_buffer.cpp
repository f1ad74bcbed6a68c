/*
 * Stores frames in a ring allocated once and addressed by the oldest slot and a count, so pushing
 * and popping move no other frames. A push into a full ring gives up the oldest frame, while a pop
 * watches for a lasting backlog and skips ahead to the target. Both work under the same mutex.
 */
#include "platform/audio/frame_buffer.h"

#include <algorithm>
#include <stdexcept>

#include "platform/audio/format.h"

namespace audio {

FrameBuffer::FrameBuffer(size_t capacity, size_t target, int drain_after)
    : capacity_(capacity), target_(target), drain_after_(drain_after), ring_(capacity * kFrameSamples) {
  if (capacity == 0 || target == 0 || target > capacity) throw std::invalid_argument("frame buffer: bad sizes");
}

void FrameBuffer::Push(std::span<const int16_t> frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (count_ == capacity_) {
    // With capacity 4 and head 3, head becomes 0 and the new frame goes into slot 3, just freed.
    head_ = (head_ + 1) % capacity_;
    --count_;
    ++dropped_full_;
  }
  size_t slot = (head_ + count_) % capacity_;
  // A longer frame is cut so it cannot spill into the next slot; a shorter one is padded with
  // silence.
  const size_t n = std::min(frame.size(), kFrameSamples);
  std::copy_n(frame.begin(), n, ring_.begin() + static_cast<std::ptrdiff_t>(slot * kFrameSamples));
  std::fill_n(ring_.begin() + static_cast<std::ptrdiff_t>(slot * kFrameSamples + n), kFrameSamples - n, 0);
  ++count_;
}

bool FrameBuffer::Pop(std::span<int16_t> frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (count_ == 0) {
    above_target_pops_ = 0;
    return false;
  }
  // Only a backlog that persists is drained; one early frame is ordinary jitter.
  if (count_ > target_) {
    if (++above_target_pops_ >= drain_after_) {
      // With target 1 and 4 frames queued, 3 are skipped and this pop returns the newest.
      size_t excess = count_ - target_;
      head_ = (head_ + excess) % capacity_;
      count_ -= excess;
      dropped_drained_ += excess;
      above_target_pops_ = 0;
    }
  } else {
    above_target_pops_ = 0;
  }
  auto from = ring_.begin() + static_cast<std::ptrdiff_t>(head_ * kFrameSamples);
  std::copy_n(from, std::min(frame.size(), kFrameSamples), frame.begin());
  head_ = (head_ + 1) % capacity_;
  --count_;
  return true;
}

void FrameBuffer::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  head_ = 0;
  count_ = 0;
  above_target_pops_ = 0;
}

size_t FrameBuffer::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

uint64_t FrameBuffer::dropped_full() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_full_;
}

uint64_t FrameBuffer::dropped_drained() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_drained_;
}

}  // namespace audio
