/*
 * Presents two voice connections as one service, forwarding calls to the day connection and
 * mirroring mutes, mode and voice activity settings to the night one. Sign-in details are
 * remembered so that JoinNightChannel can later run its own chain of initialise, sign in and join.
 * A counter, raised whenever the night connection is closed, tells callbacks of an abandoned chain
 * to do nothing. On each engine step the suppress flags decide which connection holds the audio
 * devices, and then the queued completions run.
 */
#include "platform/voice/day_night_voice.h"

#include <iostream>

namespace voice {

DayNightVoice::DayNightVoice(engine::Engine& engine, MumbleService& day, MumbleService& night)
    : engine_(engine), day_(day), night_(night) {
  // Each handler looks up the outer callback when the event fires, so the owner may set or replace
  // it after construction.
  day_.on_channel_joined = [this](const std::string& c) {
    if (on_channel_joined) on_channel_joined(c);
  };
  day_.on_channel_left = [this](const std::string& c) {
    if (on_channel_left) on_channel_left(c);
  };
  day_.on_participant_added = [this](const Participant& p) {
    if (on_participant_added) on_participant_added(p);
  };
  day_.on_participant_removed = [this](const Participant& p) {
    if (on_participant_removed) on_participant_removed(p);
  };
  day_.on_connection_lost = [this] {
    if (on_connection_lost) on_connection_lost();
  };
  day_.on_connection_recovered = [this] {
    if (on_connection_recovered) on_connection_recovered();
  };
  day_.on_init_state_changed = [this](InitState s) {
    if (on_init_state_changed) on_init_state_changed(s);
  };
  day_.on_log = [this](const std::string& line) { Log(line); };
  // The night connection tells the room nothing: its channel is not the room's, and a participant
  // coming or going there must not move a seat's marks.
  night_.on_log = [this](const std::string& line) { Log("night: " + line); };
  engine_.AddSource(this);
}

// Both services outlive this object and their handlers capture `this`, so they must be cleared
// here.
DayNightVoice::~DayNightVoice() {
  engine_.RemoveSource(this);
  for (MumbleService* s : {&day_, &night_}) {
    s->on_channel_joined = nullptr;
    s->on_channel_left = nullptr;
    s->on_participant_added = nullptr;
    s->on_participant_removed = nullptr;
    s->on_connection_lost = nullptr;
    s->on_connection_recovered = nullptr;
    s->on_init_state_changed = nullptr;
    s->on_log = nullptr;
  }
}

void DayNightVoice::Initialise(const Settings& settings, Done done) {
  // Settings are taken only while the day connection is uninitialised, so a repeated call cannot
  // change the night server's address under a running session.
  if (day_.init_state() == InitState::kUninitialised) settings_ = settings;
  day_.Initialise(settings, std::move(done));
}

void DayNightVoice::SignIn(const std::string& display_name, const std::string& access_token, Done done) {
  // Kept for the night connection, which signs in later under the same name and token.
  display_name_ = display_name;
  access_token_ = access_token;
  day_.SignIn(display_name, access_token, std::move(done));
}

void DayNightVoice::Shutdown() {
  // The night connection closes first, which also routes the devices back to the day connection
  // before that shuts down.
  CloseNight();
  day_.Shutdown();
  display_name_.clear();
  access_token_.clear();
}

void DayNightVoice::LeaveAllChannels(Done done) {
  CloseNight();
  day_.LeaveAllChannels(std::move(done));
}

int DayNightVoice::active_channel_count() const {
  // The night side adds at most one: one day channel and one joined night channel give 2.
  return day_.active_channel_count() + (night_.active_channel_count() > 0 ? 1 : 0);
}

void DayNightVoice::SetTransmissionMode(const std::string& channel, TransmissionMode mode) {
  day_.SetTransmissionMode(channel, mode);
  night_.SetTransmissionMode("", mode);
}

void DayNightVoice::MuteInput(bool muted) {
  day_.MuteInput(muted);
  night_.MuteInput(muted);
}

void DayNightVoice::MuteOutput(bool muted) {
  day_.MuteOutput(muted);
  night_.MuteOutput(muted);
}

void DayNightVoice::EnableAutomaticVoiceActivityDetection() {
  day_.EnableAutomaticVoiceActivityDetection();
  night_.EnableAutomaticVoiceActivityDetection();
}

void DayNightVoice::SetVoiceActivityProperties(const VoiceActivityProperties& properties) {
  day_.SetVoiceActivityProperties(properties);
  night_.SetVoiceActivityProperties(properties);
}

void DayNightVoice::SetAudioDevices(audio::CaptureDevice* capture, audio::PlaybackDevice* playback) {
  capture_ = capture;
  playback_ = playback;
  // The connection losing the devices is cleared before the other receives them, so the two never
  // hold them together.
  if (routed_to_night_) {
    day_.SetAudioDevices(nullptr, nullptr);
    night_.SetAudioDevices(capture_, playback_);
  } else {
    night_.SetAudioDevices(nullptr, nullptr);
    day_.SetAudioDevices(capture_, playback_);
  }
}

// Copies the day settings with the night host and port put in their place. The day certificate
// file stays in use unless a night one is given, and the copy's own night fields are emptied.
Settings DayNightVoice::NightSettings() const {
  Settings s = settings_;
  s.host = settings_.night_host;
  s.port = settings_.night_port;
  if (!settings_.night_trusted_cert_file.empty()) s.trusted_cert_file = settings_.night_trusted_cert_file;
  s.night_host.clear();
  s.night_port = 0;
  s.night_trusted_cert_file.clear();
  return s;
}

// Callers always hear back through `done`, and the early outcomes are deferred to the next step so
// that they never run inside this call. Requires a night server in the settings and either a
// completed sign-in or a remembered name.
void DayNightVoice::JoinNightChannel(const std::string& name, Done done) {
  if (!has_night_voice() || name.empty()) {
    Defer([done] {
      if (done) done(Outcome::Fail("no night voice server"));
    });
    return;
  }
  if (!day_.signed_in() && display_name_.empty()) {
    Defer([done] {
      if (done) done(Outcome::Fail("not signed in to the voice service"));
    });
    return;
  }
  // A repeated request for the same channel does not reconnect: it waits with the join under way,
  // or succeeds at once if already joined.
  if (night_wanted_ == name && (night_joining_ || night_channel_joined())) {
    if (night_joining_) {
      night_done_.push_back(std::move(done));
    } else {
      Defer([done] {
        if (done) done(Outcome::Ok());
      });
    }
    return;
  }
  // A new channel, or the old connection is gone (the server put us out): start afresh.
  CloseNight();
  night_wanted_ = name;
  night_joining_ = true;
  night_done_.push_back(std::move(done));
  // Taken after CloseNight has raised the counter, so this value identifies the new attempt alone.
  uint64_t epoch = night_epoch_;
  auto finish = [this, epoch](const Outcome& o) {
    if (epoch != night_epoch_) return;
    night_joining_ = false;
    std::vector<Done> waiting;
    // The waiters are taken out before CloseNight runs on failure; otherwise it would answer them
    // with its own message instead of the real error.
    waiting.swap(night_done_);
    if (!o.ok) {
      Log("night voice: " + o.error);
      CloseNight();
    }
    for (auto& d : waiting)
      if (d) d(o);
  };
  // Each stage checks the epoch again, because the night may be left between any two of them. A
  // failure at any stage goes straight to `finish`.
  night_.Initialise(NightSettings(), [this, epoch, name, finish](const Outcome& init) {
    if (epoch != night_epoch_) return;
    if (!init.ok) return finish(init);
    night_.SignIn(display_name_, access_token_, [this, epoch, name, finish](const Outcome& signin) {
      if (epoch != night_epoch_) return;
      if (!signin.ok) return finish(signin);
      night_.JoinChannel(name, finish);
    });
  });
}

void DayNightVoice::LeaveNightChannel(Done done) {
  CloseNight();
  Defer([done] {
    if (done) done(Outcome::Ok());
  });
}

// Ends any night attempt or session and may be called when there is none.
void DayNightVoice::CloseNight() {
  // Raised before the shutdown, so that completions it may trigger already count as stale.
  ++night_epoch_;
  night_wanted_.clear();
  night_joining_ = false;
  if (night_.init_state() != InitState::kUninitialised) night_.Shutdown();
  if (!night_done_.empty()) {
    std::vector<Done> waiting;
    waiting.swap(night_done_);
    // Waiters of an unfinished join are told on a later step, since the caller may be in the
    // middle of starting a new one.
    Defer([waiting] {
      for (auto& d : waiting)
        if (d) d(Outcome::Fail("the night channel was left"));
    });
  }
  // With the wanted name cleared the night no longer counts as joined, so this returns the devices
  // to the day connection if the night had them.
  Route();
}

void DayNightVoice::Route() {
  // The night connection speaks only while the server lets it (not suppressed there) and has
  // silenced us in the room's channel (the night); otherwise the room's channel has the devices.
  bool to_night = night_channel_joined() && !night_.self_suppressed() &&
                  (!day_.in_channel() || day_.self_suppressed());
  // Called on every step, so the devices are reassigned only when the decision changes.
  if (to_night == routed_to_night_) return;
  // Set before SetAudioDevices, which reads this flag to choose the connection.
  routed_to_night_ = to_night;
  SetAudioDevices(capture_, playback_);
}

void DayNightVoice::collect(std::vector<pollfd>&, double& max_wait) {
  // Queued completions have no socket to wake the engine, so the wait drops to zero.
  if (!events_.empty()) max_wait = 0;
}

void DayNightVoice::step(std::span<const pollfd>) {
  // Routing comes first, so completions run with the devices already in the right place.
  Route();
  std::vector<std::function<void()>> batch;
  // Swapping lets a completion defer further work safely: it lands in the emptied queue and runs
  // on the next step.
  batch.swap(events_);
  engine_.RunEach(batch, "voice event");
}

void DayNightVoice::Log(const std::string& line) {
  if (on_log) {
    on_log(line);
  } else {
    std::cerr << "[voice] " << line << "\n";
  }
}

}  // namespace voice
