// A bot's speaker: plays nothing, but counts how much of what it was given was someone talking, so a
// bot can tell how much of the table talk reached it (and a test can hear the muting rules work).
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>

#include "platform/audio/device.h"
#include "platform/audio/format.h"

namespace bots {

class ListeningSink final : public audio::PlaybackDevice {
 public:
  // Frames louder than this RMS (16-bit units) count as heard talk; silence and comfort noise do not.
  static constexpr double kTalkRms = 300;

  std::string name() const override { return "bot-ears"; }
  void Write(std::span<const int16_t> frame) override {
    double sum = 0;
    for (int16_t s : frame) sum += static_cast<double>(s) * s;
    if (!frame.empty() && std::sqrt(sum / static_cast<double>(frame.size())) > kTalkRms) ++talk_frames_;
  }
  double heard_seconds() const { return static_cast<double>(talk_frames_) * audio::kFrameSeconds; }

 private:
  std::atomic<uint64_t> talk_frames_{0};  // written on the voice audio thread, read by the bot
};

}  // namespace bots
