// Opus at the client's one format (48 kHz mono, 20 ms frames), owned through RAII.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct OpusEncoder;
struct OpusDecoder;

namespace voice {

struct OpusSettings {
  int bitrate = 24000;
  // 5 costs about half of 9 per frame for a difference nobody hears in speech at 24 kbit/s.
  int complexity = 5;
};

class OpusFrameEncoder {
 public:
  explicit OpusFrameEncoder(const OpusSettings& settings = {});
  ~OpusFrameEncoder();
  OpusFrameEncoder(const OpusFrameEncoder&) = delete;
  OpusFrameEncoder& operator=(const OpusFrameEncoder&) = delete;

  // One 20 ms frame (960 samples) in, one Opus packet out. Throws on a codec error.
  std::string Encode(std::span<const int16_t> frame);
  // The same into `out` (replacing what it held), reusing its storage: no allocation once warm.
  void EncodeInto(std::span<const int16_t> frame, std::string& out);
  // Starts a new talk spurt from a clean state.
  void Reset();
  const OpusSettings& settings() const { return settings_; }

 private:
  OpusSettings settings_;
  OpusEncoder* enc_ = nullptr;
};

class OpusFrameDecoder {
 public:
  OpusFrameDecoder();
  ~OpusFrameDecoder();
  OpusFrameDecoder(const OpusFrameDecoder&) = delete;
  OpusFrameDecoder& operator=(const OpusFrameDecoder&) = delete;

  // Decodes one packet into `frame` (960 samples). False for a packet Opus refuses (the frame is
  // then concealed instead). An empty packet asks for loss concealment.
  bool Decode(std::string_view packet, std::span<int16_t> frame);
  void Conceal(std::span<int16_t> frame);
  void Reset();

 private:
  OpusDecoder* dec_ = nullptr;
};

}  // namespace voice
