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
        if (phase_ > 2 * std::numbers::pi) phase_ -= 2 * std::numbers::pi;
      }
      break;
    }
    case Kind::kBuffer:
      for (auto& s : frame) {
        if (buffer_pos_ >= buffer_.size() && repeat_ == Repeat::kLoop && !buffer_.empty()) buffer_pos_ = 0;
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

void HeadlessSink::Write(std::span<const int16_t> frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++frames_written_;
  samples_.insert(samples_.end(), frame.begin(), frame.end());
  if (samples_.size() > keep_samples_)
    samples_.erase(samples_.begin(), samples_.begin() + (samples_.size() - keep_samples_));
}

uint64_t HeadlessSink::frames_written() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_written_;
}

std::vector<int16_t> HeadlessSink::Recent(size_t frames) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = std::min(samples_.size(), frames * kFrameSamples);
  return std::vector<int16_t>(samples_.end() - static_cast<std::ptrdiff_t>(n), samples_.end());
}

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
}

}  // namespace audio
