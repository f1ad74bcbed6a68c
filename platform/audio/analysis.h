// Measures of a block of samples, for tests, benchmarks and level meters.
#pragma once

#include <cstdint>
#include <span>

namespace audio {

// Root mean square, in sample units (full scale 32767).
double Rms(std::span<const int16_t> samples);
// Amplitude of the component at `frequency` (Goertzel), in sample units: a pure sine of amplitude A
// measures close to A, anything unrelated close to 0.
double ToneAmplitude(std::span<const int16_t> samples, double frequency, int sample_rate);

}  // namespace audio
