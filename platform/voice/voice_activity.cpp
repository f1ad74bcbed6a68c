#include "platform/voice/voice_activity.h"

#include <speex/speex_preprocess.h>

#include <algorithm>
#include <stdexcept>

#include "platform/audio/analysis.h"
#include "platform/audio/format.h"

namespace voice {

VoiceActivityDetector::VoiceActivityDetector() : scratch_(audio::kFrameSamples) {
  st_ = speex_preprocess_state_init(static_cast<int>(audio::kFrameSamples), audio::kSampleRate);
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
  std::copy(frame.begin(), frame.end(), scratch_.begin());
  bool speech = speex_preprocess_run(st_, scratch_.data()) != 0;
  if (audio::Rms(frame) < props_.noise_floor) speech = false;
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
