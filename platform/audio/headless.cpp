/*
 * Generates a chosen test signal on the capture side and records what is written, up to a fixed
 * length, on the playback side. A rest is not recorded as it passes: only its start time is kept,
 * its silent frames are computed from the clock on demand, and the next write turns them into
 * stored samples. Recent appends the silence of a rest still under way, so callers see one
 * continuous timeline. RestFrames and PlayRest expect the lock to be held.
 */
#include "platform/audio/headless.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/audio/analysis.h"
#include "platform/audio/format.h"

namespace audio {

void HeadlessSource::SetSilence() {
  std::lock_guard<std::mutex> lock(mutex_);
  kind_ = Kind::kSilence;
}

void HeadlessSource::SetTone(double frequency, int16_t amplitude) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The phase is not reset, so a new tone continues from the angle the last one reached.
  kind_ = Kind::kTone;
  frequency_ = frequency;
  amplitude_ = amplitude;
}

void HeadlessSource::SetBuffer(std::vector<int16_t> samples, Repeat repeat) {
  std::lock_guard<std::mutex> lock(mutex_);
  kind_ = Kind::kBuffer;
  buffer_ = std::move(samples);
  buffer_pos_ = 0;
  repeat_ = repeat;
}

bool HeadlessSource::Read(std::span<int16_t> frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++frames_read_;
  switch (kind_) {
    case Kind::kSilence:
      std::fill(frame.begin(), frame.end(), 0);
      break;
    case Kind::kTone: {
      const double step = 2 * std::numbers::pi * frequency_ / kSampleRate;
      for (auto& s : frame) {
        s = static_cast<int16_t>(std::lround(amplitude_ * std::sin(phase_)));
        phase_ += step;
        // Keeping the angle within one turn preserves the sine's precision over long runs.
        if (phase_ > 2 * std::numbers::pi) phase_ -= 2 * std::numbers::pi;
      }
      break;
    }
    case Kind::kBuffer:
      for (auto& s : frame) {
        if (buffer_pos_ >= buffer_.size() && repeat_ == Repeat::kLoop && !buffer_.empty()) buffer_pos_ = 0;
        // Past the end, a one-shot buffer gives zeros, as does an empty one in either mode.
        s = buffer_pos_ < buffer_.size() ? buffer_[buffer_pos_++] : 0;
      }
      break;
  }
  return true;
}

uint64_t HeadlessSource::frames_read() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_read_;
}

HeadlessSink::HeadlessSink(std::string name, double keep_seconds)
    : name_(std::move(name)), keep_samples_(static_cast<size_t>(keep_seconds * kSampleRate)) {}

uint64_t HeadlessSink::RestFrames() const {
  if (!resting_) return 0;
  // Only whole frames count: 50 ms of rest is 2.5 periods and gives 2.
  return static_cast<uint64_t>(std::max(0.0, (SteadySeconds() - rest_since_) / kFrameSeconds));
}

void HeadlessSink::PlayRest() {
  // Must come before resting_ is cleared, since RestFrames returns 0 when not resting.
  const uint64_t silent = RestFrames();
  resting_ = false;
  frames_rested_ += silent;
  // Capped at the history length, so a long rest does not insert samples that would be erased at
  // once.
  const size_t samples = static_cast<size_t>(std::min<uint64_t>(silent * kFrameSamples, keep_samples_));
  samples_.insert(samples_.end(), samples, int16_t{0});
  if (samples_.size() > keep_samples_)
    samples_.erase(samples_.begin(), samples_.begin() + (samples_.size() - keep_samples_));
}

void HeadlessSink::Rest() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A repeated call keeps the first start time; restarting it would lose the silence already
  // played.
  if (resting_) return;
  resting_ = true;
  rest_since_ = SteadySeconds();
}

void HeadlessSink::Write(std::span<const int16_t> frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  PlayRest();
  ++frames_written_;
  samples_.insert(samples_.end(), frame.begin(), frame.end());
  if (samples_.size() > keep_samples_)
    samples_.erase(samples_.begin(), samples_.begin() + (samples_.size() - keep_samples_));
}

uint64_t HeadlessSink::frames_written() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_written_;
}

uint64_t HeadlessSink::frames_played() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_written_ + frames_rested_ + RestFrames();
}

std::vector<int16_t> HeadlessSink::Recent(size_t frames) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t want = frames * kFrameSamples;
  // The rest under way is silence at the end.
  const size_t silent = static_cast<size_t>(std::min<uint64_t>(RestFrames() * kFrameSamples, want));
  // Asking for 5 frames after 2 of rest takes up to 2880 recorded samples and adds 1920 zeros.
  const size_t n = std::min(samples_.size(), want - silent);
  std::vector<int16_t> out(samples_.end() - static_cast<std::ptrdiff_t>(n), samples_.end());
  out.resize(n + silent, 0);
  return out;
}

// Takes no lock here, because Recent locks the same non-recursive mutex.
double HeadlessSink::RecentRms(size_t frames) const { return Rms(Recent(frames)); }

double HeadlessSink::RecentToneAmplitude(double frequency, size_t frames) const {
  return ToneAmplitude(Recent(frames), frequency, kSampleRate);
}

bool HeadlessSink::HearsTone(double frequency, size_t frames, double min_amplitude) const {
  return RecentToneAmplitude(frequency, frames) >= min_amplitude;
}

void HeadlessSink::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  samples_.clear();
  // What the rest under way played so far goes too (still counted as played).
  if (resting_) {
    // The elapsed silence moves into the total before the rest restarts from now, so frames_played
    // keeps it while Recent starts out empty.
    frames_rested_ += RestFrames();
    rest_since_ = SteadySeconds();
  }
}

}  // namespace audio
