// Real time running `scale` times faster, for bots at a table whose server runs at the same time
// scale: a narration, a notice or a phase timer then lasts as long, relative to the server's steps, as
// it does at scale 1. The frame loop's waits stay real (a frame still comes every frame interval of
// real time), only what the clock reads is scaled.
#pragma once

#include <chrono>

#include "engine/clock.h"

namespace bots {

class ScaledClock final : public engine::Clock {
 public:
  explicit ScaledClock(double scale) : scale_(scale > 0 ? scale : 1), origin_(std::chrono::steady_clock::now()) {}
  double now() const override {
    return scale_ * std::chrono::duration<double>(std::chrono::steady_clock::now() - origin_).count();
  }
  bool is_virtual() const override { return false; }
  double scale() const { return scale_; }

 private:
  double scale_;
  std::chrono::steady_clock::time_point origin_;
};

}  // namespace bots
