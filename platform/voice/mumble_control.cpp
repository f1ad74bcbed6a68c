// Control messages of the Mumble session and the bookkeeping of channels, users and participants.
#include <chrono>
#include <string>

#include "platform/voice/mumble_service.h"
#include "platform/voice/voice_packet.h"

namespace voice {

using mumble::MessageKind;

namespace {
// The server's allowance of requests per player is a burst of five, then one a second, on its own
// clock; it drains only between requests at least a second apart. A resend waits longer than that, on
// the real clock, whatever clock drives the game.
constexpr double kResendAfter = 2.0;
double SteadyNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

void MumbleService::Dispatch(const mumble::Frame& frame) {
  if (on_control_message) on_control_message(frame.kind, frame.payload);
  switch (static_cast<MessageKind>(frame.kind)) {
    case MessageKind::kUDPTunnel:
      OnTunnel(frame.payload);
      return;
#define MAFIA_MUMBLE_DISPATCH(name)                 \
  case MessageKind::k##name: {                      \
    mafia::mumble::name m;                          \
    if (!m.ParseFromString(frame.payload)) {        \
      Log("ignored a malformed " #name " message"); \
      return;                                       \
    }                                               \
    On(m);                                          \
    return;                                         \
  }
      MAFIA_MUMBLE_PROTO_MESSAGES(MAFIA_MUMBLE_DISPATCH)
#undef MAFIA_MUMBLE_DISPATCH
    default:
      return;  // kinds this client has no use for
  }
}

void MumbleService::On(const mafia::mumble::Version&) {
  if (init_state_ == InitState::kInitialising) {
    SetInitState(InitState::kInitialised);
    Complete(init_done_, Outcome::Ok());
  }
}

void MumbleService::On(const mafia::mumble::Ping& m) {
  ping_outstanding_ = false;
  ++pings_answered_;
  if (m.has_timestamp()) ping_rtt_ = engine_.now() - static_cast<double>(m.timestamp()) / 1e6;
}

void MumbleService::On(const mafia::mumble::Reject& m) {
  using R = mafia::mumble::Reject;
  std::string reason = m.has_reason() ? m.reason() : R::RejectType_Name(m.type());
  if (m.type() == R::UsernameInUse && name_attempt_ + 1 < options_.name_attempts) {
    // Display names are not unique among players; the server's user names must be.
    NextNameVariant();
    retry_name_ = true;
    OnLinkDown("name in use");
    return;
  }
  Log("voice server refused the sign-in: " + reason);
  if (!ever_synced_) {
    want_signed_in_ = false;
    Complete(signin_done_, Outcome::Fail("voice server refused the sign-in: " + reason));
  }
  OnLinkDown("refused: " + reason);
}

void MumbleService::On(const mafia::mumble::ServerSync& m) {
  session_ = m.session();
  synced_ = true;
  ever_synced_ = true;
  backoff_step_ = 0;
  Complete(signin_done_, Outcome::Ok());
  if (lost_) {
    lost_ = false;
    Log("voice connection recovered");
    Defer([this] {
      if (on_connection_recovered) on_connection_recovered();
    });
  }
  if (!desired_.empty()) {
    silent_rejoin_ = desired_ == joined_name_;
    TryJoin();
  }
  OnSelfChannel();
}

void MumbleService::On(const mafia::mumble::ChannelRemove& m) { channels_.erase(m.channel_id()); }

void MumbleService::On(const mafia::mumble::ChannelState& m) {
  if (!m.has_channel_id()) return;
  Channel& c = channels_[m.channel_id()];
  if (m.has_name()) c.name = m.name();
  if (m.has_parent()) c.parent = m.parent();
  if (m.has_temporary()) c.temporary = m.temporary();
  if (synced_ && !desired_.empty() && c.name == desired_ && c.parent == 0 && !joined_id_) TryJoin();
}

void MumbleService::On(const mafia::mumble::UserRemove& m) {
  if (synced_ && m.session() == session_) {
    if (!m.has_actor()) {
      // Nobody threw us out: a newer connection under our name (another player of the same name
      // behind our address) took the session over. Come back under another name, or the two of us
      // would push each other out for ever.
      Log("our voice name was taken over; signing in again under another name");
      NextNameVariant();
      OnLinkDown("name taken over");
      return;
    }
    // Removed by the server's staff: that is final, no reconnecting behind their back.
    Log("removed from the voice server" + (m.has_reason() ? ": " + m.reason() : std::string()));
    want_signed_in_ = false;
    desired_.clear();
    lost_ = true;
    Defer([this] {
      if (on_connection_lost) on_connection_lost();
    });
    OnLinkDown("removed by the server");
    return;
  }
  users_.erase(m.session());
  audio_.RemoveSpeaker(m.session());
  SyncParticipants();
}

void MumbleService::On(const mafia::mumble::UserState& m) {
  if (!m.has_session()) return;
  User& u = users_[m.session()];
  if (m.has_name()) u.name = m.name();
  if (m.has_channel_id()) u.channel = m.channel_id();
  if (m.has_self_mute()) u.self_mute = m.self_mute();
  if (m.has_self_deaf()) u.self_deaf = m.self_deaf();
  if (m.has_suppress()) u.suppress = m.suppress();
  if (synced_ && m.session() == session_) {
    OnSelfChannel();
    return;
  }
  SyncParticipants();
}

void MumbleService::On(const mafia::mumble::PermissionDenied& m) {
  using D = mafia::mumble::PermissionDenied;
  std::string reason = m.has_reason() ? m.reason() : D::DenyType_Name(m.type());
  Log("voice server denied a request: " + reason);
  if (desired_.empty() || joined_id_) return;
  constexpr uint32_t kMakeChannel = 0x40, kMakeTempChannel = 0x400;
  bool about_creation = m.type() == D::ChannelName || m.type() == D::MissingCertificate ||
                        m.type() == D::TemporaryChannel || m.type() == D::NestingLimit ||
                        (m.type() == D::Permission && (m.permission() & (kMakeChannel | kMakeTempChannel)));
  if (about_creation) {
    create_sent_ = false;
    // Someone else created it a moment before us: enter theirs (or wait for the move already sent).
    if (FindChannel(desired_)) {
      TryJoin();
      return;
    }
  } else if (!move_sent_) {
    return;  // not about our join
  }
  FailJoin("voice server denied joining " + desired_ + ": " + reason);
}

void MumbleService::On(const mafia::mumble::CodecVersion& m) {
  if (!m.opus()) Log("the voice server asks for CELT; this client speaks Opus only");
}

void MumbleService::OnTunnel(const std::string&) {
  // Voice packets are taken off the connection by the audio thread and never reach this thread.
}

// ---- channels -----------------------------------------------------------------------------------

std::optional<uint32_t> MumbleService::FindChannel(const std::string& name) const {
  for (auto& [id, c] : channels_)
    if (id != 0 && c.parent == 0 && c.name == name) return id;
  return std::nullopt;
}

std::vector<std::string> MumbleService::channel_names() const {
  std::vector<std::string> names;
  for (auto& [id, c] : channels_)
    if (id != 0 && c.parent == 0) names.push_back(c.name);
  return names;
}

bool MumbleService::server_shows_muted(const std::string& player_id) const {
  for (auto& [session, u] : users_)
    if (std::to_string(session) == player_id) return u.self_mute || u.self_deaf;
  return false;
}

bool MumbleService::self_suppressed() const {
  auto it = users_.find(session_);
  return synced_ && it != users_.end() && it->second.suppress;
}

uint32_t MumbleService::SelfChannel() const {
  auto it = users_.find(session_);
  return it != users_.end() ? it->second.channel : 0;
}

void MumbleService::MoveSelf(uint32_t channel_id) {
  mafia::mumble::UserState s;
  s.set_session(session_);
  s.set_channel_id(channel_id);
  Send(s);
  request_sent_at_ = SteadyNow();
}

void MumbleService::TryJoin() {
  if (!synced_ || desired_.empty()) return;
  auto id = FindChannel(desired_);
  if (id) {
    // The server puts the creator of a temporary channel into it. A move of our own on top would be
    // spent from the server's small per-player allowance of requests, which drops what goes beyond
    // it without a word: a quick second room's leave was lost that way.
    if (SelfChannel() == *id) {
      OnSelfChannel();
    } else if (!create_sent_ && move_sent_ != id) {
      move_sent_ = id;
      MoveSelf(*id);
    }
    return;
  }
  if (create_sent_) return;
  if (settings_.gated) {
    // The gate makes the room's channel; its state arrives when it exists (or when we may see it).
    Log("waiting for the voice server to make the channel " + desired_);
    return;
  }
  // Temporary: the server removes it when the last player leaves, so rooms leave nothing behind.
  mafia::mumble::ChannelState c;
  c.set_parent(0);
  c.set_name(desired_);
  c.set_temporary(true);
  Send(c);
  create_sent_ = true;
  request_sent_at_ = SteadyNow();
}

// The server drops requests beyond the allowance without an answer: a creation or move that has not
// taken us where we asked to be goes out again.
void MumbleService::ResendUnanswered() {
  if (request_sent_at_ < 0 || !synced_ || SteadyNow() - request_sent_at_ < kResendAfter) return;
  request_sent_at_ = -1;
  if (!desired_.empty()) {
    if (joined_id_) return;
    create_sent_ = false;
    move_sent_.reset();
    TryJoin();
  } else if (SelfChannel() != 0) {
    MoveSelf(0);
  }
}

void MumbleService::FailJoin(const std::string& why) {
  Log(why);
  bool announced = !joined_name_.empty();
  std::string old = joined_name_;
  desired_.clear();
  create_sent_ = false;
  move_sent_.reset();
  silent_rejoin_ = false;
  joined_name_.clear();
  participants_.clear();
  Complete(join_done_, Outcome::Fail(why));
  if (announced)
    Defer([this, old] {
      if (on_channel_left) on_channel_left(old);
    });
}

void MumbleService::OnSelfChannel() {
  if (!synced_) return;
  uint32_t here = SelfChannel();
  if (joined_id_ && here != *joined_id_) {
    // Out of the channel we were in: by our own leave, a move to another, or the server's staff.
    std::string old = joined_name_;
    joined_id_.reset();
    joined_name_.clear();
    participants_.clear();
    audio_.ClearSpeakers();
    Defer([this, old] {
      if (on_channel_left) on_channel_left(old);
    });
    Complete(leave_done_, Outcome::Ok());
  }
  if (!desired_.empty()) {
    auto c = channels_.find(here);
    if (here != 0 && c != channels_.end() && c->second.name == desired_ && c->second.parent == 0 &&
        !joined_id_) {
      bool silent = silent_rejoin_ && joined_name_ == desired_;
      joined_id_ = here;
      joined_name_ = desired_;
      create_sent_ = false;
      move_sent_.reset();
      silent_rejoin_ = false;
      if (!silent) {
        std::string name = joined_name_;
        Defer([this, name] {
          if (on_channel_joined) on_channel_joined(name);
        });
      }
      Complete(join_done_, Outcome::Ok());
    }
  } else if (here != 0 && !joined_id_ && leave_done_.empty()) {
    // Put into a channel nobody asked for (a creation that finished after the leave): step out.
    MoveSelf(0);
  }
  if (!joined_id_ && !joined_name_.empty() && desired_.empty()) {
    std::string old = joined_name_;
    joined_name_.clear();
    participants_.clear();
    Defer([this, old] {
      if (on_channel_left) on_channel_left(old);
    });
    Complete(leave_done_, Outcome::Ok());
  }
  SyncParticipants();
}

void MumbleService::SyncParticipants() {
  if (!synced_ || !joined_id_) return;
  std::map<uint32_t, std::string> now;
  for (auto& [session, u] : users_)
    if (session != session_ && u.channel == *joined_id_) now[session] = u.name;
  for (auto& [session, name] : participants_) {
    if (now.count(session)) continue;
    Participant p{std::to_string(session), name};
    audio_.RemoveSpeaker(session);
    Defer([this, p] {
      if (on_participant_removed) on_participant_removed(p);
    });
  }
  for (auto& [session, name] : now) {
    if (participants_.count(session)) continue;
    Participant p{std::to_string(session), name};
    Defer([this, p] {
      if (on_participant_added) on_participant_added(p);
    });
  }
  participants_ = std::move(now);
}

}  // namespace voice
