/*
 * Keeps one voice session alive from the main thread: resolves the server, connects over TLS,
 * signs in, joins a channel and reconnects after a loss. The public calls record what is wanted in
 * want_signed_in_ and desired_; the server's messages later bring synced_ and joined_id_ into line
 * with it. A failed or dropped link goes through OnLinkDown, which chooses between giving up and
 * trying again. Completions and events, log lines apart, are queued by Defer and run from step,
 * not inside the call that caused them. Initialise has to succeed before SignIn, and JoinChannel
 * needs a sign-in that is at least under way.
 */
#include "platform/voice/mumble_service.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cmath>
#include <iostream>

#include "platform/audio/format.h"

namespace voice {

// Both audio callbacks only post to the engine, so session state is touched on the main thread
// alone and needs no lock here.
MumbleService::MumbleService(engine::Engine& engine, MumbleOptions options)
    : engine_(engine),
      options_(options),
      resolver_(engine),
      audio_(
          options.opus, [this](uint64_t epoch, mumble::Frame frame) { OnControlFrame(epoch, std::move(frame)); },
          [this](uint64_t epoch, std::string why) { OnConnectionDown(epoch, std::move(why)); }) {
  engine_.AddSource(this);
}

MumbleService::~MumbleService() {
  *alive_ = false;
  engine_.RemoveSource(this);
  resolver_.Cancel();
  // The audio side was given a raw pointer to conn_, so it is detached before the connection is
  // closed and destroyed.
  audio_.Detach();
  if (conn_) conn_->Close();
}

// ---- operations ---------------------------------------------------------------------------------

void MumbleService::Initialise(const Settings& settings, Done done) {
  if (init_state_ == InitState::kInitialised) {
    Defer([done] {
      if (done) done(Outcome::Ok());
    });
    return;
  }
  if (init_state_ == InitState::kInitialising) {
    Defer([done] {
      if (done) done(Outcome::Fail("voice service is already initialising"));
    });
    return;
  }
  if (settings.host.empty() || settings.port <= 0 || settings.port > 65535) {
    Defer([done] {
      if (done) done(Outcome::Fail("voice server address is not set"));
    });
    return;
  }
  // A certificate file that cannot be used surfaces as an exception; the state has not changed
  // yet, so Initialise can simply be called again.
  try {
    tls_ = std::make_unique<TlsContext>(settings.trusted_cert_file);
  } catch (const std::exception& e) {
    std::string why = e.what();
    Defer([done, why] {
      if (done) done(Outcome::Fail(why));
    });
    return;
  }
  settings_ = settings;
  // Answered by the server's Version message, or with a failure by OnLinkDown or Shutdown. The
  // state is set before connecting because OnLinkDown reads it to tell a failed initialisation
  // from a lost session.
  init_done_.push_back(std::move(done));
  SetInitState(InitState::kInitialising);
  StartConnect();
}

void MumbleService::SignIn(const std::string& display_name, const std::string& access_token, Done done) {
  if (init_state_ != InitState::kInitialised) {
    Defer([done] {
      if (done) done(Outcome::Fail("voice service is not initialised"));
    });
    return;
  }
  if (synced_) {
    Defer([done] {
      if (done) done(Outcome::Ok());
    });
    return;
  }
  // Callers that arrive during a sign-in share its outcome; the name and token of the first call
  // stay in use and theirs are ignored.
  signin_done_.push_back(std::move(done));
  if (want_signed_in_) return;  // already under way
  want_signed_in_ = true;
  display_name_ = display_name;
  access_token_ = access_token;
  name_attempt_ = 0;
  session_name_ = display_name_;
  // The link opened by Initialise is reused if it is still up. If an address is being resolved,
  // nothing is sent here: OnResolved sees want_signed_in_ and authenticates then.
  if (conn_ && !auth_sent_) {
    SendAuthenticate();
  } else if (!conn_ && !resolving_) {
    StartConnect();
  }
}

std::string MumbleService::player_id() const { return synced_ ? std::to_string(session_) : std::string(); }

// Prefers the name the server reported for our session, which may differ from the one we asked
// for; until that user state arrives, the requested name is returned.
std::string MumbleService::signed_in_name() const {
  if (!synced_) return {};
  auto it = users_.find(session_);
  return it != users_.end() ? it->second.name : session_name_;
}

void MumbleService::JoinChannel(const std::string& name, Done done) {
  if (name.empty()) {
    Defer([done] {
      if (done) done(Outcome::Fail("no channel name"));
    });
    return;
  }
  // A join is accepted before the sign-in finishes: TryJoin does nothing until synced_, and the
  // ServerSync handler calls it again for desired_.
  if (!want_signed_in_ && !synced_) {
    Defer([done] {
      if (done) done(Outcome::Fail("not signed in to the voice service"));
    });
    return;
  }
  if (!joined_name_.empty() && joined_name_ == name && desired_ == name) {
    Defer([done] {
      if (done) done(Outcome::Ok());
    });
    return;
  }
  if (desired_ != name) {
    // A different channel: whatever was pending for the old one is over.
    if (!join_done_.empty()) Complete(join_done_, Outcome::Fail("superseded by a join of another channel"));
    desired_ = name;
    create_sent_ = false;
    move_sent_.reset();
    silent_rejoin_ = false;
    // joined_name_ outlives a lost link while joined_id_ does not. Online, this is skipped:
    // OnSelfChannel reports the old channel as left once the server has moved us.
    if (!joined_name_.empty() && !synced_) {
      // Offline: the old channel is left as far as the game is concerned.
      std::string old = joined_name_;
      joined_name_.clear();
      joined_id_.reset();
      participants_.clear();
      Defer([this, old] {
        if (on_channel_left) on_channel_left(old);
      });
    }
  }
  // A repeated join of the same pending channel only adds a waiter; create_sent_ and move_sent_
  // keep TryJoin from sending the request twice.
  join_done_.push_back(std::move(done));
  TryJoin();
}

void MumbleService::LeaveChannel(const std::string& name, Done done) {
  bool ours = name == joined_name_ || name == desired_;
  if (!ours) {
    Defer([done] {
      if (done) done(Outcome::Ok());
    });
    return;
  }
  LeaveAllChannels(std::move(done));
}

void MumbleService::LeaveAllChannels(Done done) {
  if (!join_done_.empty()) Complete(join_done_, Outcome::Fail("left before the join finished"));
  // Cleared before any move goes out, so that OnSelfChannel neither rejoins the channel nor takes
  // a late arrival for a wanted one; it steps out of that instead.
  desired_.clear();
  create_sent_ = false;
  move_sent_.reset();
  silent_rejoin_ = false;
  if (joined_name_.empty()) {
    Defer([done] {
      if (done) done(Outcome::Ok());
    });
    return;
  }
  leave_done_.push_back(std::move(done));
  // The waiter stays queued until the server's user state shows us elsewhere and OnSelfChannel
  // completes it; ResendUnanswered repeats a move that got no reply.
  if (synced_ && joined_id_) {
    MoveSelf(0);
    return;
  }
  // Not connected: nothing to tell the server, we are out as soon as it comes back.
  std::string old = joined_name_;
  joined_name_.clear();
  joined_id_.reset();
  participants_.clear();
  Defer([this, old] {
    if (on_channel_left) on_channel_left(old);
  });
  Complete(leave_done_, Outcome::Ok());
}

// The mode applies to the whole service; the channel name is only compared for the log line and
// does not limit the effect.
void MumbleService::SetTransmissionMode(const std::string& channel, TransmissionMode mode) {
  if (!channel.empty() && channel != desired_ && channel != joined_name_)
    Log("transmission mode set for a channel we are not in: " + channel);
  mode_ = mode;
  audio_.SetMode(mode);
}

void MumbleService::MuteInput(bool muted) {
  input_muted_ = muted;
  audio_.SetInputMuted(muted);
}

void MumbleService::MuteOutput(bool muted) {
  output_muted_ = muted;
  audio_.SetOutputMuted(muted);
}

void MumbleService::EnableAutomaticVoiceActivityDetection() {
  mode_ = TransmissionMode::kVoiceActivity;
  audio_.SetMode(mode_);
}

void MumbleService::SetVoiceActivityProperties(const VoiceActivityProperties& properties) {
  audio_.SetVoiceActivityProperties(properties);
}

void MumbleService::SetAudioDevices(audio::CaptureDevice* capture, audio::PlaybackDevice* playback) {
  audio_.SetDevices(capture, playback);
}

// Ends everything without raising on_channel_left or on_connection_lost. The waiters are still
// answered, but through the event queue, so they hear of it only when step next runs.
void MumbleService::Shutdown() {
  want_signed_in_ = false;
  lost_ = false;
  reconnect_at_ = -1;
  desired_.clear();
  joined_name_.clear();
  joined_id_.reset();
  participants_.clear();
  Complete(join_done_, Outcome::Fail("voice service shut down"));
  Complete(leave_done_, Outcome::Ok());
  Complete(signin_done_, Outcome::Fail("voice service shut down"));
  Complete(init_done_, Outcome::Fail("voice service shut down"));
  resolver_.Cancel();
  resolving_ = false;
  audio_.Detach();
  if (conn_) conn_->Close();
  // link_epoch_ is not raised here; control frames already posted are dropped because conn_ is
  // null, and the next StartConnect takes a new epoch.
  conn_.reset();
  synced_ = false;
  ever_synced_ = false;
  session_ = 0;
  channels_.clear();
  users_.clear();
  // Has to follow the resets above, since the flow is worked out from synced_, joined_id_ and
  // session_.
  SyncAudio();
  audio_.DropSpurt();
  audio_.ClearSpeakers();
  SetInitState(InitState::kUninitialised);
}

// ---- connection ---------------------------------------------------------------------------------

void MumbleService::StartConnect() {
  resolving_ = true;
  connect_started_ = engine_.now();
  // Each attempt gets its own number. A resolver answer or posted frame carrying an older one is
  // ignored, so a superseded attempt cannot disturb the current one.
  uint64_t epoch = ++link_epoch_;
  resolver_.Resolve(settings_.host, settings_.port,
                    [this, epoch](bool ok, const ResolvedAddress& addr, const std::string& error) {
                      if (epoch != link_epoch_) return;
                      resolving_ = false;
                      if (!ok) {
                        OnLinkDown(error);
                        return;
                      }
                      OnResolved(addr);
                    });
}

void MumbleService::OnResolved(const ResolvedAddress& addr) {
  std::string expected = settings_.domain.empty() ? settings_.host : settings_.domain;
  conn_ = std::make_unique<TlsConnection>(*tls_, addr.addr, addr.len, expected);
  auth_sent_ = false;
  last_rx_ = engine_.now();
  ping_outstanding_ = false;
  next_ping_ = engine_.now() + options_.ping_interval;
  if (conn_->state() == TlsConnection::State::kClosed) {
    OnLinkDown(conn_->error());
    return;
  }
  // Attached before anything is sent, because SendRaw hands its frames to audio_. The epoch marks
  // what the audio thread posts back from this connection.
  audio_.Attach(conn_.get(), link_epoch_);
  // Queued until the handshake is done.
  SendHello();
  if (want_signed_in_) SendAuthenticate();
}

void MumbleService::SendHello() {
  mafia::mumble::Version v;
  v.set_version(mumble::kProtocolVersion);
  v.set_release(settings_.issuer.empty() ? std::string("mafia") : settings_.issuer);
  utsname u{};
  if (uname(&u) == 0) {
    v.set_os(u.sysname);
    v.set_os_version(u.release);
  }
  Send(v);
}

void MumbleService::SendAuthenticate() {
  mafia::mumble::Authenticate a;
  a.set_username(session_name_);
  if (settings_.gated) {
    // The gate checks the token against the accounts and names us after the account.
    if (!access_token_.empty()) a.set_password(access_token_);
  } else {
    // Without a gate, the password field carries the configured key and the player's own token
    // travels as a Mumble access token. Empty values are left unset.
    if (!settings_.token_key.empty()) a.set_password(settings_.token_key);
    if (!access_token_.empty()) a.add_tokens(access_token_);
  }
  a.set_opus(true);
  Send(a);
  auth_sent_ = true;
}

void MumbleService::SendRaw(uint16_t kind, const std::string& payload) {
  // Messages without a connection are dropped, not kept for the next one; after a reconnect the
  // session is rebuilt from want_signed_in_ and desired_.
  if (!conn_) return;
  audio_.Send(mumble::EncodeFrame(kind, payload));
}

// Tears the link down first, then picks one follow-up. The order of the checks matters: each early
// return keeps the later cases, reconnecting above all, from applying.
void MumbleService::OnLinkDown(std::string why) {
  bool was_synced = synced_;
  ++link_epoch_;
  resolver_.Cancel();
  resolving_ = false;
  audio_.Detach();
  if (conn_) conn_->Close();
  conn_.reset();
  auth_sent_ = false;
  synced_ = false;
  session_ = 0;
  channels_.clear();
  users_.clear();
  // joined_name_ is kept on purpose: when it still equals desired_ at the next ServerSync, the
  // rejoin is silent and the game sees no leave and join.
  joined_id_.reset();
  create_sent_ = false;
  move_sent_.reset();
  SyncAudio();
  audio_.DropSpurt();
  audio_.ClearSpeakers();

  if (init_state_ == InitState::kInitialising) {
    Log("voice server unreachable: " + why);
    SetInitState(InitState::kUninitialised);
    tls_.reset();
    Complete(init_done_, Outcome::Fail("voice server unreachable: " + why));
    return;
  }
  // A leave under way is done: we are in no channel now, and will not rejoin one.
  if (!leave_done_.empty() && desired_.empty()) {
    std::string old = joined_name_;
    joined_name_.clear();
    participants_.clear();
    if (!old.empty())
      Defer([this, old] {
        if (on_channel_left) on_channel_left(old);
      });
    Complete(leave_done_, Outcome::Ok());
  }
  // With no sign-in wanted there is nothing to restore. The service stays initialised, and a later
  // SignIn opens a new connection.
  if (!want_signed_in_) {
    Log("voice connection closed: " + why);
    return;
  }
  // Set when a Reject said the name is in use. It is tested before ever_synced_, so a first
  // sign-in goes on under the next name, without delay, instead of failing.
  if (retry_name_) {
    retry_name_ = false;
    StartConnect();
    return;
  }
  if (!ever_synced_) {
    // The first sign-in failed; the game decides whether to try again.
    want_signed_in_ = false;
    Complete(signin_done_, Outcome::Fail("voice sign-in failed: " + why));
    return;
  }
  // One report per outage: the first drop logs and sets lost_; failed reconnects then find
  // was_synced false and lost_ true and stay quiet.
  if (was_synced || !lost_) {
    Log("voice connection lost: " + why);
    if (!lost_) {
      lost_ = true;
      Defer([this] {
        if (on_connection_lost) on_connection_lost();
      });
    }
  }
  ScheduleReconnect();
}

// For display name "Player" the first variant is "Player-2", then "Player-3". Once name_attempts
// names have been used, the last one is kept.
void MumbleService::NextNameVariant() {
  if (name_attempt_ + 1 >= options_.name_attempts) return;
  ++name_attempt_;
  session_name_ = display_name_ + "-" + std::to_string(name_attempt_ + 1);
}

void MumbleService::ScheduleReconnect() {
  // Doubles per failure up to the cap: with backoff_first 1 and backoff_max 30 the waits are 1, 2,
  // 4, 8, 16, 30, 30. ServerSync sets the step back to 0.
  double delay = std::min(options_.backoff_max, options_.backoff_first * std::pow(2.0, backoff_step_));
  if (backoff_step_ < 30) ++backoff_step_;
  reconnect_at_ = engine_.now() + delay;
}

void MumbleService::Timers(double now) {
  // A negative reconnect_at_ means no attempt is planned. SignIn may have started a connection
  // meanwhile, hence the checks on conn_ and resolving_.
  if (reconnect_at_ >= 0 && now >= reconnect_at_ && !conn_ && !resolving_) {
    reconnect_at_ = -1;
    StartConnect();
  }
  if (!conn_) return;
  bool open = audio_.connection_state() == TlsConnection::State::kOpen;
  // The guards against a silent network run on real time only: a virtual clock may race far ahead of
  // what real sockets can do, and on loopback a dead peer shows as a closed socket anyway.
  if (!engine_.clock().is_virtual()) {
    if (!open && now - connect_started_ > options_.connect_timeout) {
      OnLinkDown("timed out connecting");
      return;
    }
    // Control frames renew last_rx_, but voice does not reach this thread, so on a quiet session
    // the ping answers are what keep this from firing.
    if (open && now - last_rx_ > options_.silence_timeout) {
      OnLinkDown("the server stopped answering");
      return;
    }
  }
  // One ping at a time, so a fast virtual clock cannot flood the server.
  if (open && now >= next_ping_ && (!ping_outstanding_ || now - ping_sent_at_ > 3 * options_.ping_interval)) {
    mafia::mumble::Ping p;
    // Microseconds, which the Ping handler turns back into seconds: sent at 12.50 and answered at
    // 12.54, the round trip is 0.04 s.
    p.set_timestamp(static_cast<uint64_t>(now * 1e6));
    p.set_tcp_packets(static_cast<uint32_t>(audio_.voice_received()));
    Send(p);
    ping_sent_at_ = now;
    ping_outstanding_ = true;
    next_ping_ = now + options_.ping_interval;
  }
  if (open) ResendUnanswered();
}

// ---- frame loop ---------------------------------------------------------------------------------

void MumbleService::collect(std::vector<pollfd>& fds, double& max_wait) {
  // The connection's socket is the audio thread's to wait on; what it reads comes back posted.
  double now = engine_.now();
  // Shortens the wait to the time left until t. A negative t means unset and is skipped; a time
  // already past gives 0, so step runs at once.
  auto until = [&](double t) {
    if (t >= 0) max_wait = std::min(max_wait, std::max(0.0, t - now));
  };
  auto state = conn_ ? audio_.connection_state() : TlsConnection::State::kClosed;
  if (state != TlsConnection::State::kClosed) {
    until(next_ping_);
    if (!engine_.clock().is_virtual())
      until(state == TlsConnection::State::kOpen ? last_rx_ + options_.silence_timeout
                                                 : connect_started_ + options_.connect_timeout);
  }
  until(reconnect_at_);
  if (!events_.empty()) max_wait = 0;
}

void MumbleService::step(std::span<const pollfd>) {
  double now = engine_.now();
  // Timers goes first so that a link it drops is passed to the audio thread and its events are
  // delivered within this same step.
  Timers(now);
  SyncAudio();
  FlushEvents();
}

// ---- plumbing -----------------------------------------------------------------------------------

void MumbleService::SetInitState(InitState s) {
  if (s == init_state_) return;
  init_state_ = s;
  // The state changes at once but is announced later; s is captured by value, so two quick changes
  // are each reported with their own state.
  Defer([this, s] {
    if (on_init_state_changed) on_init_state_changed(s);
  });
}

void MumbleService::Defer(std::function<void()> fn) { events_.push_back(std::move(fn)); }

// Emptying the list means each waiter is answered once. The handlers run later, so one that starts
// a new operation cannot alter the list during this loop.
void MumbleService::Complete(std::vector<Done>& waiting, const Outcome& outcome) {
  for (auto& d : waiting)
    if (d) Defer([d, outcome] { d(outcome); });
  waiting.clear();
}

void MumbleService::FlushEvents() {
  // Handlers may call back into the service; what they cause waits for the next frame.
  std::vector<std::function<void()>> batch;
  // Swapping leaves events_ free to grow while the batch runs; a Defer from a handler would
  // otherwise change the vector being walked.
  batch.swap(events_);
  engine_.RunEach(batch, "voice event");
}

// Unlike the other handlers, on_log is called directly, possibly halfway through a state change
// such as OnLinkDown.
void MumbleService::Log(const std::string& line) {
  if (on_log) {
    on_log(line);
  } else {
    std::cerr << "[voice] " << line << "\n";
  }
}

}  // namespace voice
