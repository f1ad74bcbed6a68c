// Devices with no user at them, for tests, bots and machines without a sound server: a source that
// plays a chosen signal and a sink that keeps what it played: what it was given, and silence for each
// 20 ms it rested. The voice audio thread reads and
// writes them while the owner sets and inspects them, so every method takes the device's lock.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/device.h"

namespace audio {

class HeadlessSource final : public CaptureDevice {
 public:
  explicit HeadlessSource(std::string name = "headless") : name_(std::move(name)) {}

  void SetSilence();
  // A continuous sine; the phase carries over between frames.
  void SetTone(double frequency, int16_t amplitude);
  // Plays `samples` once (then silence) or over and over.
  enum class Repeat { kOnce, kLoop };
  void SetBuffer(std::vector<int16_t> samples, Repeat repeat = Repeat::kOnce);

  std::string name() const override { return name_; }
  bool Read(std::span<int16_t> frame) override;
  uint64_t frames_read() const;

 private:
  enum class Kind { kSilence, kTone, kBuffer };
  mutable std::mutex mutex_;
  std::string name_;
  Kind kind_ = Kind::kSilence;
  double frequency_ = 0;
  int16_t amplitude_ = 0;
  double phase_ = 0;
  std::vector<int16_t> buffer_;
  size_t buffer_pos_ = 0;
  Repeat repeat_ = Repeat::kOnce;
  uint64_t frames_read_ = 0;
};

class HeadlessSink final : public PlaybackDevice {
 public:
  // Keeps the last `keep_seconds` of what was played.
  explicit HeadlessSink(std::string name = "headless", double keep_seconds = 30);

  std::string name() const override { return name_; }
  void Write(std::span<const int16_t> frame) override;
  void Rest() override;

  // Frames the writer gave; frames played adds the silent ones of its rests (the speaker's own clock).
  uint64_t frames_written() const;
  uint64_t frames_played() const;
  // The last `frames` frames played (fewer if fewer were kept), oldest first.
  std::vector<int16_t> Recent(size_t frames) const;
  double RecentRms(size_t frames) const;
  double RecentToneAmplitude(double frequency, size_t frames) const;
  // Whether the last `frames` frames carry a tone at `frequency` of at least `min_amplitude`.
  bool HearsTone(double frequency, size_t frames, double min_amplitude) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::string name_;
  size_t keep_samples_;
  std::deque<int16_t> samples_;
  // Silent frames of the rest under way (none when not resting), played up to now.
  uint64_t RestFrames() const;
  void PlayRest();

  uint64_t frames_written_ = 0;
  uint64_t frames_rested_ = 0;  // of rests that are over
  bool resting_ = false;
  double rest_since_ = 0;
};

}  // namespace audio
