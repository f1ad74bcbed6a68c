// The short Persian lines a bot says on its turn: generated at build time with espeak-ng (see
// speech/lines.json), stored as raw 48 kHz mono 16-bit files, and played once into the bot's
// microphone (the headless audio source) when its turn opens the microphone.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace bots {

struct SpokenLine {
  std::string name;
  std::vector<int16_t> samples;
  double seconds() const;
};

class SpeechBank {
 public:
  // Every <name>.raw in `folder`, in name order; an absent folder gives an empty bank.
  static SpeechBank Load(const std::string& folder);
  // The folder the build wrote.
  static std::string DefaultFolder();

  bool empty() const { return lines_.empty(); }
  size_t size() const { return lines_.size(); }
  const SpokenLine& Pick(std::mt19937& rng) const;
  const std::vector<SpokenLine>& lines() const { return lines_; }

 private:
  std::vector<SpokenLine> lines_;
};

}  // namespace bots
