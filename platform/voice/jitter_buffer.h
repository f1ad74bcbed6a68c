// Smooths the arrival of one speaker's packets for playback, on speexdsp's adaptive jitter buffer.
// Timestamps are in samples (48 kHz).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct JitterBuffer_;

namespace voice {

struct JitterPacket {
  std::string data;
  bool last = false;  // the sender's end of transmission
};

class JitterBuffer {
 public:
  explicit JitterBuffer(int frame_samples);
  ~JitterBuffer();
  JitterBuffer(const JitterBuffer&) = delete;
  JitterBuffer& operator=(const JitterBuffer&) = delete;

  void Put(std::string_view data, int64_t timestamp, bool last);
  // Called once per output frame: the packet due now, or nullopt when it is missing (conceal it).
  std::optional<JitterPacket> Get();
  void Reset();
  int buffered() const;

 private:
  JitterBuffer_* jb_ = nullptr;
  int frame_samples_;
};

}  // namespace voice
