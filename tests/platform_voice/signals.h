// Test signals at the client's format.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "platform/audio/format.h"

namespace voicetest {

inline std::vector<int16_t> Tone(double frequency, int16_t amplitude, size_t frames, double phase = 0) {
  std::vector<int16_t> out(frames * audio::kFrameSamples);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<int16_t>(
        std::lround(amplitude * std::sin(phase + 2 * std::numbers::pi * frequency * i / audio::kSampleRate)));
  return out;
}

// Syllable-like bursts: 200 ms of a changing tone, 50 ms of quiet, repeated.
inline std::vector<int16_t> SpeechLike(int16_t amplitude, int syllables) {
  std::vector<int16_t> out;
  for (int s = 0; s < syllables; ++s) {
    auto burst = Tone(250 + 60 * (s % 5), amplitude, 10);
    out.insert(out.end(), burst.begin(), burst.end());
    out.insert(out.end(), 2400, 0);
  }
  return out;
}

}  // namespace voicetest
