#include "platform/voice/receiver.h"

#include <algorithm>
#include <array>

#include "platform/audio/format.h"

namespace voice {

namespace {
// Frames concealed in a row before a silent stream counts as over (its last packet was lost, or the
// sender vanished).
constexpr int kConcealFrames = 3;
constexpr int kGiveUpFrames = 25;
// Mumble sequence numbers count 10 ms units.
constexpr int64_t kSamplesPerSequence = audio::kSampleRate / 100;
}  // namespace

void Receiver::OnPacket(const mumble::OpusPacket& packet) {
  auto& slot = streams_[packet.session];
  if (!slot) slot = std::make_unique<Stream>();
  Stream& s = *slot;
  // A new spurt, or a sender whose numbering went back (it restarted): start the stream afresh.
  if (!s.active || packet.sequence + 100 < s.last_sequence) {
    s.jitter.Reset();
    s.decoder.Reset();
    s.active = true;
    s.draining = false;
    s.missing = 0;
  }
  s.last_sequence = packet.sequence;
  if (packet.terminator) s.draining = true;
  // The sequence is the server's to choose (any 64-bit value); the jitter buffer's clock is 32 bits
  // and wraps, so the timestamp is taken modulo 2^32 in unsigned arithmetic.
  const uint64_t timestamp = packet.sequence * static_cast<uint64_t>(kSamplesPerSequence);
  s.jitter.Put(packet.opus, static_cast<int64_t>(timestamp & 0xFFFFFFFFu), packet.terminator);
}

bool Receiver::PullFrame(Stream& s, std::span<int16_t> pcm) {
  auto p = s.jitter.Get();
  if (p) {
    s.missing = 0;
    s.decoder.Decode(p->data, pcm);
    ++frames_decoded_;
    if (p->last) s.active = false;
    return true;
  }
  ++s.missing;
  if (s.missing > kGiveUpFrames || (s.draining && s.jitter.buffered() == 0)) {
    s.active = false;
    return false;
  }
  if (s.missing > kConcealFrames) return false;
  s.decoder.Conceal(pcm);
  return true;
}

void Receiver::MixFrame(std::span<int16_t> out) {
  mix_.assign(out.size(), 0);
  std::array<int16_t, audio::kFrameSamples> pcm{};
  for (auto& [session, stream] : streams_) {
    if (!stream->active) continue;
    if (!PullFrame(*stream, pcm)) continue;
    for (size_t i = 0; i < out.size() && i < pcm.size(); ++i) mix_[i] += pcm[i];
  }
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int16_t>(std::clamp(mix_[i], -32768, 32767));
}

void Receiver::RemoveSpeaker(uint32_t session) { streams_.erase(session); }

void Receiver::Clear() { streams_.clear(); }

size_t Receiver::active_streams() const {
  return std::count_if(streams_.begin(), streams_.end(), [](auto& kv) { return kv.second->active; });
}

}  // namespace voice
