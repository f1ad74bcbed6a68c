/*
 * Puts packets back into sequence order and releases at most one per Get. Playback starts only
 * when `target` packets are waiting; from then on `next_` is the sequence due, which decides
 * whether a packet is late, lost or ready.
 */
#include "platform/voice/jitter_buffer.h"

#include <algorithm>
#include <stdexcept>

namespace voice {

JitterBuffer::JitterBuffer(JitterOptions options) : options_(options), slots_(options.capacity) {
  if (options_.capacity == 0 || options_.target == 0 || options_.target > options_.capacity ||
      options_.frame_step == 0)
    throw std::invalid_argument("jitter buffer: bad sizes");
}

JitterBuffer::Slot* JitterBuffer::Oldest() {
  Slot* oldest = nullptr;
  for (auto& s : slots_)
    if (s.used && (!oldest || s.sequence < oldest->sequence)) oldest = &s;
  return oldest;
}

void JitterBuffer::DropOldest() {
  if (Slot* s = Oldest()) {
    s->used = false;
    --count_;
    // Moving the due position past the dropped packet keeps it from being reported as a loss.
    if (started_ && next_ <= s->sequence) next_ = s->sequence + options_.frame_step;
  }
}

void JitterBuffer::Put(std::string_view data, uint64_t sequence, bool last) {
  if (data.size() > kMaxPacket) return;  // not an Opus frame
  // Before playback starts any sequence is accepted, since the first to arrive may not be the
  // oldest.
  if (started_ && sequence < next_) {
    ++dropped_late_;  // its turn has passed
    return;
  }
  for (auto& s : slots_)
    if (s.used && s.sequence == sequence) return;  // a duplicate
  if (count_ == slots_.size()) {
    // Full: the oldest goes, unless the newcomer is older still.
    Slot* oldest = Oldest();
    ++dropped_full_;
    if (sequence < oldest->sequence) return;
    DropOldest();
  }
  auto free = std::find_if(slots_.begin(), slots_.end(), [](const Slot& s) { return !s.used; });
  free->used = true;
  free->last = last;
  free->sequence = sequence;
  free->len = static_cast<uint16_t>(data.size());
  std::copy(data.begin(), data.end(), free->bytes.begin());
  ++count_;
}

std::optional<JitterPacket> JitterBuffer::Get() {
  if (!started_) {
    if (count_ < options_.target) return std::nullopt;
    started_ = true;
    next_ = Oldest()->sequence;
  }
  if (count_ > options_.target) {
    // Only an unbroken run of `drain_after` calls above target trims the delay: with 5 held and a
    // target of 3, the two oldest go.
    if (++above_target_ >= options_.drain_after) {
      above_target_ = 0;
      while (count_ > options_.target) {
        DropOldest();
        ++dropped_drained_;
      }
    }
  } else {
    above_target_ = 0;
  }
  if (count_ == 0) return std::nullopt;  // nothing has come yet: wait, do not skip
  Slot* oldest = Oldest();
  // With 10 due, a step of 2 and 14 the oldest held, two calls return nothing and the third
  // returns 14.
  if (oldest->sequence > next_) {
    // The packet due now is lost (a later one is here): conceal this frame and move on.
    next_ += options_.frame_step;
    return std::nullopt;
  }
  out_.len = oldest->len;
  out_.last = oldest->last;
  // Copied out because the slot is freed for reuse by Put; the returned view lasts until a later
  // Get overwrites `out_`.
  std::copy_n(oldest->bytes.begin(), oldest->len, out_.bytes.begin());
  oldest->used = false;
  --count_;
  next_ = oldest->sequence + options_.frame_step;
  return JitterPacket{std::string_view(out_.bytes.data(), out_.len), out_.last};
}

// Playback must fill to the target again, and `next_` is then taken from the new stream. The drop
// counters are kept.
void JitterBuffer::Reset() {
  for (auto& s : slots_) s.used = false;
  count_ = 0;
  started_ = false;
  above_target_ = 0;
}

}  // namespace voice
