// The voice audio path on a thread of its own, with its own 20 ms clock: capture -> voice activity ->
// Opus -> send, and receive -> jitter buffer -> Opus -> mix -> playback. It also owns the reading of
// the voice connection, so voice packets go straight from the socket to the jitter buffers however
// long the main thread's frame takes; every other (control) frame is handed to the owner, which posts
// it to the main thread. The owner keeps the connection object; the thread touches it only between
// Attach and Detach, under a lock that is never held across a wait.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/voice/framing.h"
#include "platform/voice/opus_codec.h"
#include "platform/voice/receiver.h"
#include "platform/voice/service.h"
#include "platform/voice/tls_connection.h"
#include "platform/voice/transmitter.h"

namespace audio {
class CaptureDevice;
class PlaybackDevice;
}  // namespace audio

namespace voice {

class AudioThread {
 public:
  // Called on the audio thread, in the order the frames arrived; `epoch` is the one given to Attach.
  using ControlHandler = std::function<void(uint64_t epoch, mumble::Frame frame)>;
  using DownHandler = std::function<void(uint64_t epoch, std::string why)>;

  AudioThread(const OpusSettings& opus, ControlHandler on_control, DownHandler on_down);
  // Stops the thread and joins it: nothing runs on it once this returns.
  ~AudioThread();
  AudioThread(const AudioThread&) = delete;
  AudioThread& operator=(const AudioThread&) = delete;

  // The connection the thread reads from now on (its output is already queued by the caller).
  void Attach(TlsConnection* conn, uint64_t epoch);
  // Once this returns the thread no longer touches the connection; the caller may close and free it.
  void Detach();
  // Sends bytes on the attached connection (nothing when there is none); safe from any thread.
  void Send(std::string_view bytes);
  TlsConnection::State connection_state() const;

  // What the main thread decided; read by the thread at its next 20 ms frame.
  void SetFlow(bool in_channel, uint32_t own_session);
  void SetInputMuted(bool muted) { input_muted_ = muted; }
  void SetOutputMuted(bool muted);
  void SetMode(TransmissionMode mode);
  void SetVoiceActivityProperties(const VoiceActivityProperties& p);
  // Takes effect before it returns: once it does, the thread no longer touches the old devices.
  void SetDevices(audio::CaptureDevice* capture, audio::PlaybackDevice* playback);
  void RemoveSpeaker(uint32_t session);
  void ClearSpeakers();
  // Forgets the current talk spurt (its connection is gone).
  void DropSpurt();
  // Voice packets also go to the control handler (after the jitter buffer has them): for a recorder
  // of every frame a connection receives.
  void ForwardVoicePackets(bool on) { forward_voice_ = on; }

  uint64_t voice_sent() const { return voice_sent_; }
  uint64_t voice_received() const { return voice_received_; }
  size_t active_streams() const { return active_streams_; }
  // Frames captured (each followed by a send or not) since the start.
  uint64_t frames_run() const { return frames_run_; }
  uint64_t packets_dropped() const { return packets_dropped_; }
  // Frames the clock skipped because the thread itself was held up (no catch-up burst follows).
  uint64_t frames_skipped() const { return frames_skipped_; }
  // Times the thread woke (clock, socket or command) since the start.
  uint64_t wake_ups() const { return wake_ups_; }
  // CPU time the thread has used, in seconds (read from the caller's side: the thread pays nothing).
  double cpu_seconds() const;

 private:
  void Run();
  void Wake();
  void ReadConnection(short revents);
  void OnVoicePacket(std::string_view packet);
  void RunCommands();
  void Post(std::function<void()> command);
  // One 20 ms frame each way, with the device's time for its next frame (negative: unknown). Capture
  // returns false, having done nothing, when the device has no frame yet and `may_wait`.
  bool CaptureFrame(bool may_wait, double& device_time);
  bool HasCapture();
  double PlayFrame();
  // Tells the device no frame follows until there is sound again.
  void RestPlayback();

  ControlHandler on_control_;
  DownHandler on_down_;

  mutable std::mutex conn_mutex_;
  TlsConnection* conn_ = nullptr;
  uint64_t epoch_ = 0;
  uint64_t attachments_ = 0;  // names each attached connection to the wait set, even under one address
  bool conn_failed_ = false;  // told the owner; waiting for Detach
  // Thread-only:
  mumble::FrameDecoder decoder_;
  std::string inbuf_;

  std::mutex commands_mutex_;
  std::vector<std::function<void()>> commands_;

  std::mutex devices_mutex_;  // held by the thread through each frame's device work
  audio::CaptureDevice* capture_ = nullptr;
  audio::PlaybackDevice* playback_ = nullptr;

  std::atomic<bool> forward_voice_{false};
  std::atomic<bool> in_channel_{false};
  std::atomic<uint32_t> own_session_{0};
  std::atomic<bool> input_muted_{true};
  std::atomic<bool> output_muted_{false};

  // Thread-only:
  Transmitter tx_;
  Receiver rx_;
  std::vector<int16_t> capture_buf_;
  std::vector<int16_t> playback_buf_;
  std::string send_buf_;
  bool sound_arrived_ = false;  // a voice packet reached a jitter buffer since the last tick

  std::atomic<uint64_t> voice_sent_{0};
  std::atomic<uint64_t> voice_received_{0};
  std::atomic<size_t> active_streams_{0};
  std::atomic<uint64_t> frames_run_{0};
  std::atomic<uint64_t> packets_dropped_{0};
  std::atomic<uint64_t> frames_skipped_{0};
  std::atomic<uint64_t> wake_ups_{0};


  int wake_fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last but one: started once everything above exists
  pthread_t native_{};
};

}  // namespace voice
