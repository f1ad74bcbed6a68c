/*
 * Measures the overall level of a block and the strength of one frequency in it, both computed
 * from scratch on each call, with 0 for an empty block.
 */
#include "platform/audio/analysis.h"

#include <cmath>
#include <numbers>

namespace audio {

double Rms(std::span<const int16_t> samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (int16_t s : samples) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / samples.size());
}

double ToneAmplitude(std::span<const int16_t> samples, double frequency, int sample_rate) {
  const size_t n = samples.size();
  if (n == 0) return 0;
  const double w = 2 * std::numbers::pi * frequency / sample_rate;
  const double coeff = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (int16_t x : samples) {
    double s0 = x + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // Rounding can leave this squared magnitude slightly below zero, so it is clamped before the
  // root.
  double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  return 2 * std::sqrt(std::max(0.0, power)) / n;
}

}  // namespace audio
