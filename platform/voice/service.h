// The voice chat service as the game sees it: initialise, sign in, one group channel per room, muting
// of the microphone and the speaker, voice activity detection, and events about the channel.
//
// Every operation is called on the main thread and returns at once; completions and events are
// delivered later on the main thread, from the frame loop, never from inside the call that caused them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/voice/settings.h"

namespace audio {
class CaptureDevice;
class PlaybackDevice;
}  // namespace audio

namespace voice {

enum class InitState { kUninitialised, kInitialising, kInitialised };

// How the microphone decides when to send once it is unmuted.
enum class TransmissionMode {
  kContinuous,     // every frame
  kVoiceActivity,  // frames the voice activity detector calls speech, plus its hangover
};

struct VoiceActivityProperties {
  int hangover_ms = 2000;  // keep sending this long after speech stops
  int noise_floor = 576;   // frames quieter than this RMS (16-bit sample units) are never speech
  int sensitivity = 43;    // 0..100: higher starts sending on fainter speech
};

struct Outcome {
  bool ok = true;
  std::string error;  // never holds a secret
  static Outcome Ok() { return {}; }
  static Outcome Fail(std::string why) { return {false, std::move(why)}; }
};
using Done = std::function<void(const Outcome&)>;

struct Participant {
  std::string player_id;  // the same text player_id() gives on that participant's own client
  std::string name;
};

class Service {
 public:
  virtual ~Service() = default;

  virtual InitState init_state() const = 0;
  virtual void Initialise(const Settings& settings, Done done) = 0;
  // Signs in under `display_name`, presenting `access_token` (the account's bearer token) to the
  // server for channels that admit only their own players.
  virtual void SignIn(const std::string& display_name, const std::string& access_token, Done done) = 0;
  virtual bool signed_in() const = 0;
  // Sign-out: closes the connection and forgets the sign-in; the service can be initialised again
  // (for the next account). Waiting completions fail.
  virtual void Shutdown() = 0;
  // The signed-in player's id as other players see it in participant events; empty before sign-in.
  virtual std::string player_id() const = 0;
  // The name the server shows for us (the display name, unless the server made it unique).
  virtual std::string signed_in_name() const = 0;

  // Joins the group channel `name` (audio only), creating it when it does not exist yet (unless the
  // server makes the rooms' channels). Joining another channel leaves the current one. `done` may be
  // empty.
  virtual void JoinChannel(const std::string& name, Done done) = 0;
  virtual void LeaveChannel(const std::string& name, Done done) = 0;
  // Leaves the room's channel and the night channel.
  virtual void LeaveAllChannels(Done done) = 0;
  virtual int active_channel_count() const = 0;

  // The night channel of a dark-team player: a second connection, to the night voice server, kept
  // for the game. Its events do not reach the handlers below; the device mutes apply to it as well.
  // A service without a night server fails the join.
  virtual bool has_night_voice() const { return false; }
  virtual void JoinNightChannel(const std::string& /*name*/, Done done) {
    if (done) done(Outcome::Fail("no night voice server"));
  }
  virtual void LeaveNightChannel(Done done) {
    if (done) done(Outcome::Ok());
  }
  virtual bool night_channel_joined() const { return false; }
  // Our voice goes only into the channel we are in; the mode says when it is sent.
  virtual void SetTransmissionMode(const std::string& channel, TransmissionMode mode) = 0;
  virtual TransmissionMode transmission_mode() const = 0;

  // Input muted: nothing is sent. Output muted: nothing is played. Neither is told to the server (it
  // would show the flags to every player, and who is muted at night tells who is mafia). The
  // microphone starts muted, the speaker open.
  virtual void MuteInput(bool muted) = 0;
  virtual void MuteOutput(bool muted) = 0;
  virtual bool input_muted() const = 0;
  virtual bool output_muted() const = 0;

  virtual void EnableAutomaticVoiceActivityDetection() = 0;
  virtual void SetVoiceActivityProperties(const VoiceActivityProperties& properties) = 0;

  // Devices stay owned by the caller; null means none (silence in, nothing played). They are read and
  // written on the voice audio thread: once this returns, the old ones are no longer touched, so a
  // device may be freed after it has been replaced here (or after the service is gone).
  virtual void SetAudioDevices(audio::CaptureDevice* capture, audio::PlaybackDevice* playback) = 0;

  // Events. Assigning replaces the previous handler, so each event reaches one receiver once.
  std::function<void(const std::string& channel)> on_channel_joined;
  std::function<void(const std::string& channel)> on_channel_left;
  // Others entering or leaving the channel we are in (those already there count as entering when we
  // join).
  std::function<void(const Participant&)> on_participant_added;
  std::function<void(const Participant&)> on_participant_removed;
  std::function<void()> on_connection_lost;
  std::function<void()> on_connection_recovered;
  std::function<void(InitState)> on_init_state_changed;
  // Diagnostics for the debug log; never carries a token or password.
  std::function<void(const std::string&)> on_log;
};

}  // namespace voice
