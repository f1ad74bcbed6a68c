// The hand-over between the main thread and the audio thread. The audio thread reads the connection;
// control frames and the end of the connection come back to the main thread as posted callbacks, in
// the order they were read, and are dropped when they belong to a connection given up since. What the
// main thread decides (in a channel or not, our session) goes to the audio thread every frame.
#include "platform/voice/mumble_service.h"

namespace voice {

void MumbleService::OnControlFrame(uint64_t epoch, mumble::Frame frame) {
  std::weak_ptr<bool> alive = alive_;
  engine_.Post([this, alive, epoch, frame = std::move(frame)] {
    if (alive.expired() || epoch != link_epoch_ || !conn_) return;
    last_rx_ = engine_.now();
    Dispatch(frame);
  });
}

void MumbleService::OnConnectionDown(uint64_t epoch, std::string why) {
  std::weak_ptr<bool> alive = alive_;
  engine_.Post([this, alive, epoch, why = std::move(why)] {
    if (alive.expired() || epoch != link_epoch_ || !conn_) return;
    OnLinkDown(why);
  });
}

void MumbleService::SyncAudio() { audio_.SetFlow(synced_ && joined_id_.has_value(), session_); }

}  // namespace voice
