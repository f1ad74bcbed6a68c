// The audio clock: while we are in a channel, every 20 ms of engine time captures one frame (and maybe
// sends it) and plays one frame. Under a virtual clock each tick that moves time produces the frames
// that fell due; under the real clock the frame loop's wait is cut short for the next one.
#include <algorithm>

#include "platform/audio/device.h"
#include "platform/audio/format.h"
#include "platform/voice/mumble_service.h"
#include "platform/voice/voice_packet.h"

namespace voice {

namespace {
// After a stall longer than this, skip ahead instead of producing a burst of catch-up frames.
constexpr int kMaxCatchUpFrames = 10;
}  // namespace

void MumbleService::AudioTick(double now) {
  if (!synced_ || !joined_id_) {
    if (tx_.transmitting()) tx_.Drop();
    audio_next_ = -1;
    return;
  }
  if (audio_next_ < 0) audio_next_ = now;
  int produced = 0;
  while (now + 1e-9 >= audio_next_ && produced < kMaxCatchUpFrames) {
    AudioFrame();
    audio_next_ += audio::kFrameSeconds;
    ++produced;
  }
  if (now > audio_next_ + audio::kFrameSeconds) audio_next_ = now + audio::kFrameSeconds;
}

void MumbleService::AudioFrame() {
  std::fill(capture_buf_.begin(), capture_buf_.end(), 0);
  if (capture_ && !capture_->Read(capture_buf_)) std::fill(capture_buf_.begin(), capture_buf_.end(), 0);
  if (auto packet = tx_.OnFrame(capture_buf_, input_muted_)) {
    SendRaw(static_cast<uint16_t>(mumble::MessageKind::kUDPTunnel), mumble::EncodeOutgoingOpus(*packet));
    ++voice_sent_;
  }
  if (!playback_) return;
  if (output_muted_) {
    std::fill(playback_buf_.begin(), playback_buf_.end(), 0);
  } else {
    rx_.MixFrame(playback_buf_);
  }
  playback_->Write(playback_buf_);
}

}  // namespace voice
