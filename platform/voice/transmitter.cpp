/*
 * OnFrame chooses from the mute flag, the mode and the detector whether a frame is sent, and
 * Packet encodes it into the one reused packet_. transmitting_ links the calls: the first sent
 * frame sets it, and the next unsent one clears it and yields the closing packet.
 */
#include "platform/voice/transmitter.h"

#include <array>

#include "platform/audio/format.h"

namespace voice {

Transmitter::Transmitter(const OpusSettings& opus) : encoder_(opus) {}

void Transmitter::SetVoiceActivityProperties(const VoiceActivityProperties& p) {
  vad_props_ = p;
  if (vad_) vad_->SetProperties(p);
}

mumble::OpusPacket* Transmitter::Packet(std::span<const int16_t> frame, bool last) {
  mumble::OpusPacket& p = packet_;
  p.target = mumble::kTargetNormal;
  p.session = 0;
  p.sequence = sequence_;
  encoder_.EncodeInto(frame, p.opus);
  p.terminator = last;
  // A 20 ms frame spans two 10 ms units, so packets count 0, 2, 4 and on, across spurts and Drop.
  sequence_ += 2;
  ++packets_sent_;
  return &p;
}

mumble::OpusPacket* Transmitter::OnFrame(std::span<const int16_t> frame, bool muted) {
  bool send = false;
  if (!muted && mode_ == TransmissionMode::kContinuous) {
    send = true;
  } else if (!muted) {
    if (!vad_) {
      vad_ = std::make_unique<VoiceActivityDetector>();
      vad_->SetProperties(vad_props_);
    }
    send = vad_->Process(frame);
  }
  if (send) {
    // Only a spurt's first frame resets the encoder; later frames build on its state.
    if (!transmitting_) encoder_.Reset();
    transmitting_ = true;
    return Packet(frame, false);
  }
  if (!transmitting_) return nullptr;
  transmitting_ = false;
  if (muted) {
    // The close of a muted spurt carries silence: not one more frame of what the player says.
    static const std::array<int16_t, audio::kFrameSamples> silence{};
    return Packet(silence, true);
  }
  return Packet(frame, true);
}

void Transmitter::Drop() {
  transmitting_ = false;
  if (vad_) vad_->Reset();
}

}  // namespace voice
