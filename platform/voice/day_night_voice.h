// The voice of a player at a table whose voice server obeys the game: the room's channel on the day
// server, and for a dark-team player a second connection, to the night server's room channel, kept
// for the game. The room sees one service: its events come from the day connection and its room
// channel only; the device mutes apply to both connections; the microphone and the speaker belong to
// the connection that may speak now (the night one only while the server lets it speak and has
// silenced the day one), so one microphone never feeds two servers.
//
// The night connection is made when the night channel is first joined and closed when it is left:
// citizens never connect there.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/io_source.h"
#include "platform/voice/mumble_service.h"
#include "platform/voice/service.h"

namespace voice {

class DayNightVoice final : public Service, public engine::IoSource {
 public:
  // Both connections stay owned by the caller and must outlive this; their event handlers are taken
  // over.
  DayNightVoice(engine::Engine& engine, MumbleService& day, MumbleService& night);
  ~DayNightVoice() override;
  DayNightVoice(const DayNightVoice&) = delete;
  DayNightVoice& operator=(const DayNightVoice&) = delete;

  InitState init_state() const override { return day_.init_state(); }
  void Initialise(const Settings& settings, Done done) override;
  void SignIn(const std::string& display_name, const std::string& access_token, Done done) override;
  bool signed_in() const override { return day_.signed_in(); }
  void Shutdown() override;
  std::string player_id() const override { return day_.player_id(); }
  std::string signed_in_name() const override { return day_.signed_in_name(); }

  void JoinChannel(const std::string& name, Done done) override { day_.JoinChannel(name, std::move(done)); }
  void LeaveChannel(const std::string& name, Done done) override { day_.LeaveChannel(name, std::move(done)); }
  void LeaveAllChannels(Done done) override;
  int active_channel_count() const override;
  void SetTransmissionMode(const std::string& channel, TransmissionMode mode) override;
  TransmissionMode transmission_mode() const override { return day_.transmission_mode(); }

  void MuteInput(bool muted) override;
  void MuteOutput(bool muted) override;
  bool input_muted() const override { return day_.input_muted(); }
  bool output_muted() const override { return day_.output_muted(); }
  void EnableAutomaticVoiceActivityDetection() override;
  void SetVoiceActivityProperties(const VoiceActivityProperties& properties) override;
  void SetAudioDevices(audio::CaptureDevice* capture, audio::PlaybackDevice* playback) override;

  bool has_night_voice() const override { return !settings_.night_host.empty() && settings_.night_port > 0; }
  void JoinNightChannel(const std::string& name, Done done) override;
  void LeaveNightChannel(Done done) override;
  bool night_channel_joined() const override { return night_.in_channel() && !night_wanted_.empty(); }

  // Which connection has the devices now.
  bool night_has_devices() const { return routed_to_night_; }
  MumbleService& day() { return day_; }
  MumbleService& night() { return night_; }

  // engine::IoSource: no sockets of its own; follows the servers' suppress flags and delivers
  // completions.
  void collect(std::vector<pollfd>& fds, double& max_wait) override;
  void step(std::span<const pollfd> polled) override;

 private:
  void Route();
  void CloseNight();
  void Defer(std::function<void()> fn) { events_.push_back(std::move(fn)); }
  void Log(const std::string& line);
  Settings NightSettings() const;

  engine::Engine& engine_;
  MumbleService& day_;
  MumbleService& night_;
  Settings settings_;
  std::string display_name_;
  std::string access_token_;  // secret: never logged

  std::string night_wanted_;
  bool night_joining_ = false;  // initialise, sign in and join under way
  uint64_t night_epoch_ = 0;  // bumped when the night is left: late completions of the old one are void
  std::vector<Done> night_done_;

  audio::CaptureDevice* capture_ = nullptr;
  audio::PlaybackDevice* playback_ = nullptr;
  bool routed_to_night_ = false;
  std::vector<std::function<void()>> events_;
};

}  // namespace voice
