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
  s.jitter.Put(packet.opus, packet.sequence, packet.terminator);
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
  // One speaker (the usual case in this game) decodes straight into the output: no mix, no copy.
  int playing = 0;
  for (auto& [session, stream] : streams_) {
    if (!stream->active) continue;
    if (playing == 0) {
      if (PullFrame(*stream, out)) playing = 1;
      continue;
    }
    std::array<int16_t, audio::kFrameSamples> pcm;
    if (!PullFrame(*stream, pcm)) continue;
    if (playing == 1) mix_.assign(out.begin(), out.end());
    ++playing;
    for (size_t i = 0; i < out.size() && i < pcm.size(); ++i) mix_[i] += pcm[i];
  }
  if (playing == 0) {
    std::fill(out.begin(), out.end(), 0);
  } else if (playing > 1) {
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int16_t>(std::clamp(mix_[i], -32768, 32767));
  }
}

void Receiver::RemoveSpeaker(uint32_t session) { streams_.erase(session); }

void Receiver::Clear() {
  // Streams are kept (their decoders are costly to make); each starts afresh with its next packet.
  for (auto& [session, s] : streams_) {
    s->active = false;
    s->jitter.Reset();
  }
}

size_t Receiver::active_streams() const {
  return std::count_if(streams_.begin(), streams_.end(), [](auto& kv) { return kv.second->active; });
}

uint64_t Receiver::packets_dropped() const {
  uint64_t n = 0;
  for (auto& [session, s] : streams_)
    n += s->jitter.dropped_full() + s->jitter.dropped_late() + s->jitter.dropped_drained();
  return n;
}

}  // namespace voice
