/*
 * Drives one Mumble connection on the caller's thread: incoming data is handled only while Step
 * runs. SignIn builds the TLS context, the connection and the frame decoder; Step polls the
 * socket, feeds the decoder and passes whole frames to Handle, which fills the maps and flags the
 * queries read. The waits go through PumpUntil, so a query such as Me or VoiceFrom shows the state
 * as of the last pump. SignIn has to come first: without a connection Send drops its message, and
 * Join needs the session id from the server's sync.
 */
#include "tests/support/mumble/raw_voice_client.h"

#include <arpa/inet.h>
#include <poll.h>

#include <chrono>
#include <thread>

#include "platform/voice/framing.h"
#include "platform/voice/message_kinds.h"
#include "platform/voice/mumble_messages.pb.h"
#include "platform/voice/tls_connection.h"
#include "platform/voice/voice_packet.h"

namespace testsupport {

namespace {
using voice::mumble::MessageKind;
using Clock = std::chrono::steady_clock;

uint16_t K(MessageKind k) { return static_cast<uint16_t>(k); }

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}
}  // namespace

RawVoiceClient::RawVoiceClient(const voice::Settings& server, std::string name, std::string password)
    : server_(server), name_(std::move(name)), password_(std::move(password)) {}

RawVoiceClient::~RawVoiceClient() {
  // conn_ is declared after tls_, so it is also destroyed first, before the context it was built
  // from.
  if (conn_) conn_->Close();
}

// A client that never signed in counts as closed, which keeps Step from touching a null conn_ or
// decoder_.
bool RawVoiceClient::closed() const { return !conn_ || conn_->state() == voice::TlsConnection::State::kClosed; }

void RawVoiceClient::Send(uint16_t kind, const std::string& payload) {
  if (conn_) conn_->Send(voice::mumble::EncodeFrame(kind, payload));
}

bool RawVoiceClient::SignIn(double seconds) {
  tls_ = std::make_unique<voice::TlsContext>(server_.trusted_cert_file);
  sockaddr_storage addr{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
  v4->sin_family = AF_INET;
  v4->sin_port = htons(static_cast<uint16_t>(server_.port));
  // inet_pton parses dotted IPv4 text and resolves no names, so the configured host has to be such
  // an address.
  inet_pton(AF_INET, server_.host.c_str(), &v4->sin_addr);
  conn_ = std::make_unique<voice::TlsConnection>(*tls_, addr, sizeof(sockaddr_in),
                                                 server_.domain.empty() ? server_.host : server_.domain);
  decoder_ = std::make_unique<voice::mumble::FrameDecoder>();
  mafia::mumble::Version version;
  // Mumble packs a version as major, minor and patch in 16, 8 and 8 bits: 1.3.4 becomes
  // 0x00010304.
  version.set_version((1u << 16) | (3u << 8) | 4u);
  version.set_release("raw test client");
  version.set_os("Linux");
  Send(K(MessageKind::kVersion), version.SerializeAsString());
  mafia::mumble::Authenticate auth;
  auth.set_username(name_);
  auth.set_password(password_);
  auth.set_opus(true);
  Send(K(MessageKind::kAuthenticate), auth.SerializeAsString());
  // Starts the ping clock here; left at 0, it would make the first ping due as soon as the server
  // synced.
  last_ping_ms_ = NowMs();
  // A refusal also ends the wait, so synced_ decides the result. A lost connection satisfies
  // neither condition, and the wait then runs its full time.
  return PumpUntil([&] { return synced_ || reject_type_.has_value(); }, seconds) && synced_;
}

void RawVoiceClient::Step(int timeout_ms) {
  if (closed()) {
    // Sleeping keeps PumpUntil from spinning on a closed connection, and a Pump still lasts as
    // long as asked.
    std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
    return;
  }
  // The entry is asked for anew each round. After a time-out revents is 0 and the connection's own
  // Step still runs.
  pollfd p = conn_->PollEntry();
  ::poll(&p, 1, timeout_ms);
  std::string in;
  conn_->Step(p.revents, in);
  // One read may complete no frame or several, so the loop below drains the decoder before the
  // next poll.
  decoder_->Feed(in);
  while (auto frame = decoder_->Next()) Handle(frame->kind, frame->payload);
  // Mumble servers drop clients that stay silent too long. The ping goes out only from here, so a
  // test that stops pumping also stops pinging.
  if (synced_ && NowMs() - last_ping_ms_ > 5000) {
    mafia::mumble::Ping ping;
    ping.set_timestamp(static_cast<uint64_t>(NowMs()));
    Send(K(MessageKind::kPing), ping.SerializeAsString());
    last_ping_ms_ = NowMs();
  }
}

void RawVoiceClient::Handle(uint16_t kind, const std::string& payload) {
  if (kind == K(MessageKind::kUDPTunnel)) {
    // Only packets that decode are counted, and the early return keeps voice out of control_.
    if (auto packet = voice::mumble::DecodeIncomingOpus(payload)) ++voice_[packet->session];
    return;
  }
  // Recorded before parsing, so control() also holds kinds the switch ignores and payloads that
  // fail to parse.
  control_.push_back({kind, payload});
  switch (static_cast<MessageKind>(kind)) {
    case MessageKind::kServerSync: {
      mafia::mumble::ServerSync m;
      if (m.ParseFromString(payload)) {
        session_ = m.session();
        synced_ = true;
      }
      break;
    }
    case MessageKind::kReject: {
      mafia::mumble::Reject m;
      // A Reject that does not parse still sets a value, 0, so that SignIn stops waiting.
      reject_type_ = m.ParseFromString(payload) ? static_cast<int>(m.type()) : 0;
      break;
    }
    case MessageKind::kChannelState: {
      mafia::mumble::ChannelState m;
      // An update without a name is skipped, so it cannot blank a name already known.
      if (m.ParseFromString(payload) && m.has_channel_id() && m.has_name()) channels_[m.channel_id()] = m.name();
      break;
    }
    case MessageKind::kChannelRemove: {
      mafia::mumble::ChannelRemove m;
      if (m.ParseFromString(payload)) channels_.erase(m.channel_id());
      break;
    }
    case MessageKind::kUserState: {
      mafia::mumble::UserState m;
      if (!m.ParseFromString(payload) || !m.has_session()) break;
      // The first message about a session creates its entry with the defaults of User; later ones
      // change only the fields they carry. A message with just session 7 and channel 3 moves user
      // 7 and keeps the name.
      User& u = users_[m.session()];
      u.session = m.session();
      if (m.has_name()) u.name = m.name();
      if (m.has_user_id()) u.user_id = m.user_id();
      if (m.has_channel_id()) u.channel = m.channel_id();
      if (m.has_suppress()) u.suppress = m.suppress();
      break;
    }
    case MessageKind::kUserRemove: {
      mafia::mumble::UserRemove m;
      if (m.ParseFromString(payload)) users_.erase(m.session());
      break;
    }
    case MessageKind::kPermissionDenied:
      ++denials_;
      break;
    default:
      break;
  }
}

bool RawVoiceClient::PumpUntil(const std::function<bool()>& done, double seconds) {
  auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  // The condition is asked before the clock, so one that already holds gives true even with zero
  // seconds.
  while (!done()) {
    if (Clock::now() >= end) return false;
    Step(5);
  }
  return true;
}

void RawVoiceClient::Pump(double seconds) {
  PumpUntil([] { return false; }, seconds);
}

std::optional<uint32_t> RawVoiceClient::ChannelId(const std::string& name) const {
  // The map is ordered by id, so of several channels with the same name the lowest id is returned.
  for (const auto& [id, n] : channels_)
    if (n == name) return id;
  return std::nullopt;
}

std::optional<uint32_t> RawVoiceClient::WaitChannel(const std::string& name, double seconds) {
  PumpUntil([&] { return ChannelId(name).has_value(); }, seconds);
  return ChannelId(name);
}

bool RawVoiceClient::Join(const std::string& name, double seconds) {
  auto id = WaitChannel(name, seconds);
  if (!id) return false;
  // Remembers the count so that only a new denial ends the wait: with 2 earlier denials, it takes
  // a third.
  int denials = denials_;
  mafia::mumble::UserState m;
  m.set_session(session_);
  m.set_channel_id(*id);
  Send(K(MessageKind::kUserState), m.SerializeAsString());
  PumpUntil([&] { return denials_ > denials || (Me() && Me()->channel == *id); }, seconds);
  // Our own entry decides, whatever ended the wait. Joining the channel we are already in gives
  // true without waiting for an answer.
  return Me() && Me()->channel == *id;
}

void RawVoiceClient::AskNewChannel(const std::string& name, bool temporary) {
  mafia::mumble::ChannelState m;
  // Channel 0 is Mumble's root. Nothing waits for the answer here; WaitChannel shows whether the
  // channel appeared.
  m.set_parent(0);
  m.set_name(name);
  m.set_temporary(temporary);
  Send(K(MessageKind::kChannelState), m.SerializeAsString());
}

void RawVoiceClient::Talk(int frames) {
  for (int i = 0; i < frames; ++i) {
    voice::mumble::OpusPacket p;
    // The number runs on between calls: after Talk(3) has used 0 to 2, the next call starts at 3.
    p.sequence = sequence_++;
    p.opus = std::string(40, static_cast<char>(0x78));  // the server relays frames without decoding them
    // Only the last frame ends the burst: with frames = 3, the one where i is 2.
    p.terminator = i + 1 == frames;
    Send(K(MessageKind::kUDPTunnel), voice::mumble::EncodeOutgoingOpus(p));
    Pump(0.02);
  }
}

int RawVoiceClient::VoiceFrom(uint32_t session) const {
  if (session) {
    auto it = voice_.find(session);
    return it == voice_.end() ? 0 : it->second;
  }
  int total = 0;
  for (const auto& [s, n] : voice_) total += n;
  return total;
}

// Returns a copy, empty until the server has sent a UserState for our session.
std::optional<RawVoiceClient::User> RawVoiceClient::Me() const {
  auto it = users_.find(session_);
  if (it == users_.end()) return std::nullopt;
  return it->second;
}

std::optional<RawVoiceClient::User> RawVoiceClient::UserByAccount(int64_t account) const {
  // Unregistered users hold -1, so asking for account -1 finds the first of them by session.
  for (const auto& [s, u] : users_)
    if (u.user_id == account) return u;
  return std::nullopt;
}

}  // namespace testsupport
