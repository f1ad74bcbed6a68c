// The legacy voice packets of Mumble 1.3 (carried raw inside UDPTunnel): a header byte with the codec
// type in the top 3 bits and the target in the low 5, then varints and the codec payload. Pure code.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace voice::mumble {

enum class PacketType : uint8_t { kCeltAlpha = 0, kPing = 1, kSpeex = 2, kCeltBeta = 3, kOpus = 4 };

inline constexpr uint8_t kTargetNormal = 0;
inline constexpr uint8_t kTargetLoopback = 31;
// An Opus frame's length lives in the low 13 bits of its header; bit 13 ends the transmission.
inline constexpr uint32_t kOpusMaxFrame = 0x1FFF;
inline constexpr uint32_t kOpusTerminator = 0x2000;

struct OpusPacket {
  uint8_t target = kTargetNormal;
  uint32_t session = 0;  // sender; only in packets from the server
  uint64_t sequence = 0;
  std::string opus;  // one encoded frame; may be empty on a bare terminator
  bool terminator = false;
};

// Client to server: no session field.
std::string EncodeOutgoingOpus(const OpusPacket& p);
// The same appended to `out`.
void AppendOutgoingOpus(std::string& out, const OpusPacket& p);
// Server to client: with the sender's session.
std::string EncodeIncomingOpus(const OpusPacket& p);

// Reads a packet from the server. nullopt for other codecs, pings and malformed packets.
std::optional<OpusPacket> DecodeIncomingOpus(std::span<const uint8_t> packet);
std::optional<OpusPacket> DecodeIncomingOpus(std::string_view packet);
// Reads a packet as the server would (no session field); used by tests and tools.
std::optional<OpusPacket> DecodeOutgoingOpus(std::string_view packet);

std::string EncodePing(uint64_t timestamp);
std::optional<uint64_t> DecodePing(std::string_view packet);

// The codec type of a voice packet (nullopt when empty or an unused type).
std::optional<PacketType> TypeOf(std::string_view packet);

}  // namespace voice::mumble
