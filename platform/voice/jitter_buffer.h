// Smooths the arrival of one speaker's packets for playback: a small, bounded buffer ordered by the
// sender's sequence numbers (Mumble counts 10 ms units; one 20 ms frame advances it by 2).
//
// Bounds, so that one stall cannot leave delay behind: a full buffer drops its oldest packet; a buffer
// that has stayed above its target depth for a while (packets piled up behind a stall) drops the oldest
// down to the target. When the next packet is simply not there yet, playback waits a frame (the frame
// is concealed) instead of skipping it, so a late packet still plays and the delay grows by itself;
// the drain brings it back once the network is steady again.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace voice {

struct JitterPacket {
  std::string_view data;  // valid until the next Put, Get or Reset
  bool last = false;      // the sender's end of transmission
};

struct JitterOptions {
  size_t capacity = 6;   // packets (120 ms)
  size_t target = 1;     // packets held before playing, and drained back to
  int drain_after = 10;  // Gets in a row above target (200 ms) before draining
  uint64_t frame_step = 2;
};

class JitterBuffer {
 public:
  explicit JitterBuffer(JitterOptions options = {});

  void Put(std::string_view data, uint64_t sequence, bool last);
  // Called once per output frame: the packet due now, or nullopt when there is none (conceal it).
  std::optional<JitterPacket> Get();
  void Reset();
  int buffered() const { return static_cast<int>(count_); }

  uint64_t dropped_full() const { return dropped_full_; }
  uint64_t dropped_late() const { return dropped_late_; }
  uint64_t dropped_drained() const { return dropped_drained_; }

 private:
  static constexpr size_t kMaxPacket = 1275;  // Opus's largest frame
  struct Slot {
    bool used = false;
    bool last = false;
    uint64_t sequence = 0;
    uint16_t len = 0;
    std::array<char, kMaxPacket> bytes{};
  };
  Slot* Oldest();
  void DropOldest();

  JitterOptions options_;
  std::vector<Slot> slots_;
  size_t count_ = 0;
  bool started_ = false;
  uint64_t next_ = 0;  // sequence due at the next Get
  int above_target_ = 0;
  Slot out_;
  uint64_t dropped_full_ = 0;
  uint64_t dropped_late_ = 0;
  uint64_t dropped_drained_ = 0;
};

}  // namespace voice
