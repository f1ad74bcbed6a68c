// The voice service over the Mumble protocol (servers of the 1.3 line): a TLS control connection
// carrying protobuf messages, Opus voice tunnelled through it, all driven by the frame loop.
//
// Player ids are Mumble session numbers as decimal text. A session number is the server's name for one
// connection, so ours changes when the connection is re-established (and everybody's does when the
// server restarts); the participant events after a recovery carry the new ones.
//
// The class is split over files by concern: mumble_service.cpp (operations and the connection),
// mumble_control.cpp (control messages), mumble_audio.cpp (the hand-over to and from the audio
// thread). Audio and the reading of the connection run on the audio thread (audio_thread.h); control
// frames come back to the main thread through the engine's posted callbacks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/io_source.h"
#include "platform/voice/audio_thread.h"
#include "platform/voice/framing.h"
#include "platform/voice/messages.h"
#include "platform/voice/opus_codec.h"
#include "platform/voice/receiver.h"
#include "platform/voice/resolver.h"
#include "platform/voice/service.h"
#include "platform/voice/tls_connection.h"
#include "platform/voice/transmitter.h"

namespace voice {

struct MumbleOptions {
  OpusSettings opus;
  double ping_interval = 5;  // the server drops a client silent for 30 s
  // Real clock only (a virtual one may run ahead of the sockets):
  double silence_timeout = 20;  // no byte from the server this long: the connection is dead
  double connect_timeout = 10;
  double backoff_first = 0.5;  // reconnect delays double from here ...
  double backoff_max = 5;      // ... up to here
  int name_attempts = 10;      // how many unique-name variants to try when the name is taken
};

// Registers itself with the engine's frame loop; the engine must outlive it.
class MumbleService final : public Service, public engine::IoSource {
 public:
  explicit MumbleService(engine::Engine& engine, MumbleOptions options = {});
  ~MumbleService() override;
  MumbleService(const MumbleService&) = delete;
  MumbleService& operator=(const MumbleService&) = delete;

  // Service
  InitState init_state() const override { return init_state_; }
  void Initialise(const Settings& settings, Done done) override;
  void SignIn(const std::string& display_name, const std::string& access_token, Done done) override;
  bool signed_in() const override { return synced_; }
  std::string player_id() const override;
  std::string signed_in_name() const override;
  void JoinChannel(const std::string& name, Done done) override;
  void LeaveChannel(const std::string& name, Done done) override;
  void LeaveAllChannels(Done done) override;
  int active_channel_count() const override { return joined_name_.empty() ? 0 : 1; }
  void SetTransmissionMode(const std::string& channel, TransmissionMode mode) override;
  TransmissionMode transmission_mode() const override { return mode_; }
  void MuteInput(bool muted) override;
  void MuteOutput(bool muted) override;
  bool input_muted() const override { return input_muted_; }
  bool output_muted() const override { return output_muted_; }
  void EnableAutomaticVoiceActivityDetection() override;
  void SetVoiceActivityProperties(const VoiceActivityProperties& properties) override;
  void SetAudioDevices(audio::CaptureDevice* capture, audio::PlaybackDevice* playback) override;

  // Closes the connection and forgets the sign-in; the service can be initialised again.
  void Shutdown() override;

  // engine::IoSource
  void collect(std::vector<pollfd>& fds, double& max_wait) override;
  void step(std::span<const pollfd> polled) override;

  // Diagnostics.
  bool connected() const { return conn_ && audio_.connection_state() == TlsConnection::State::kOpen; }
  double last_ping_rtt() const { return ping_rtt_; }
  uint64_t pings_answered() const { return pings_answered_; }
  uint64_t voice_packets_sent() const { return audio_.voice_sent(); }
  uint64_t voice_packets_received() const { return audio_.voice_received(); }
  // Speakers being played now.
  size_t active_streams() const { return audio_.active_streams(); }
  const AudioThread& audio() const { return audio_; }
  // Top-level channels the server has told us about.
  std::vector<std::string> channel_names() const;
  // Whether the server shows the player as self-muted or self-deafened to everybody.
  bool server_shows_muted(const std::string& player_id) const;
  // Whether the server has suppressed us (it relays nothing we send) in the channel we are in.
  bool self_suppressed() const;
  bool in_channel() const { return synced_ && joined_id_.has_value(); }

  // Every frame the server sends us (voice packets included), as it came, before it is handled: a
  // diagnostic tap for recording what a connection is shown.
  std::function<void(uint16_t kind, const std::string& payload)> on_control_message;
  // Voice packets are read on the audio thread; with this on they reach on_control_message too.
  void TapVoicePackets(bool on) { audio_.ForwardVoicePackets(on); }

 private:
  struct Channel {
    std::string name;
    uint32_t parent = 0;
    bool temporary = false;
  };
  struct User {
    std::string name;
    uint32_t channel = 0;
    bool self_mute = false;
    bool self_deaf = false;
    bool suppress = false;
  };

  // mumble_service.cpp: connection and lifecycle
  void StartConnect();
  void OnResolved(const ResolvedAddress& addr);
  void OnLinkDown(std::string why);  // by value: callers pass the dying connection's own text
  void ScheduleReconnect();
  void NextNameVariant();
  void SendHello();
  void SendAuthenticate();
  void Timers(double now);
  void SetInitState(InitState s);
  void Defer(std::function<void()> fn);
  void Complete(std::vector<Done>& waiting, const Outcome& outcome);
  void FlushEvents();
  void Log(const std::string& line);
  template <class M>
  void Send(const M& message) {
    SendRaw(static_cast<uint16_t>(mumble::KindOf<M>::value), message.SerializeAsString());
  }
  void SendRaw(uint16_t kind, const std::string& payload);

  // mumble_control.cpp: control messages and channel bookkeeping
  void Dispatch(const mumble::Frame& frame);
  void On(const mafia::mumble::Version& m);
  void On(const mafia::mumble::Ping& m);
  void On(const mafia::mumble::Reject& m);
  void On(const mafia::mumble::ServerSync& m);
  void On(const mafia::mumble::ChannelRemove& m);
  void On(const mafia::mumble::ChannelState& m);
  void On(const mafia::mumble::UserRemove& m);
  void On(const mafia::mumble::UserState& m);
  void On(const mafia::mumble::PermissionDenied& m);
  void On(const mafia::mumble::CodecVersion& m);
  void On(const mafia::mumble::CryptSetup&) {}
  void On(const mafia::mumble::ServerConfig&) {}
  void On(const mafia::mumble::Authenticate&) {}
  void OnTunnel(const std::string& packet);
  void TryJoin();
  void ResendUnanswered();
  void FailJoin(const std::string& why);
  void OnSelfChannel();
  void SyncParticipants();
  void MoveSelf(uint32_t channel_id);
  std::optional<uint32_t> FindChannel(const std::string& name) const;
  uint32_t SelfChannel() const;

  // mumble_audio.cpp: the hand-over to and from the audio thread
  void OnControlFrame(uint64_t epoch, mumble::Frame frame);  // audio thread
  void OnConnectionDown(uint64_t epoch, std::string why);    // audio thread
  void SyncAudio();

  engine::Engine& engine_;
  MumbleOptions options_;
  Settings settings_;
  std::unique_ptr<TlsContext> tls_;
  std::unique_ptr<TlsConnection> conn_;  // read and written by the audio thread between Attach and Detach
  Resolver resolver_;
  bool resolving_ = false;
  uint64_t link_epoch_ = 0;

  InitState init_state_ = InitState::kUninitialised;
  std::vector<Done> init_done_;

  bool want_signed_in_ = false;
  std::string display_name_;
  std::string access_token_;  // secret: never logged
  int name_attempt_ = 0;
  std::string session_name_;
  bool auth_sent_ = false;
  bool retry_name_ = false;  // the name was taken: reconnect at once under the next variant
  bool synced_ = false;
  bool ever_synced_ = false;
  bool lost_ = false;
  std::vector<Done> signin_done_;
  uint32_t session_ = 0;

  double connect_started_ = 0;
  double last_rx_ = 0;
  double next_ping_ = 0;
  double ping_sent_at_ = 0;
  bool ping_outstanding_ = false;
  uint64_t pings_answered_ = 0;
  double ping_rtt_ = -1;
  double reconnect_at_ = -1;
  int backoff_step_ = 0;

  std::map<uint32_t, Channel> channels_;
  std::map<uint32_t, User> users_;

  // What the game asked for; empty = no channel.
  std::string desired_;
  bool create_sent_ = false;
  std::optional<uint32_t> move_sent_;
  double request_sent_at_ = -1;  // steady clock, seconds: the last creation or move we sent
  bool silent_rejoin_ = false;
  std::vector<Done> join_done_;
  // The channel we are in, as announced to the game.
  std::string joined_name_;
  std::optional<uint32_t> joined_id_;
  std::map<uint32_t, std::string> participants_;
  std::vector<Done> leave_done_;

  bool input_muted_ = true;
  bool output_muted_ = false;
  TransmissionMode mode_ = TransmissionMode::kContinuous;

  std::vector<std::function<void()>> events_;

  // Checked by callbacks posted from the audio thread: they may run after this service is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Last: its thread is stopped and joined before anything it reports to goes away.
  AudioThread audio_;
};

}  // namespace voice
