// The sending half of the audio path: each captured 20 ms frame becomes an Opus packet, or nothing
// when the microphone is muted or (in voice activity mode) nobody speaks. A talk spurt always ends with
// a packet marked last, so listeners stop at once instead of concealing a lost stream.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/voice/opus_codec.h"
#include "platform/voice/service.h"
#include "platform/voice/voice_activity.h"
#include "platform/voice/voice_packet.h"

namespace voice {

class Transmitter {
 public:
  explicit Transmitter(const OpusSettings& opus = {});

  void SetMode(TransmissionMode mode) { mode_ = mode; }
  TransmissionMode mode() const { return mode_; }
  void SetVoiceActivityProperties(const VoiceActivityProperties& p);
  const VoiceActivityProperties& voice_activity_properties() const { return vad_props_; }

  // One captured frame; the packet to send, if any. The packet is the transmitter's own (its storage
  // is reused from frame to frame): valid until the next call.
  mumble::OpusPacket* OnFrame(std::span<const int16_t> frame, bool muted);
  // Forgets the current spurt without sending (the connection it belonged to is gone).
  void Drop();
  bool transmitting() const { return transmitting_; }
  uint64_t packets_sent() const { return packets_sent_; }

 private:
  mumble::OpusPacket* Packet(std::span<const int16_t> frame, bool last);

  OpusFrameEncoder encoder_;
  // Made on first use: most clients never leave continuous mode.
  std::unique_ptr<VoiceActivityDetector> vad_;
  VoiceActivityProperties vad_props_;
  TransmissionMode mode_ = TransmissionMode::kContinuous;
  bool transmitting_ = false;
  // Counts 10 ms units, as Mumble clients do, so their jitter buffers read our timing right.
  uint64_t sequence_ = 0;
  uint64_t packets_sent_ = 0;
  mumble::OpusPacket packet_;
};

}  // namespace voice
