// The one audio format of the client: 48 kHz, mono, signed 16-bit, handled in 20 ms frames.
#pragma once

#include <cstddef>

namespace audio {

inline constexpr int kSampleRate = 48000;
inline constexpr int kChannels = 1;
inline constexpr double kFrameSeconds = 0.020;
inline constexpr size_t kFrameSamples = 960;

}  // namespace audio
