/*
 * Loads a folder of raw sample files into memory and hands out random lines from it. The caller
 * supplies the random generator, so the same seed and folder give the same choice.
 */
#include "bots/speech.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/audio/format.h"

namespace bots {

// At 48 kHz, 72000 samples last 1.5 s.
double SpokenLine::seconds() const { return static_cast<double>(samples.size()) / audio::kSampleRate; }

std::string SpeechBank::DefaultFolder() { return MAFIA_BOT_SPEECH_DIR; }

SpeechBank SpeechBank::Load(const std::string& folder) {
  SpeechBank bank;
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return bank;
  std::vector<std::filesystem::path> files;
  for (auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.path().extension() == ".raw") files.push_back(entry.path());
  // Directory order is unspecified; sorting keeps an index pointing at the same line on every run.
  std::sort(files.begin(), files.end());
  for (auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An unreadable or empty file is skipped; an odd last byte is dropped.
    if (bytes.size() < 2) continue;
    SpokenLine line;
    line.name = path.stem().string();
    line.samples.resize(bytes.size() / 2);
    // Low byte first: 0x34 0x12 becomes 0x1234. The uint8_t casts stop sign extension.
    for (size_t i = 0; i < line.samples.size(); ++i)
      line.samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                             (static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i + 1])) << 8));
    bank.lines_.push_back(std::move(line));
  }
  return bank;
}

const SpokenLine& SpeechBank::Pick(std::mt19937& rng) const {
  if (lines_.empty()) throw std::logic_error("no lines to say");
  std::uniform_int_distribution<size_t> pick(0, lines_.size() - 1);
  return lines_[pick(rng)];
}

}  // namespace bots
