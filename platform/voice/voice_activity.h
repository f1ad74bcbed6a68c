// Decides, frame by frame, whether the microphone carries speech: speexdsp's preprocessor gives the
// speech probability, a noise floor gates out quiet rooms, and a hangover keeps the last words whole.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/voice/service.h"

struct SpeexPreprocessState_;

namespace voice {

class VoiceActivityDetector {
 public:
  VoiceActivityDetector();
  ~VoiceActivityDetector();
  VoiceActivityDetector(const VoiceActivityDetector&) = delete;
  VoiceActivityDetector& operator=(const VoiceActivityDetector&) = delete;

  void SetProperties(const VoiceActivityProperties& p);
  const VoiceActivityProperties& properties() const { return props_; }

  // One 20 ms frame; true while it should be sent (speech or within the hangover after speech).
  bool Process(std::span<const int16_t> frame);
  // The detector's own verdict on the last frame, without the hangover.
  bool last_frame_speech() const { return last_speech_; }
  void Reset();

 private:
  void ApplyProbabilities();

  SpeexPreprocessState_* st_ = nullptr;
  VoiceActivityProperties props_;
  std::vector<int16_t> scratch_;
  int hangover_left_ = 0;
  bool last_speech_ = false;
};

}  // namespace voice
