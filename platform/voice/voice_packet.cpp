/*
 * Builds and parses voice packets as byte strings. The Opus encoders share AppendOpusBody, and the
 * two directions differ only in the session varint after the header byte, which Decode expects
 * when with_session is set. Decode checks each field before using it and returns nullopt at the
 * first bad one.
 */
#include "platform/voice/voice_packet.h"

#include "platform/voice/varint.h"

namespace voice::mumble {

namespace {
std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

uint8_t Header(PacketType type, uint8_t target) {
  // Opus (4) with target 31 gives 0x80 | 0x1F = 0x9F; higher target bits are masked off so they
  // cannot alter the type.
  return static_cast<uint8_t>((static_cast<uint8_t>(type) << 5) | (target & 0x1F));
}

void AppendOpusBody(std::string& out, const OpusPacket& p) {
  uint64_t len = p.opus.size() & kOpusMaxFrame;
  // Length and end flag share one varint: a last frame of 100 bytes writes 100 + 0x2000 = 8292.
  AppendVarint(out, len | (p.terminator ? kOpusTerminator : 0));
  out.append(p.opus, 0, len);
}

std::optional<OpusPacket> Decode(std::span<const uint8_t> in, bool with_session) {
  if (in.empty() || (in[0] >> 5) != static_cast<uint8_t>(PacketType::kOpus)) return std::nullopt;
  OpusPacket p;
  p.target = in[0] & 0x1F;
  size_t pos = 1;
  if (with_session) {
    auto session = ReadVarint(in, pos);
    // A varint can carry 64 bits, so the range is checked before the cast would cut it.
    if (!session || *session > 0xFFFFFFFFULL) return std::nullopt;
    p.session = static_cast<uint32_t>(*session);
  }
  auto seq = ReadVarint(in, pos);
  // Read only when the sequence was, so the one test of header below covers both failures.
  auto header = seq ? ReadVarint(in, pos) : std::nullopt;
  if (!header || *header > 0xFFFF) return std::nullopt;
  p.sequence = *seq;
  size_t len = *header & kOpusMaxFrame;
  p.terminator = (*header & kOpusTerminator) != 0;
  // Successful reads leave pos within the input, so the subtraction cannot wrap; a length beyond
  // the remaining bytes is refused before the copy.
  if (in.size() - pos < len) return std::nullopt;
  p.opus.assign(reinterpret_cast<const char*>(in.data() + pos), len);
  // Whatever follows is positional audio, which this client does not use.
  return p;
}
}  // namespace

std::string EncodeOutgoingOpus(const OpusPacket& p) {
  std::string out;
  AppendOutgoingOpus(out, p);
  return out;
}

void AppendOutgoingOpus(std::string& out, const OpusPacket& p) {
  out.push_back(static_cast<char>(Header(PacketType::kOpus, p.target)));
  AppendVarint(out, p.sequence);
  AppendOpusBody(out, p);
}

std::string EncodeIncomingOpus(const OpusPacket& p) {
  std::string out(1, static_cast<char>(Header(PacketType::kOpus, p.target)));
  AppendVarint(out, static_cast<uint64_t>(p.session));
  AppendVarint(out, p.sequence);
  AppendOpusBody(out, p);
  return out;
}

std::optional<OpusPacket> DecodeIncomingOpus(std::span<const uint8_t> packet) { return Decode(packet, true); }
std::optional<OpusPacket> DecodeIncomingOpus(std::string_view packet) { return Decode(Bytes(packet), true); }
std::optional<OpusPacket> DecodeOutgoingOpus(std::string_view packet) { return Decode(Bytes(packet), false); }

std::string EncodePing(uint64_t timestamp) {
  std::string out(1, static_cast<char>(Header(PacketType::kPing, 0)));
  AppendVarint(out, timestamp);
  return out;
}

std::optional<uint64_t> DecodePing(std::string_view packet) {
  auto in = Bytes(packet);
  if (in.empty() || (in[0] >> 5) != static_cast<uint8_t>(PacketType::kPing)) return std::nullopt;
  size_t pos = 1;
  return ReadVarint(in, pos);
}

std::optional<PacketType> TypeOf(std::string_view packet) {
  if (packet.empty()) return std::nullopt;
  uint8_t t = static_cast<uint8_t>(packet[0]) >> 5;
  // Three bits hold 0 to 7, but 5 to 7 name no PacketType.
  if (t > static_cast<uint8_t>(PacketType::kOpus)) return std::nullopt;
  return static_cast<PacketType>(t);
}

}  // namespace voice::mumble
