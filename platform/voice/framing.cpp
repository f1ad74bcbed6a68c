/*
 * Writes and parses length-prefixed frames. The encoder reserves a header and fills in the length
 * once the payload is known, while the decoder collects bytes in whatever pieces they arrive and
 * releases a frame only when all of it is there. Feed and Next share one buffer and a read
 * position, so callers should call Next until it returns nothing after each Feed.
 */
#include "platform/voice/framing.h"

namespace voice::mumble {

std::string EncodeFrame(uint16_t kind, std::string_view payload) {
  std::string out;
  out.reserve(kFrameHeaderSize + payload.size());
  const size_t at = BeginFrame(out, kind);
  out.append(payload);
  EndFrame(out, at);
  return out;
}

size_t BeginFrame(std::string& out, uint16_t kind) {
  const size_t at = out.size();
  out.push_back(static_cast<char>(kind >> 8));
  out.push_back(static_cast<char>(kind & 0xff));
  out.append(4, '\0');
  return at;
}

void EndFrame(std::string& out, size_t frame_start) {
  // Everything appended since BeginFrame counts as payload: 300 bytes give the length bytes 0, 0,
  // 1, 44.
  const uint32_t len = static_cast<uint32_t>(out.size() - frame_start - kFrameHeaderSize);
  out[frame_start + 2] = static_cast<char>(len >> 24);
  out[frame_start + 3] = static_cast<char>((len >> 16) & 0xff);
  out[frame_start + 4] = static_cast<char>((len >> 8) & 0xff);
  out[frame_start + 5] = static_cast<char>(len & 0xff);
}

void FrameDecoder::Feed(std::span<const uint8_t> bytes) {
  Feed(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void FrameDecoder::Feed(std::string_view bytes) {
  if (failed_) return;
  // Compact now and then so a long session doesn't grow the buffer without bound.
  if (read_pos_ > 0 && read_pos_ >= buffer_.size() / 2) {
    // Waiting until half is consumed keeps copying cheap: with 60 of 100 bytes read, only 40 move.
    buffer_.erase(0, read_pos_);
    read_pos_ = 0;
  }
  buffer_.append(bytes);
}

std::optional<Frame> FrameDecoder::Next() {
  if (failed_ || buffered() < kFrameHeaderSize) return std::nullopt;
  // The unsigned cast stops bytes above 127 from sign-extending and corrupting the shifts.
  auto at = [&](size_t i) { return static_cast<uint8_t>(buffer_[read_pos_ + i]); };
  uint16_t kind = static_cast<uint16_t>((at(0) << 8) | at(1));
  uint32_t len = (static_cast<uint32_t>(at(2)) << 24) | (static_cast<uint32_t>(at(3)) << 16) |
                 (static_cast<uint32_t>(at(4)) << 8) | at(5);
  if (len > max_payload_) {
    failed_ = true;
    buffer_.clear();
    read_pos_ = 0;
    return std::nullopt;
  }
  // The header is not consumed here, so the next call parses it again with more data.
  if (buffered() < kFrameHeaderSize + len) return std::nullopt;
  Frame f;
  f.kind = kind;
  f.payload.assign(buffer_, read_pos_ + kFrameHeaderSize, len);
  read_pos_ += kFrameHeaderSize + len;
  if (read_pos_ == buffer_.size()) {
    buffer_.clear();
    read_pos_ = 0;
  }
  return f;
}

void FrameDecoder::Reset() {
  buffer_.clear();
  read_pos_ = 0;
  failed_ = false;
}

}  // namespace voice::mumble
