#include "platform/voice/audio_thread.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/audio/device.h"
#include "platform/audio/format.h"
#include "platform/voice/audio_clock.h"
#include "platform/voice/message_kinds.h"
#include "platform/voice/voice_packet.h"
#include "platform/voice/wait_set.h"

namespace voice {

namespace {
using audio_clock::FirstTick;
using audio_clock::kFrame;
using audio_clock::NextTick;
using audio_clock::Side;
using audio_clock::Steady;
// How long a capture tick waits for a device that has no whole frame yet, and how often it looks.
constexpr auto kCaptureGrace = std::chrono::microseconds(8000);
constexpr auto kCaptureRetry = std::chrono::microseconds(1000);
// Play ticks with nothing playing before the playback clock rests; the next voice packet restarts it.
constexpr int kRestAfterQuietFrames = 3;
}  // namespace

AudioThread::AudioThread(const OpusSettings& opus, ControlHandler on_control, DownHandler on_down)
    : on_control_(std::move(on_control)),
      on_down_(std::move(on_down)),
      tx_(opus),
      capture_buf_(audio::kFrameSamples),
      playback_buf_(audio::kFrameSamples) {
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  thread_ = std::thread([this] { Run(); });
  native_ = thread_.native_handle();
}

AudioThread::~AudioThread() {
  stop_ = true;
  Wake();
  if (thread_.joinable()) thread_.join();
  if (wake_fd_ >= 0) close(wake_fd_);
}

double AudioThread::cpu_seconds() const {
  clockid_t clock{};
  timespec ts{};
  if (pthread_getcpuclockid(native_, &clock) != 0 ||
      clock_gettime(clock, &ts) != 0)
    return 0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void AudioThread::Wake() {
  uint64_t one = 1;
  [[maybe_unused]] auto n = write(wake_fd_, &one, sizeof one);
}

// ---- owner side ---------------------------------------------------------------------------------

void AudioThread::Attach(TlsConnection* conn, uint64_t epoch) {
  {
    std::lock_guard<std::mutex> lock(conn_mutex_);
    conn_ = conn;
    epoch_ = epoch;
    ++attachments_;
    conn_failed_ = false;
  }
  // The decoder is the thread's: it starts afresh on the thread before the first read.
  Post([this] {
    decoder_.Reset();
    inbuf_.clear();
  });
}

void AudioThread::Detach() {
  std::lock_guard<std::mutex> lock(conn_mutex_);
  conn_ = nullptr;
}

void AudioThread::Send(std::string_view bytes) {
  {
    std::lock_guard<std::mutex> lock(conn_mutex_);
    if (!conn_) return;
    conn_->Send(bytes);
  }
  // What the socket did not take now waits for writability, which the thread polls for.
  if (std::this_thread::get_id() != thread_.get_id()) Wake();
}

TlsConnection::State AudioThread::connection_state() const {
  std::lock_guard<std::mutex> lock(conn_mutex_);
  return conn_ ? conn_->state() : TlsConnection::State::kClosed;
}

void AudioThread::SetFlow(bool in_channel, uint32_t own_session) {
  own_session_ = own_session;
  if (in_channel_.exchange(in_channel) != in_channel) Wake();
}

void AudioThread::SetOutputMuted(bool muted) {
  if (!output_muted_.exchange(muted) && muted) ClearSpeakers();
}

void AudioThread::SetMode(TransmissionMode mode) {
  Post([this, mode] { tx_.SetMode(mode); });
}

void AudioThread::SetVoiceActivityProperties(const VoiceActivityProperties& p) {
  Post([this, p] { tx_.SetVoiceActivityProperties(p); });
}

void AudioThread::SetDevices(audio::CaptureDevice* capture, audio::PlaybackDevice* playback) {
  std::lock_guard<std::mutex> lock(devices_mutex_);
  capture_ = capture;
  playback_ = playback;
}

void AudioThread::RemoveSpeaker(uint32_t session) {
  Post([this, session] { rx_.RemoveSpeaker(session); });
}

void AudioThread::ClearSpeakers() {
  Post([this] { rx_.Clear(); });
}

void AudioThread::DropSpurt() {
  Post([this] { tx_.Drop(); });
}

void AudioThread::Post(std::function<void()> command) {
  {
    std::lock_guard<std::mutex> lock(commands_mutex_);
    commands_.push_back(std::move(command));
  }
  Wake();
}

// ---- the thread ---------------------------------------------------------------------------------

void AudioThread::RunCommands() {
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(commands_mutex_);
    batch.swap(commands_);
  }
  for (auto& c : batch) c();
}


void AudioThread::Run() {
  pthread_setname_np(pthread_self(), "voice-audio");
  // Audio threads run ahead of ordinary work where the system allows it (a loaded machine otherwise
  // wakes us milliseconds late, and a late frame is a frame of delay); without the right, we carry on
  // at normal priority.
  sched_param priority{};
  priority.sched_priority = 2;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
  bool clock_running = false;
  Steady::time_point capture_next{}, play_next{};
  Steady::time_point capture_planned{};  // the tick a capture that waits for its device belongs to
  // While no stream plays, the playback clock rests: a talker nobody answers wakes once a frame (to
  // capture), an idle listener not at all. The device plays silence meanwhile, as on any underrun.
  bool playback_resting = false;
  int quiet_frames = 0;
  WaitSet waits(wake_fd_);
  while (!stop_) {
    // The clocks run only while we are in a channel.
    const bool in_channel = in_channel_;
    if (in_channel && !clock_running) {
      clock_running = true;
      auto now = Steady::now();
      std::lock_guard<std::mutex> lock(devices_mutex_);
      capture_next = capture_planned = FirstTick(now, capture_ ? capture_->next_frame_ready() : -1);
      play_next = FirstTick(now, playback_ ? playback_->next_frame_due() : -1);
      playback_resting = false;
      quiet_frames = 0;
    } else if (!in_channel && clock_running) {
      clock_running = false;
      tx_.Drop();
    }
    // With nothing to read and nothing to send, the capture clock rests (a listener wakes only to play).
    const bool capturing = clock_running && (HasCapture() || !input_muted_ || tx_.transmitting());
    pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {-1, 0, 0}};
    nfds_t n = 1;
    uint64_t attachment = 0;
    {
      std::lock_guard<std::mutex> lock(conn_mutex_);
      if (conn_ && !conn_failed_ && conn_->state() != TlsConnection::State::kClosed) {
        fds[1] = conn_->PollEntry();
        attachment = attachments_;
        // While the playback clock runs the connection is read at every play tick, which is as soon as
        // a voice packet can be used anyway: no extra wake-up per packet. While it rests, the first
        // packet wakes us and restarts it.
        if (clock_running && !playback_resting && conn_->state() == TlsConnection::State::kOpen)
          fds[1].events &= ~POLLIN;
        n = 2;
      }
    }
    timespec wait{};
    timespec* timeout = nullptr;
    if (clock_running && (capturing || !playback_resting)) {
      auto deadline = !capturing ? play_next : playback_resting ? capture_next : std::min(capture_next, play_next);
      auto left = std::max(Steady::duration::zero(), deadline - Steady::now());
      auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      wait.tv_sec = static_cast<time_t>(ns / 1000000000);
      wait.tv_nsec = static_cast<long>(ns % 1000000000);
      timeout = &wait;
    }
    const auto woke = waits.Wait(fds[1], attachment, timeout);
    fds[0].revents = woke.woken ? POLLIN : 0;
    fds[1].revents = woke.revents;
    wake_ups_.fetch_add(1, std::memory_order_relaxed);
    if (fds[0].revents & POLLIN) {
      uint64_t drained = 0;
      [[maybe_unused]] auto r = read(wake_fd_, &drained, sizeof drained);
    }
    RunCommands();
    // Again at each wake-up while resting, so a device swapped in meanwhile is told too.
    if (clock_running && playback_resting) RestPlayback();
    if (clock_running) {
      auto now = Steady::now();
      bool capture_due = capturing && now >= capture_next;
      bool play_due = !playback_resting && now >= play_next;
      // Read just before mixing, the one moment a voice packet is used (POLLIN stands for "maybe": the
      // socket is non-blocking).
      if (n == 2 && play_due) fds[1].revents |= POLLIN;
      if (n == 2) ReadConnection(fds[1].revents);
      const bool arrived = std::exchange(sound_arrived_, false);
      if (playback_resting && arrived) {
        // Onto the device's own time; a device that cannot tell keeps the grid the clock had.
        std::lock_guard<std::mutex> lock(devices_mutex_);
        const double due = playback_ ? playback_->next_frame_due() : -1;
        const auto at = Steady::now();
        if (due >= 0) {
          play_next = FirstTick(at, due);
        } else if (play_next < at) {
          play_next += ((at - play_next) / kFrame + 1) * kFrame;
        }
        playback_resting = false;
        quiet_frames = 0;
      }
      if (capture_due) {
        // A device a little behind its frame is waited for (briefly), rather than sending silence now
        // and holding two frames next time.
        const bool may_wait = now < capture_planned + kCaptureGrace;
        double device_time = -1;
        if (CaptureFrame(may_wait, device_time)) {
          capture_next = capture_planned = NextTick(Side::kCapture, capture_planned, now, device_time, frames_skipped_);
        } else {
          capture_next = now + kCaptureRetry;
        }
      }
      if (!capturing) capture_next = capture_planned = Steady::now();
      if (play_due) {
        play_next = NextTick(Side::kPlayback, play_next, Steady::now(), PlayFrame(), frames_skipped_);
        quiet_frames = rx_.active_streams() == 0 && !arrived ? quiet_frames + 1 : 0;
        if (quiet_frames >= kRestAfterQuietFrames) {
          playback_resting = true;
          RestPlayback();
        }
      }
    } else if (n == 2) {
      ReadConnection(fds[1].revents);
    }
  }
}

bool AudioThread::HasCapture() {
  std::lock_guard<std::mutex> lock(devices_mutex_);
  return capture_ != nullptr;
}

void AudioThread::ReadConnection(short revents) {
  uint64_t epoch = 0;
  bool alive = true;
  std::string why;
  {
    std::lock_guard<std::mutex> lock(conn_mutex_);
    if (!conn_ || conn_failed_) return;
    // An open connection with nothing from the socket has nothing to step: what we send is pushed out
    // by Send itself, and what the socket could not take yet is waited for as writability.
    if (revents == 0 && conn_->state() == TlsConnection::State::kOpen) return;
    epoch = epoch_;
    const bool was_connecting = conn_->state() == TlsConnection::State::kConnecting;
    alive = conn_->Step(revents, inbuf_);
    // The step that completes the connect starts the handshake but leaves its first flight unsent;
    // this thread sleeps until the socket or the clock wakes it, so push it out now.
    if (alive && was_connecting && conn_->state() != TlsConnection::State::kConnecting)
      alive = conn_->Step(0, inbuf_);
    if (!alive) {
      conn_failed_ = true;
      why = conn_->error();
    }
  }
  if (!inbuf_.empty()) {
    decoder_.Feed(inbuf_);
    inbuf_.clear();
    while (auto frame = decoder_.Next()) {
      if (frame->kind == static_cast<uint16_t>(mumble::MessageKind::kUDPTunnel)) {
        OnVoicePacket(frame->payload);
        if (forward_voice_) on_control_(epoch, std::move(*frame));
      } else {
        on_control_(epoch, std::move(*frame));
      }
    }
    if (decoder_.failed() && alive) {
      std::lock_guard<std::mutex> lock(conn_mutex_);
      if (epoch != epoch_) return;
      conn_failed_ = true;
      alive = false;
      why = "malformed frame from the server";
    }
  }
  if (!alive) on_down_(epoch, why);
}

void AudioThread::OnVoicePacket(std::string_view packet) {
  auto p = mumble::DecodeIncomingOpus(packet);
  if (!p) return;  // pings, other codecs, malformed packets
  ++voice_received_;
  if (output_muted_ || !in_channel_ || p->session == own_session_) return;
  rx_.OnPacket(*p);
  sound_arrived_ = true;
}

bool AudioThread::CaptureFrame(bool may_wait, double& device_time) {
  std::lock_guard<std::mutex> lock(devices_mutex_);
  const bool got = capture_ && capture_->Read(capture_buf_);
  if (!got && capture_ && may_wait) return false;
  ++frames_run_;
  if (!got) std::fill(capture_buf_.begin(), capture_buf_.end(), 0);
  if (const auto* packet = tx_.OnFrame(capture_buf_, input_muted_)) {
    // Framing and voice packet in one buffer kept from frame to frame: one TLS record, no allocation.
    send_buf_.clear();
    const size_t at = mumble::BeginFrame(send_buf_, static_cast<uint16_t>(mumble::MessageKind::kUDPTunnel));
    mumble::AppendOutgoingOpus(send_buf_, *packet);
    mumble::EndFrame(send_buf_, at);
    Send(send_buf_);
    ++voice_sent_;
  }
  device_time = capture_ ? capture_->next_frame_ready() : -1;
  return true;
}

void AudioThread::RestPlayback() {
  std::lock_guard<std::mutex> lock(devices_mutex_);
  if (playback_) playback_->Rest();
}

double AudioThread::PlayFrame() {
  std::lock_guard<std::mutex> lock(devices_mutex_);
  if (output_muted_) {
    std::fill(playback_buf_.begin(), playback_buf_.end(), 0);
  } else {
    // Mixed even with no speaker attached, so the jitter buffers keep moving.
    rx_.MixFrame(playback_buf_);
  }
  if (playback_) playback_->Write(playback_buf_);
  active_streams_ = rx_.active_streams();
  packets_dropped_ = rx_.packets_dropped();
  return playback_ ? playback_->next_frame_due() : -1;
}

}  // namespace voice
