/*
 * Keeps many voice clients signed in on a few threads. Add and Enter pick a loop by client number
 * and post a task to it; the loop's thread alone owns its Client objects, runs the tasks, polls
 * the sockets and steps the clients that need it. Step decodes incoming frames for Dispatch, which
 * tracks the session and channels and calls TryJoin when a join becomes possible, while Timers
 * sends pings, repeats unanswered joins and reconnects. Results flow back through the atomics and
 * the locked problem list in Shared, which counts and problems read from outside.
 */
#include "bench/load/voice_fleet.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/voice/framing.h"
#include "platform/voice/messages.h"
#include "platform/voice/tls_connection.h"

namespace loadbench {

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr double kPingInterval = 5;   // as the real client
constexpr double kResendAfter = 2;    // the server drops requests past its allowance without a word
constexpr double kReconnectAfter = 1;
constexpr int kArrivingPerLoop = 8;

double Now() { return std::chrono::duration<double>(SteadyClock::now().time_since_epoch()).count(); }

template <class M>
std::string Frame(const M& message) {
  return voice::mumble::EncodeFrame(static_cast<uint16_t>(voice::mumble::KindOf<M>::value),
                                    message.SerializeAsString());
}

}  // namespace

// Each loop holds a shared_ptr to this and its clients hold plain references, so it outlives them.
// The fleet's constructor fills in the address, name and TLS context before any loop starts, which
// lets the threads read them without a lock.
struct VoiceFleet::Shared {
  std::unique_ptr<voice::TlsContext> tls;
  sockaddr_storage address{};
  socklen_t address_len = 0;
  std::string expected_name;
  std::atomic<int> clients{0}, signed_in{0}, in_channel{0}, losses{0}, rejections{0};
  std::mutex problems_mutex;
  std::vector<std::string> problems;
  void Problem(const std::string& why) {
    std::lock_guard<std::mutex> lock(problems_mutex);
    if (problems.size() < 5) problems.push_back(why);
  }
};

namespace {

// One player's control connection; lives on one loop thread.
class Client {
 public:
  // Connects on Open.
  Client(VoiceFleet::Shared& shared, std::string name, std::string token)
      : shared_(shared), name_(std::move(name)), token_(std::move(token)) {}

  // May come before sign-in: the name is stored, TryJoin returns at once, and the server's sync
  // calls it again.
  void Enter(const std::string& channel) {
    channel_ = channel;
    create_sent_ = false;
    TryJoin();
  }
  ~Client() {
    SetInChannel(false);
    SetSynced(false);
  }

  // poll skips a negative descriptor, so a client with no connection keeps its slot and the
  // indices of fds and polled stay matched.
  pollfd Entry() const { return conn_ ? conn_->PollEntry() : pollfd{-1, 0, 0}; }
  // The connection moves its handshake's bytes only when stepped: until it is open it is stepped
  // after every wait (as the frame loop does), afterwards when its socket is ready.
  bool WantsStep(short revents) const {
    return conn_ && (revents || conn_->state() != voice::TlsConnection::State::kOpen);
  }

  void Step(short revents) {
    if (!conn_) return;
    std::string in;
    bool alive = conn_->Step(revents, in);
    // Frames that came with the last bytes are handled before the loss below, so a refusal sent
    // just before the close is still counted.
    decoder_.Feed(in);
    while (auto frame = decoder_.Next()) Dispatch(*frame);
    if (decoder_.failed()) alive = false;
    if (!alive && conn_) Lost(conn_->error().empty() ? "closed by the server" : conn_->error());
  }

  // Connected and not signed in yet.
  bool Arriving() const { return conn_ && !synced_; }

  void Timers(double now) {
    if (!conn_) {
      // reconnect_at_ is -1 until a first loss, which leaves the first Open to the loop's arrival
      // limit.
      if (reconnect_at_ > 0 && now >= reconnect_at_) Open();
      return;
    }
    if (synced_ && now >= next_ping_) {
      mafia::mumble::Ping ping;
      ping.set_timestamp(static_cast<uint64_t>(now * 1000));
      conn_->Send(Frame(ping));
      next_ping_ = now + kPingInterval;
    }
    if (synced_ && !in_channel_ && request_at_ > 0 && now - request_at_ > kResendAfter) {
      // Clearing the flag lets TryJoin send the creation again if the channel is still unknown;
      // otherwise it would return without sending.
      create_sent_ = false;
      TryJoin();
    }
  }

  void Open() {
    conn_ = std::make_unique<voice::TlsConnection>(*shared_.tls, shared_.address, shared_.address_len,
                                                   shared_.expected_name);
    // Half a frame in the decoder, the channel ids and the session number belong to the previous
    // connection and are dropped. channel_ stays, so after a reconnect the sync leads back to the
    // room.
    decoder_.Reset();
    channels_.clear();
    session_ = 0;
    create_sent_ = false;
    request_at_ = -1;
    next_ping_ = Now() + kPingInterval;
    mafia::mumble::Version version;
    version.set_version(voice::mumble::kProtocolVersion);
    version.set_release("mafia");
    conn_->Send(Frame(version));
    mafia::mumble::Authenticate auth;
    auth.set_username(name_);
    auth.add_tokens(token_);
    auth.set_opus(true);
    conn_->Send(Frame(auth));
  }

 private:

  void Lost(const std::string& why) {
    ++shared_.losses;
    shared_.Problem(name_ + ": " + why);
    SetInChannel(false);
    SetSynced(false);
    conn_.reset();
    reconnect_at_ = Now() + kReconnectAfter;
  }

  // The shared total moves only on a change, so repeated calls, such as Lost followed by the
  // destructor, take a client off once.
  void SetSynced(bool on) {
    if (on != synced_) shared_.signed_in += on ? 1 : -1;
    synced_ = on;
  }
  void SetInChannel(bool on) {
    if (on != in_channel_) shared_.in_channel += on ? 1 : -1;
    in_channel_ = on;
  }

  void Dispatch(const voice::mumble::Frame& frame) {
    using voice::mumble::MessageKind;
    switch (static_cast<MessageKind>(frame.kind)) {
      case MessageKind::kServerSync: {
        mafia::mumble::ServerSync m;
        if (!m.ParseFromString(frame.payload)) return;
        session_ = m.session();
        SetSynced(true);
        TryJoin();
        break;
      }
      case MessageKind::kChannelState: {
        mafia::mumble::ChannelState m;
        if (!m.ParseFromString(frame.payload) || !m.has_channel_id()) return;
        // A state message may carry only some fields, so absent ones keep their earlier values.
        auto& c = channels_[m.channel_id()];
        if (m.has_name()) c.first = m.name();
        if (m.has_parent()) c.second = m.parent();
        if (synced_ && !in_channel_ && !channel_.empty() && c.first == channel_ && c.second == 0) TryJoin();
        break;
      }
      case MessageKind::kChannelRemove: {
        mafia::mumble::ChannelRemove m;
        if (m.ParseFromString(frame.payload)) channels_.erase(m.channel_id());
        break;
      }
      case MessageKind::kUserState: {
        mafia::mumble::UserState m;
        // session_ is known from the sync on; states of other users, and those without a channel,
        // are ignored.
        if (!m.ParseFromString(frame.payload) || !synced_ || m.session() != session_ || !m.has_channel_id()) return;
        auto target = Find();
        SetInChannel(target && *target == m.channel_id());
        if (in_channel_) request_at_ = -1;
        break;
      }
      case MessageKind::kReject: {
        mafia::mumble::Reject m;
        m.ParseFromString(frame.payload);
        ++shared_.rejections;
        shared_.Problem(name_ + " refused: " + m.reason());
        break;
      }
      // Restarts the two-second wait, so the request is repeated by the timer only if no matching
      // channel state brings TryJoin in sooner.
      case MessageKind::kPermissionDenied: {
        // Usually a creation that lost the race to a table-mate: the channel's state follows.
        request_at_ = Now();
        break;
      }
      default:
        break;
    }
  }

  std::optional<uint32_t> Find() const {
    // Top-level channels have parent 0, and so does the root's own entry by default; the id test
    // keeps the root out.
    for (const auto& [id, c] : channels_)
      if (c.first == channel_ && c.second == 0 && id != 0) return id;
    return std::nullopt;
  }

  // As the real client: move into the room's channel when it exists, else create it (temporary: the
  // server moves its creator in and removes it when the last player leaves).
  void TryJoin() {
    // Enter, the sync, channel states and the timer all lead here, so these tests turn away a call
    // before sign-in, without a room, or once inside.
    if (!synced_ || in_channel_ || channel_.empty()) return;
    if (auto id = Find()) {
      mafia::mumble::UserState move;
      move.set_session(session_);
      move.set_channel_id(*id);
      conn_->Send(Frame(move));
    } else if (!create_sent_) {
      mafia::mumble::ChannelState create;
      create.set_parent(0);
      create.set_name(channel_);
      create.set_temporary(true);
      conn_->Send(Frame(create));
      create_sent_ = true;
    } else {
      // request_at_ keeps the creation's time, so further channel messages don't put off the
      // resend.
      return;
    }
    request_at_ = Now();
  }

  VoiceFleet::Shared& shared_;
  std::string name_, token_, channel_;
  std::unique_ptr<voice::TlsConnection> conn_;
  voice::mumble::FrameDecoder decoder_;
  std::map<uint32_t, std::pair<std::string, uint32_t>> channels_;  // id -> name, parent
  uint32_t session_ = 0;
  bool synced_ = false;
  bool in_channel_ = false;
  bool create_sent_ = false;
  double request_at_ = -1;
  double next_ping_ = 0;
  double reconnect_at_ = -1;
};

}  // namespace

struct VoiceFleet::Loop {
  explicit Loop(std::shared_ptr<Shared> shared)
      : shared(std::move(shared)), wake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), thread([this] { Run(); }) {}
  ~Loop() {
    // The order matters: stop is set before the wake so the loop sees it on waking, and the
    // descriptor is closed after the join because the thread polls it until then.
    stop = true;
    Wake();
    thread.join();
    close(wake);
  }
  void Wake() {
    uint64_t one = 1;
    if (write(wake, &one, sizeof one) < 0) {
    }
  }
  using Task = std::function<void(std::map<int, std::unique_ptr<Client>>&)>;
  void Post(Task task) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      tasks.push_back(std::move(task));
    }
    Wake();
  }
  void Run() {
    std::map<int, std::unique_ptr<Client>> clients;
    std::vector<Client*> polled;
    std::vector<pollfd> fds;
    double next_timers = 0;
    while (!stop) {
      std::vector<Task> now_tasks;
      {
        // Tasks are taken out under the lock and run outside it, so Post isn't held up while they
        // run.
        std::lock_guard<std::mutex> lock(mutex);
        now_tasks.swap(tasks);
      }
      for (auto& task : now_tasks) task(clients);
      // Players arrive a few at a time per loop, not a thousand in one instant (which would overflow
      // the server's listen queue and measure the kernel's SYN retries).
      int arriving = 0;
      for (auto& [id, c] : clients) arriving += c->Arriving() ? 1 : 0;
      // With 5 clients still signing in, 3 more are opened and the rest wait for a later pass. A
      // reconnect through Timers isn't held back here but does count as arriving.
      while (arriving < kArrivingPerLoop && !waiting.empty()) {
        clients[waiting.front()]->Open();
        waiting.pop_front();
        ++arriving;
      }
      fds.assign(1, pollfd{wake, POLLIN, 0});
      polled.assign(1, nullptr);
      bool handshaking = false;
      for (auto& [id, c] : clients) {
        fds.push_back(c->Entry());
        polled.push_back(c.get());
        handshaking = handshaking || c->WantsStep(0);
      }
      // A handshake needs stepping even without socket events, hence the 5 ms wait; otherwise 50
      // ms matches the timers' pace.
      poll(fds.data(), fds.size(), handshaking ? 5 : 50);
      if (fds[0].revents) {
        uint64_t n;
        if (read(wake, &n, sizeof n) < 0) {
        }
      }
      for (size_t i = 1; i < fds.size(); ++i)
        if (polled[i]->WantsStep(fds[i].revents)) polled[i]->Step(fds[i].revents);
      double now = Now();
      if (now >= next_timers) {
        for (auto& [id, c] : clients) c->Timers(now);
        next_timers = now + 0.05;
      }
    }
  }

  std::shared_ptr<Shared> shared;
  int wake;
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::vector<Task> tasks;
  std::deque<int> waiting;  // clients not connected yet, touched by the loop thread only
  // Declared last, so the mutex, queue and stop flag exist before Run starts using them.
  std::thread thread;
};

VoiceFleet::VoiceFleet(const voice::Settings& settings, int threads)
    : settings_(settings), shared_(std::make_shared<Shared>()) {
  shared_->tls = std::make_unique<voice::TlsContext>(settings.trusted_cert_file);
  auto* in = reinterpret_cast<sockaddr_in*>(&shared_->address);
  in->sin_family = AF_INET;
  in->sin_port = htons(static_cast<uint16_t>(settings.port));
  inet_pton(AF_INET, settings.host.c_str(), &in->sin_addr);
  shared_->address_len = sizeof(sockaddr_in);
  shared_->expected_name = settings.domain.empty() ? settings.host : settings.domain;
  for (int t = 0; t < threads; ++t) loops_.push_back(std::make_unique<Loop>(shared_));
}

VoiceFleet::~VoiceFleet() { loops_.clear(); }

int VoiceFleet::Add(const std::string& name, const std::string& token) {
  ++shared_->clients;
  int id = next_++;
  Shared* shared = shared_.get();
  Loop* loop = loops_[id % loops_.size()].get();
  // The client is stored before its number joins waiting, because the loop opens clients[id]
  // without checking that it exists.
  loop->Post([loop, shared, id, name, token](std::map<int, std::unique_ptr<Client>>& clients) {
    clients[id] = std::make_unique<Client>(*shared, name, token);
    loop->waiting.push_back(id);
  });
  return id;
}

void VoiceFleet::Enter(int client, const std::string& channel) {
  // The same modulo as in Add: with 4 loops, client 6 goes to loop 2 both times, and the queue's
  // order puts this task after the one that created the client.
  loops_[client % loops_.size()]->Post([client, channel](std::map<int, std::unique_ptr<Client>>& clients) {
    auto it = clients.find(client);
    if (it != clients.end()) it->second->Enter(channel);
  });
}

VoiceFleet::Counts VoiceFleet::counts() const {
  return {shared_->clients, shared_->signed_in, shared_->in_channel, shared_->losses, shared_->rejections};
}

std::vector<std::string> VoiceFleet::problems() const {
  std::lock_guard<std::mutex> lock(shared_->problems_mutex);
  return shared_->problems;
}

}  // namespace loadbench
