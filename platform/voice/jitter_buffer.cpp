#include "platform/voice/jitter_buffer.h"

#include <speex/speex_jitter.h>

#include <stdexcept>

namespace voice {

namespace {
constexpr size_t kMaxPacket = 8192;
}

JitterBuffer::JitterBuffer(int frame_samples) : frame_samples_(frame_samples) {
  jb_ = jitter_buffer_init(frame_samples);
  if (!jb_) throw std::runtime_error("jitter buffer: init failed");
  // No fixed margin: the buffer grows its delay by itself once packets come late (a fixed frame of
  // margin cost 20 ms of mouth-to-ear delay on loopback for nothing).
  spx_int32_t margin = 0;
  jitter_buffer_ctl(jb_, JITTER_BUFFER_SET_MARGIN, &margin);
}

JitterBuffer::~JitterBuffer() {
  if (jb_) jitter_buffer_destroy(jb_);
}

void JitterBuffer::Put(std::string_view data, int64_t timestamp, bool last) {
  JitterBufferPacket p{};
  p.data = const_cast<char*>(data.data());  // copied by the buffer
  p.len = static_cast<spx_uint32_t>(data.size());
  p.timestamp = static_cast<spx_uint32_t>(timestamp);
  p.span = static_cast<spx_uint32_t>(frame_samples_);
  p.sequence = 0;
  p.user_data = last ? 1 : 0;
  jitter_buffer_put(jb_, &p);
}

std::optional<JitterPacket> JitterBuffer::Get() {
  char buf[kMaxPacket];
  JitterBufferPacket p{};
  p.data = buf;
  p.len = sizeof buf;
  spx_int32_t offset = 0;
  int r = jitter_buffer_get(jb_, &p, frame_samples_, &offset);
  jitter_buffer_tick(jb_);
  if (r != JITTER_BUFFER_OK) return std::nullopt;
  return JitterPacket{std::string(buf, p.len), p.user_data != 0};
}

void JitterBuffer::Reset() { jitter_buffer_reset(jb_); }

int JitterBuffer::buffered() const {
  spx_int32_t count = 0;
  jitter_buffer_ctl(jb_, JITTER_BUFFER_GET_AVAILABLE_COUNT, &count);
  return count;
}

}  // namespace voice
