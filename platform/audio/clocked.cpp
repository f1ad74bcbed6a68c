/*
 * Simulates a microphone and a speaker without threads of their own: reading, writing, clicking or
 * changing the loop first catches up with the steady clock, handling each 20 ms period that has
 * come due. Periods are counted from a fixed start, so a late call does not shift later
 * boundaries. The source renders loop and click into a scratch frame and queues it; the sink pops
 * one queued frame per period and notes onsets. CaptureUpTo and PlayUpTo expect the caller to hold
 * the mutex.
 */
#include "platform/audio/clocked.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "platform/audio/format.h"

namespace audio {

namespace {
constexpr uint64_t kClickSamples = kSampleRate / 100;
}

ClockedSource::ClockedSource(size_t buffer_frames)
    : start_(SteadySeconds()), buffer_(buffer_frames, 1), scratch_(kFrameSamples) {}

void ClockedSource::CaptureUpTo(double now) {
  while (start_ + static_cast<double>(frames_captured_ + 1) * kFrameSeconds <= now) {
    const uint64_t first = frames_captured_ * kFrameSamples;
    // The loop is copied in runs (a division per sample cost more than the rest of the read: this runs
    // on the audio thread whose CPU the bench measures).
    if (loop_.empty()) {
      std::fill(scratch_.begin(), scratch_.end(), 0);
    } else {
      // The loop position comes from the absolute sample index, so it stays tied to the clock even
      // when the buffer drops frames.
      size_t at = static_cast<size_t>(first % loop_.size());
      for (size_t i = 0; i < kFrameSamples;) {
        const size_t run = std::min(kFrameSamples - i, loop_.size() - at);
        std::copy_n(loop_.begin() + static_cast<std::ptrdiff_t>(at), run, scratch_.begin() + static_cast<std::ptrdiff_t>(i));
        i += run;
        at = 0;
      }
    }
    // A click spans 480 samples and may straddle two frames, so any overlap counts. While no click
    // is set, the first test fails, which matters because the sum in the second wraps around.
    if (click_at_ < first + kFrameSamples && click_at_ + kClickSamples > first) {
      for (size_t i = 0; i < kFrameSamples; ++i) {
        const uint64_t n = first + i;
        if (n >= click_at_ && n < click_at_ + kClickSamples)
          scratch_[i] = static_cast<int16_t>(
              12000 * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(n - click_at_) / kSampleRate));
      }
    }
    buffer_.Push(scratch_);
    ++frames_captured_;
  }
}

bool ClockedSource::Read(std::span<int16_t> frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  CaptureUpTo(SteadySeconds());
  return buffer_.Pop(frame);
}

double ClockedSource::next_frame_ready() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const double now = SteadySeconds();
  const double complete = start_ + static_cast<double>(frames_captured_ + 1) * kFrameSeconds;
  // A frame that is complete but not yet captured counts as ready, because Read captures it before
  // popping.
  if (buffer_.size() > 0 || complete <= now) return now;
  return complete + 0.0005;  // a hair after, so the frame is surely whole
}

double ClockedSource::Click() {
  std::lock_guard<std::mutex> lock(mutex_);
  const double now = SteadySeconds();
  CaptureUpTo(now);
  // Rounds up to the next whole sample: 10.2 ms after the start is 489.6, so the click begins at
  // sample 490.
  uint64_t sample = static_cast<uint64_t>(std::ceil((now - start_) * kSampleRate));
  // Never into a frame that is already captured.
  sample = std::max(sample, frames_captured_ * kFrameSamples);
  click_at_ = sample;
  return start_ + static_cast<double>(sample) / kSampleRate;
}

void ClockedSource::SetLoop(std::vector<int16_t> samples) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Frames already due are rendered with the old loop before it is replaced.
  CaptureUpTo(SteadySeconds());
  loop_ = std::move(samples);
}

ClockedSink::ClockedSink(size_t buffer_frames, size_t target_frames)
    : start_(SteadySeconds()), buffer_(buffer_frames, target_frames), scratch_(kFrameSamples) {}

void ClockedSink::PlayUpTo(double now) {
  while (start_ + static_cast<double>(periods_played_) * kFrameSeconds <= now) {
    const double period_start = start_ + static_cast<double>(periods_played_) * kFrameSeconds;
    ++periods_played_;
    if (!buffer_.Pop(scratch_)) {
      ++underruns_;
      quiet_samples_ += kFrameSamples;
      continue;
    }
    for (size_t i = 0; i < kFrameSamples; ++i) {
      if (std::abs(static_cast<int>(scratch_[i])) >= kLoud) {
        // A tone dips below the threshold within each cycle, so only a loud sample after 960 quiet
        // ones in a row starts a new sound.
        if (quiet_samples_ >= kFrameSamples) onsets_.push_back(period_start + static_cast<double>(i) / kSampleRate);
        quiet_samples_ = 0;
      } else {
        ++quiet_samples_;
      }
    }
  }
}

void ClockedSink::Write(std::span<const int16_t> frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Periods already past must pop first, or this frame would be played in one of them.
  PlayUpTo(SteadySeconds());
  buffer_.Push(frame);
}

double ClockedSink::next_frame_due() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const double now = SteadySeconds();
  // Picks the first period whose lead time has not passed: 16 ms after the start gives period 1,
  // due at 17 ms, while 18 ms gives period 2, due at 37 ms.
  const double periods = std::ceil((now + kLeadSeconds - start_) / kFrameSeconds);
  return start_ + periods * kFrameSeconds - kLeadSeconds;
}

std::vector<double> ClockedSink::onsets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return onsets_;
}

uint64_t ClockedSink::underruns() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return underruns_;
}

}  // namespace audio
