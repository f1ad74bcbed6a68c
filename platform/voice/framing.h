// TCP framing of the Mumble control connection: 2-byte big-endian kind, 4-byte big-endian length,
// then the payload (a protobuf message, or a raw voice packet for UDPTunnel). Pure code, no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace voice::mumble {

inline constexpr size_t kFrameHeaderSize = 6;
// The server refuses anything larger than this itself; a bigger length can only be garbage.
inline constexpr uint32_t kMaxFramePayload = 8 * 1024 * 1024 - 1;

std::string EncodeFrame(uint16_t kind, std::string_view payload);
// A frame built in place: BeginFrame appends the header (length to come) and returns where it starts;
// the payload is appended after it; EndFrame writes the length of what followed.
size_t BeginFrame(std::string& out, uint16_t kind);
void EndFrame(std::string& out, size_t frame_start);

struct Frame {
  uint16_t kind = 0;
  std::string payload;
};

// Accumulates bytes from the socket and hands out whole frames. After a bad header (a length beyond
// the limit) it stays failed: the stream cannot be resynchronised, so the connection must be dropped.
class FrameDecoder {
 public:
  explicit FrameDecoder(uint32_t max_payload = kMaxFramePayload) : max_payload_(max_payload) {}

  void Feed(std::span<const uint8_t> bytes);
  void Feed(std::string_view bytes);
  // The next complete frame, or nullopt when more bytes are needed or the stream failed.
  std::optional<Frame> Next();
  bool failed() const { return failed_; }
  size_t buffered() const { return buffer_.size() - read_pos_; }
  void Reset();

 private:
  uint32_t max_payload_;
  std::string buffer_;
  size_t read_pos_ = 0;
  bool failed_ = false;
};

}  // namespace voice::mumble
