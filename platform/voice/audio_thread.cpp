#include "platform/voice/audio_thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/audio/device.h"
#include "platform/audio/format.h"
#include "platform/voice/message_kinds.h"
#include "platform/voice/voice_packet.h"

namespace voice {

namespace {
using Steady = std::chrono::steady_clock;
constexpr auto kFrame = std::chrono::microseconds(20000);

int64_t ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
}  // namespace

AudioThread::AudioThread(const OpusSettings& opus, ControlHandler on_control, DownHandler on_down)
    : on_control_(std::move(on_control)),
      on_down_(std::move(on_down)),
      tx_(opus),
      capture_buf_(audio::kFrameSamples),
      playback_buf_(audio::kFrameSamples) {
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  thread_ = std::thread([this] { Run(); });
}

AudioThread::~AudioThread() {
  stop_ = true;
  Wake();
  if (thread_.joinable()) thread_.join();
  if (wake_fd_ >= 0) close(wake_fd_);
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
  bool clock_running = false;
  Steady::time_point next{};
  while (!stop_) {
    pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {-1, 0, 0}};
    nfds_t n = 1;
    {
      std::lock_guard<std::mutex> lock(conn_mutex_);
      if (conn_ && !conn_failed_ && conn_->state() != TlsConnection::State::kClosed) {
        fds[1] = conn_->PollEntry();
        n = 2;
      }
    }
    // The clock runs only while we are in a channel; it starts on the first frame.
    const bool in_channel = in_channel_;
    if (in_channel && !clock_running) {
      clock_running = true;
      next = Steady::now();
    } else if (!in_channel && clock_running) {
      clock_running = false;
      tx_.Drop();
    }
    timespec wait{};
    timespec* timeout = nullptr;
    if (clock_running) {
      auto left = std::max(Steady::duration::zero(), next - Steady::now());
      auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      wait.tv_sec = static_cast<time_t>(ns / 1000000000);
      wait.tv_nsec = static_cast<long>(ns % 1000000000);
      timeout = &wait;
    }
    ppoll(fds, n, timeout, nullptr);
    if (fds[0].revents & POLLIN) {
      uint64_t drained = 0;
      [[maybe_unused]] auto r = read(wake_fd_, &drained, sizeof drained);
    }
    RunCommands();
    if (n == 2) ReadConnection(fds[1].revents);
    if (clock_running && Steady::now() >= next) {
      AudioFrame();
      next += kFrame;
      // Held up for more than a frame (the machine was busy): start again from now rather than
      // producing the missed frames in a burst; the device buffers absorb or drop the difference.
      auto now = Steady::now();
      if (now >= next) {
        frames_skipped_ += static_cast<uint64_t>((now - next) / kFrame) + 1;
        next = now + kFrame;
      }
    }
    cpu_ns_ = ThreadCpuNs();
  }
}

void AudioThread::ReadConnection(short revents) {
  uint64_t epoch = 0;
  bool alive = true;
  std::string why;
  {
    std::lock_guard<std::mutex> lock(conn_mutex_);
    if (!conn_ || conn_failed_) return;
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
}

void AudioThread::AudioFrame() {
  std::lock_guard<std::mutex> lock(devices_mutex_);
  ++frames_run_;
  if (!capture_ || !capture_->Read(capture_buf_)) std::fill(capture_buf_.begin(), capture_buf_.end(), 0);
  if (auto packet = tx_.OnFrame(capture_buf_, input_muted_)) {
    Send(mumble::EncodeFrame(static_cast<uint16_t>(mumble::MessageKind::kUDPTunnel),
                             mumble::EncodeOutgoingOpus(*packet)));
    ++voice_sent_;
  }
  if (playback_) {
    if (output_muted_) {
      std::fill(playback_buf_.begin(), playback_buf_.end(), 0);
    } else {
      rx_.MixFrame(playback_buf_);
    }
    playback_->Write(playback_buf_);
  } else if (!output_muted_) {
    rx_.MixFrame(playback_buf_);  // keeps the jitter buffers moving with nobody listening
  }
  active_streams_ = rx_.active_streams();
  packets_dropped_ = rx_.packets_dropped();
}

}  // namespace voice
