#include "platform/voice/voice_activity.h"

#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/audio/format.h"

namespace voice {

namespace {
// The detector hears an 8 kHz copy of the frame (the telephone band, where speech carries its energy),
// which costs a sixth of running it at 48 kHz: it was the largest cost of a talking player after Opus.
constexpr int kDecimation = 6;
constexpr int kDetectorRate = audio::kSampleRate / kDecimation;
constexpr size_t kDetectorSamples = audio::kFrameSamples / kDecimation;
}  // namespace

VoiceActivityDetector::VoiceActivityDetector() : scratch_(kDetectorSamples) {
  st_ = speex_preprocess_state_init(static_cast<int>(kDetectorSamples), kDetectorRate);
  if (!st_) throw std::runtime_error("speex preprocessor: init failed");
  int on = 1, off = 0;
  speex_preprocess_ctl(st_, SPEEX_PREPROCESS_SET_VAD, &on);
  // Only the verdict is wanted: what is sent stays the microphone's own signal.
  speex_preprocess_ctl(st_, SPEEX_PREPROCESS_SET_DENOISE, &off);
  speex_preprocess_ctl(st_, SPEEX_PREPROCESS_SET_AGC, &off);
  speex_preprocess_ctl(st_, SPEEX_PREPROCESS_SET_DEREVERB, &off);
  ApplyProbabilities();
}

VoiceActivityDetector::~VoiceActivityDetector() {
  if (st_) speex_preprocess_state_destroy(st_);
}

void VoiceActivityDetector::SetProperties(const VoiceActivityProperties& p) {
  props_ = p;
  props_.sensitivity = std::clamp(props_.sensitivity, 0, 100);
  props_.hangover_ms = std::max(0, props_.hangover_ms);
  props_.noise_floor = std::max(0, props_.noise_floor);
  ApplyProbabilities();
}

void VoiceActivityDetector::ApplyProbabilities() {
  // Sensitivity 0..100 maps onto the speech probability (percent) needed to start sending; once
  // sending, a lower probability keeps it going.
  int start = std::clamp(100 - props_.sensitivity, 1, 99);
  int keep = std::clamp(start - 15, 1, start);
  speex_preprocess_ctl(st_, SPEEX_PREPROCESS_SET_PROB_START, &start);
  speex_preprocess_ctl(st_, SPEEX_PREPROCESS_SET_PROB_CONTINUE, &keep);
}

bool VoiceActivityDetector::Process(std::span<const int16_t> frame) {
  // One pass: the 8 kHz copy (the mean of each six samples, enough of a low-pass for a verdict) and
  // the frame's energy for the noise floor.
  // The energy is summed in integers (exact: a frame's squares fit well within 64 bits), which the
  // compiler can vectorise, where a floating-point sum had to add one sample after another.
  int64_t energy = 0;
  const size_t n = std::min(frame.size() / kDecimation, scratch_.size());
  for (size_t i = 0; i < n; ++i) {
    int sum = 0;
    for (int k = 0; k < kDecimation; ++k) {
      const int x = frame[kDecimation * i + k];
      sum += x;
      energy += static_cast<int64_t>(x) * x;
    }
    scratch_[i] = static_cast<int16_t>(sum / kDecimation);
  }
  std::fill(scratch_.begin() + static_cast<std::ptrdiff_t>(n), scratch_.end(), 0);
  const double rms =
      frame.empty() ? 0 : std::sqrt(static_cast<double>(energy) / static_cast<double>(frame.size()));
  bool speech = speex_preprocess_run(st_, scratch_.data()) != 0;
  if (rms < props_.noise_floor) speech = false;
  last_speech_ = speech;
  if (speech) {
    hangover_left_ = props_.hangover_ms / 20;
    return true;
  }
  if (hangover_left_ > 0) {
    --hangover_left_;
    return true;
  }
  return false;
}

void VoiceActivityDetector::Reset() {
  hangover_left_ = 0;
  last_speech_ = false;
}

}  // namespace voice
