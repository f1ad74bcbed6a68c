// The playing half of the audio path: one stream per speaker (jitter buffer and Opus decoder), mixed
// into one 20 ms frame each time the playback clock asks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "platform/voice/jitter_buffer.h"
#include "platform/voice/opus_codec.h"
#include "platform/voice/voice_packet.h"

namespace voice {

class Receiver {
 public:
  void OnPacket(const mumble::OpusPacket& packet);
  // Fills `out` (960 samples) with the mix of every active stream; silence when none.
  void MixFrame(std::span<int16_t> out);
  void RemoveSpeaker(uint32_t session);
  void Clear();
  size_t active_streams() const;
  // Packets the jitter buffers threw away (full, late, or drained after a stall).
  uint64_t packets_dropped() const;
  uint64_t frames_decoded() const { return frames_decoded_; }

 private:
  struct Stream {
    JitterBuffer jitter;
    OpusFrameDecoder decoder;
    bool active = false;
    bool draining = false;  // the last packet of the spurt arrived
    uint64_t last_sequence = 0;
    int missing = 0;
  };
  bool PullFrame(Stream& s, std::span<int16_t> pcm);

  std::map<uint32_t, std::unique_ptr<Stream>> streams_;
  std::vector<int32_t> mix_;
  uint64_t frames_decoded_ = 0;
};

}  // namespace voice
