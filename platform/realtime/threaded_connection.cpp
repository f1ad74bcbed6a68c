/*
 * Runs one broker connection on a network thread and lets other threads make blocking calls on it.
 * NetworkLoop polls the socket; libmosquitto's callbacks run inside its reads and record logins,
 * answers and messages under mutex_. A caller sends its packet itself, then sleeps on changed_
 * until its message id appears in answers_. Messages wait in arrived_ until RunHandlers delivers
 * them after the read. io_mutex_ serialises use of the mosquitto handle; mutex_ may be taken while
 * it is held, but not the other way round, or the two sides could deadlock.
 */
#include "platform/realtime/threaded_connection.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/realtime/mosquitto_library.h"

namespace realtime::detail {

namespace {
constexpr int kKeepaliveSeconds = 10;
// Reconnection after a drop: 1 s, then 4 s, then every 5 s (libmosquitto's own loop did the same).
constexpr int kReconnectDelaySeconds = 1;
constexpr int kReconnectDelayMaxSeconds = 5;
// Bounds one round of reading, so that under a flood of packets the loop still gets to its writes,
// keepalive and handlers; the next poll picks up the rest.
constexpr int kMaxReadsPerWake = 64;

// A broker drops the older connection when a second one logs in with the same client id. The pid
// separates processes and the counter separates connections within one: prefix "mafia-server" in
// process 4321 gives "mafia-server-4321-1", then "mafia-server-4321-2".
std::string UniqueClientId(const std::string& prefix) {
  static std::atomic<unsigned> counter{0};
  return prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}
}  // namespace

// Only prepares the handle; nothing is sent before Connect. If mosquitto_new fails, mosq_ stays
// null, which Connect, Publish, PublishMany and Subscribe report as failure.
ThreadedConnection::ThreadedConnection(BrokerEndpoint endpoint, std::string client_id_prefix)
    : endpoint_(std::move(endpoint)), mosq_(nullptr, mosquitto_destroy) {
  EnsureMosquittoLibrary();
  // The clean session (true) means the broker keeps no subscriptions between connections, which is
  // why OnConnect sends them again. The this pointer comes back as obj in the callbacks, so the
  // object must stay at its address.
  mosq_.reset(mosquitto_new(UniqueClientId(client_id_prefix).c_str(), true, this));
  if (!mosq_) return;
  // Version 5 acknowledgements of a publish carry a reason code, without which a refused publish
  // could not be told from an accepted one.
  mosquitto_int_option(mosq_.get(), MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  mosquitto_int_option(mosq_.get(), MOSQ_OPT_TCP_NODELAY, 1);
  mosquitto_username_pw_set(mosq_.get(), endpoint_.username.c_str(), endpoint_.password.c_str());
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  mosquitto_connect_v5_callback_set(mosq_.get(), &ThreadedConnection::OnConnect);
  mosquitto_disconnect_v5_callback_set(mosq_.get(), &ThreadedConnection::OnDisconnect);
  mosquitto_publish_v5_callback_set(mosq_.get(), &ThreadedConnection::OnPublish);
  mosquitto_subscribe_v5_callback_set(mosq_.get(), &ThreadedConnection::OnSubscribe);
  mosquitto_message_v5_callback_set(mosq_.get(), &ThreadedConnection::OnMessage);
}

// Must not run on the network thread, which would then join itself. connect_mutex_ keeps a
// concurrent Connect from starting a thread meanwhile, and wake_fd_ is closed only after the join
// because the loop polls it.
ThreadedConnection::~ThreadedConnection() {
  if (mosq_) {
    std::lock_guard connecting(connect_mutex_);
    {
      std::lock_guard io(io_mutex_);
      mosquitto_disconnect(mosq_.get());
    }
    StopNetworkThread();
  }
  if (wake_fd_ >= 0) close(wake_fd_);
}

// The thread may be sleeping in either of two places, so both are woken: the notify ends the
// back-off wait and the eventfd write ends the poll. The flag is set first, so the loop finds it
// when it returns to its top.
void ThreadedConnection::StopNetworkThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  uint64_t one = 1;
  [[maybe_unused]] auto w = write(wake_fd_, &one, sizeof one);
  if (network_.joinable()) network_.join();
  std::lock_guard lock(mutex_);
  stopping_ = false;
  loop_running_ = false;
}

// Call with io_mutex_ held. The loop chose its poll flags before this data was queued and may be
// sleeping without POLLOUT; the wake makes it look again instead of leaving the remainder until
// the poll times out, up to a second later.
void ThreadedConnection::WakeIfWriting() {
  if (!mosquitto_want_write(mosq_.get())) return;
  uint64_t one = 1;
  [[maybe_unused]] auto w = write(wake_fd_, &one, sizeof one);
}

// Each round checks for a stop, reconnects if the socket is gone, or else polls, reads, writes,
// does keepalive work and finally runs the handlers with no lock held.
void ThreadedConnection::NetworkLoop() {
  // Stored before any callback or handler can run, since OnNetworkThread relies on it to avoid
  // waits that would block this thread on itself.
  network_thread_ = std::this_thread::get_id();
  mosquitto* m = mosq_.get();
  int reconnects = 0;
  int seen_connacks = -1;
  auto next_misc = std::chrono::steady_clock::now();
  for (;;) {
    int fd;
    bool want_write;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      // A good login restarts the back-off.
      if (connected_ && connack_count_ != seen_connacks) {
        // Remembering the count resets the back-off once per login, not on each round while
        // connected.
        seen_connacks = connack_count_;
        reconnects = 0;
      }
    }
    {
      std::lock_guard io(io_mutex_);
      fd = mosquitto_socket(m);
      want_write = mosquitto_want_write(m);
    }
    if (fd < 0) {
      // Down. A refused login ends the thread until Connect is called again; otherwise try again.
      int delay = std::min(kReconnectDelayMaxSeconds, kReconnectDelaySeconds * (reconnects + 1) * (reconnects + 1));
      ++reconnects;
      std::unique_lock lock(mutex_);
      // Clearing loop_running_ under mutex_ tells the next Connect that this thread is finished
      // and that a new one has to be started.
      if (refused_) {
        loop_running_ = false;
        return;
      }
      // True means a stop or a refusal came during the wait, and the next round deals with it;
      // false means the delay has passed and it is time to reconnect.
      if (changed_.wait_for(lock, std::chrono::seconds(delay), [&] { return stopping_ || refused_; })) continue;
      // Released before io_mutex_ is taken: callbacks lock mutex_ while io_mutex_ is held, so
      // keeping it here would reverse the order.
      lock.unlock();
      std::lock_guard io(io_mutex_);
      mosquitto_reconnect_async(m);
      continue;
    }
    pollfd fds[2] = {{fd, static_cast<short>(POLLIN | (want_write ? POLLOUT : 0)), 0}, {wake_fd_, POLLIN, 0}};
    int ready = poll(fds, 2, 1000);
    if (fds[1].revents & POLLIN) {
      uint64_t count;
      // One read resets the eventfd counter however many wakes were written, so they collapse into
      // a single round.
      [[maybe_unused]] auto r = read(wake_fd_, &count, sizeof count);
    }
    // io_mutex_ is held only around each call: a publishing thread that wakes on an acknowledgement
    // must find it free, not sleep on it while this thread finishes its round.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      // One packet per read: keep reading while the socket has more.
      for (int i = 0; i < kMaxReadsPerWake; ++i) {
        int rc;
        {
          std::lock_guard io(io_mutex_);
          rc = mosquitto_loop_read(m, 1);
          fd = mosquitto_socket(m);
        }
        changed_.notify_all();  // the acknowledgements that read brought
        if (rc != MOSQ_ERR_SUCCESS || fd < 0) break;
        pollfd more{fd, POLLIN, 0};
        if (poll(&more, 1, 0) <= 0) break;
      }
    }
    {
      std::lock_guard io(io_mutex_);
      // Asked afresh instead of using want_write from before the poll, because the reads may have
      // closed the socket or queued new packets, such as the subscriptions sent by OnConnect.
      if (mosquitto_socket(m) >= 0 && mosquitto_want_write(m)) mosquitto_loop_write(m, 1);
    }
    auto now = std::chrono::steady_clock::now();
    if (ready == 0 || now >= next_misc) {
      // Keepalive pings and their time-outs; twice a second is plenty for a 10 s keepalive.
      next_misc = now + std::chrono::milliseconds(500);
      std::lock_guard io(io_mutex_);
      if (mosquitto_socket(m) >= 0) mosquitto_loop_misc(m);
    }
    RunHandlers();
  }
}

// Takes the whole queue at once, then copies the matching handlers so that mutex_ is free while
// they run; a handler can therefore call Publish or Subscribe, which lock it. Every matching entry
// is called, in the order of subscription. Nothing is read from the socket until the handlers
// return.
void ThreadedConnection::RunHandlers() {
  std::vector<std::pair<std::string, std::string>> arrived;
  {
    std::lock_guard lock(mutex_);
    arrived.swap(arrived_);
  }
  for (auto& [topic, payload] : arrived) {
    std::vector<MessageHandler> targets;
    {
      std::lock_guard lock(mutex_);
      for (auto& [filter, handler] : subscriptions_) {
        bool match = false;
        mosquitto_topic_matches_sub(filter.c_str(), topic.c_str(), &match);
        if (match) targets.push_back(handler);
      }
    }
    for (auto& handler : targets) handler(topic, payload);
  }
}

bool ThreadedConnection::OnNetworkThread() const {
  return std::this_thread::get_id() == network_thread_.load();
}

bool ThreadedConnection::connected() const {
  std::lock_guard lock(mutex_);
  return connected_;
}

// Returns at once when already connected. If the thread is alive and between retries, it only
// waits for that thread's next attempt; a new thread is started the first time and after a refused
// login.
bool ThreadedConnection::Connect(std::string* error, double timeout_seconds) {
  if (!mosq_) {
    SetError(error, "could not create an MQTT client");
    return false;
  }
  // Lets one caller at a time join or replace network_.
  std::lock_guard connecting(connect_mutex_);
  bool start = false, join = false;
  int seen;
  {
    std::lock_guard lock(mutex_);
    if (connected_) return true;
    // Taken before an attempt starts, so that a CONNACK arriving from here on can be recognised by
    // the changed count.
    seen = connack_count_;
    // After a refusal the network thread has ended; join it before starting over.
    join = loop_running_ && refused_;
    start = !loop_running_ || join;
  }
  if (start) {
    // After a refused login the thread has ended (or is ending) by itself.
    if (network_.joinable()) network_.join();
    // Without the eventfd a sleeping loop could not be woken to stop or to write, so no thread is
    // started.
    if (wake_fd_ < 0) {
      SetError(error, "could not start the MQTT network thread");
      return false;
    }
    {
      std::lock_guard lock(mutex_);
      // Has to be cleared before the new thread runs, or the loop would take the old refusal for a
      // fresh one and end.
      refused_ = false;
      loop_running_ = true;
    }
    {
      // A failed first attempt is retried by the network thread like any later drop.
      std::lock_guard io(io_mutex_);
      mosquitto_connect_async(mosq_.get(), endpoint_.host.c_str(), endpoint_.port, kKeepaliveSeconds);
    }
    network_ = std::thread([this] { NetworkLoop(); });
  }
  std::unique_lock lock(mutex_);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  // The count also ends the wait for a failed CONNACK that is not a login refusal: this call then
  // reports failure while the thread goes on retrying.
  changed_.wait_until(lock, deadline, [&] { return connected_ || refused_ || connack_count_ != seen; });
  if (connected_) return true;
  if (refused_ || connack_count_ != seen)
    SetError(error, std::string("broker refused the login: ") + ReasonText(last_connack_));
  else
    SetError(error, "no answer from the broker at " + endpoint_.host + ":" + std::to_string(endpoint_.port));
  return false;
}

// Call with `lock` holding mutex_; the wait releases it so that callbacks can store the answer.
// Only the answer or the deadline ends the wait, not a dropped connection. On a time-out the id is
// abandoned: message ids are 16 bits and come round again, so a stale answer could be taken for
// that of a later message.
bool ThreadedConnection::AwaitAnswer(std::unique_lock<std::mutex>& lock, int mid, double timeout_seconds,
                                     int* reason) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  bool done = changed_.wait_until(lock, deadline, [&] { return answers_.count(mid) > 0; });
  if (!done) {
    Abandon(mid);
    return false;
  }
  *reason = answers_[mid];
  answers_.erase(mid);
  return true;
}

void ThreadedConnection::Abandon(int mid) {
  // The answer may already be in (it can beat the caller back); otherwise drop it when it comes.
  if (!answers_.erase(mid)) abandoned_.insert(mid);
}

// Call with mutex_ held. Publishes and subscriptions draw their ids from one sequence, so both
// kinds of answer share answers_ and abandoned_.
void ThreadedConnection::AnswerArrived(int mid, int reason) {
  // Inside a read: the network thread tells the waiters once the read is over.
  if (abandoned_.erase(mid)) return;
  answers_[mid] = reason;
}

// Call with mutex_ held. Codes from 0x80 up are failures in MQTT 5: 0x87 (not authorised) removes
// every entry with that filter text, so it is not sent again at the next login, while a granted
// QoS such as 0x01 only ends the pending state.
void ThreadedConnection::DropRefusedLocked(int mid, int reason) {
  auto filter = subscribing_.find(mid);
  if (filter == subscribing_.end()) return;
  if (reason >= 0x80) {
    auto& subs = subscriptions_;
    subs.erase(std::remove_if(subs.begin(), subs.end(), [&](auto& s) { return s.first == filter->second; }),
               subs.end());
  }
  subscribing_.erase(filter);
}

bool ThreadedConnection::Publish(const std::string& topic, const std::string& payload, bool retain,
                                 std::string* error, double timeout_seconds) {
  if (!mosq_) {
    SetError(error, "no MQTT client");
    return false;
  }
  if (!connected()) {
    SetError(error, "not connected to the broker");
    return false;
  }
  int mid = 0;
  int rc;
  {
    // Written from this thread; what the socket does not take at once, the network thread finishes.
    std::lock_guard io(io_mutex_);
    rc = mosquitto_publish_v5(mosq_.get(), &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                              retain, nullptr);
    WakeIfWriting();
  }
  if (rc != MOSQ_ERR_SUCCESS) {
    SetError(error, std::string("publish failed: ") + ErrorText(rc));
    return false;
  }
  // The acknowledgement may have come in since io_mutex_ was released; it is then already in
  // answers_ and the wait ends immediately.
  std::unique_lock lock(mutex_);
  if (OnNetworkThread()) {  // the acknowledgement can only arrive once this callback returns
    Abandon(mid);
    return true;
  }
  int reason = 0;
  if (!AwaitAnswer(lock, mid, timeout_seconds, &reason)) {
    SetError(error, "no acknowledgement from the broker");
    return false;
  }
  // Lower codes count as success, including 0x10, which says that the broker took the message but
  // nobody is subscribed to it.
  if (reason >= 0x80) {
    SetError(error, std::string("broker refused the publish: ") + ReasonText(reason));
    return false;
  }
  return true;
}

std::vector<bool> ThreadedConnection::PublishMany(const std::vector<std::pair<std::string, std::string>>& messages,
                                                  double timeout_seconds) {
  std::vector<bool> taken(messages.size(), false);
  if (!mosq_ || messages.empty() || !connected()) return taken;
  std::vector<int> mids;
  mids.reserve(messages.size());
  {
    std::lock_guard io(io_mutex_);
    for (const auto& [topic, payload] : messages) {
      int mid = 0;
      // Stopping at the first failure keeps mids aligned with the start of messages: if the third
      // of five fails, mids holds two ids and the last three results stay false.
      if (mosquitto_publish_v5(mosq_.get(), &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                               1, false, nullptr) != MOSQ_ERR_SUCCESS)
        break;
      mids.push_back(mid);
    }
    WakeIfWriting();
  }
  std::unique_lock lock(mutex_);
  if (OnNetworkThread()) {
    for (size_t i = 0; i < mids.size(); ++i) {
      Abandon(mids[i]);
      // Here true means only that the message was queued, as the acknowledgement cannot be read
      // until this thread leaves the handler.
      taken[i] = true;
    }
    return taken;
  }
  // One deadline covers the whole batch, so ten messages wait 5 s in total with a 5 s limit, not 5
  // s each.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  bool waiting = true;
  for (size_t i = 0; i < mids.size(); ++i) {
    int mid = mids[i];
    if (waiting) waiting = changed_.wait_until(lock, deadline, [&] { return answers_.count(mid) > 0; });
    if (!waiting) {
      Abandon(mid);
      continue;
    }
    taken[i] = answers_[mid] < 0x80;
    answers_.erase(mid);
  }
  return taken;
}

bool ThreadedConnection::Subscribe(const std::string& filter, MessageHandler handler, bool wait,
                                   std::string* error, double timeout_seconds) {
  if (!mosq_) {
    SetError(error, "no MQTT client");
    return false;
  }
  {
    // Adding the entry and testing connected_ under one lock leaves no gap: either OnConnect will
    // find the filter in the list or this call sends it.
    std::lock_guard lock(mutex_);
    subscriptions_.emplace_back(filter, std::move(handler));
    if (!connected_) {
      if (wait) SetError(error, "not connected");
      return !wait;  // subscribed on connection
    }
  }
  int mid = 0;
  int rc;
  {
    std::lock_guard io(io_mutex_);
    rc = mosquitto_subscribe_v5(mosq_.get(), &mid, filter.c_str(), 1, 0, nullptr);
    WakeIfWriting();
  }
  if (rc != MOSQ_ERR_SUCCESS) {
    SetError(error, "subscribe failed");
    return false;
  }
  std::unique_lock lock(mutex_);
  // The network thread may have handled the answer before this lock was taken. If not, the entry
  // in subscribing_ lets OnSubscribe find the filter by its id later.
  auto early = answers_.find(mid);
  if (early == answers_.end()) {
    subscribing_[mid] = filter;
  } else if (early->second >= 0x80) {
    // OnSubscribe found no entry for this id, so the refusal removed nothing then; adding the
    // entry now lets DropRefusedLocked do it. The answer itself stays in answers_ for the code
    // below.
    subscribing_[mid] = filter;
    DropRefusedLocked(mid, early->second);
  }
  if (!wait || OnNetworkThread()) {
    // True then means that the request was sent; a refusal arriving later removes the handler
    // without telling the caller.
    Abandon(mid);
    return true;
  }
  int reason = 0;
  if (!AwaitAnswer(lock, mid, timeout_seconds, &reason)) {
    SetError(error, "no acknowledgement from the broker");
    return false;
  }
  if (reason >= 0x80) {
    SetError(error, std::string("broker refused the subscription: ") + ReasonText(reason));
    return false;
  }
  return true;
}

// Runs inside mosquitto_loop_read with io_mutex_ already held by this thread, so it calls
// libmosquitto without locking it again, which would deadlock.
void ThreadedConnection::OnConnect(mosquitto* m, void* obj, int rc, int, const mosquitto_property*) {
  auto* self = static_cast<ThreadedConnection*>(obj);
  std::vector<std::string> filters;
  {
    std::lock_guard lock(self->mutex_);
    self->last_connack_ = rc;
    ++self->connack_count_;
    if (rc == 0) {
      self->connected_ = true;
      // Ids still pending from the previous connection will get no answer on this one, and a
      // reused id must not lead to an old filter.
      self->subscribing_.clear();
      for (auto& [filter, handler] : self->subscriptions_) filters.push_back(filter);
    } else if (IsLoginRefusal(rc)) {
      self->refused_ = true;
    }
    self->changed_.notify_all();
  }
  if (rc != 0) {
    // Retrying a refused login only fills the broker's log; stop until asked again.
    if (IsLoginRefusal(rc)) mosquitto_disconnect(m);
    return;
  }
  // On the network thread, inside its read: no answer can be handled before this callback returns.
  for (auto& filter : filters) {
    int mid = 0;
    if (mosquitto_subscribe_v5(m, &mid, filter.c_str(), 1, 0, nullptr) != MOSQ_ERR_SUCCESS) continue;
    std::lock_guard lock(self->mutex_);
    self->subscribing_[mid] = filter;
    // Nobody waits for these answers, so they are discarded on arrival, while the entry in
    // subscribing_ still lets a refusal remove its filter.
    self->abandoned_.insert(mid);
  }
}

// From here on Publish fails at once instead of waiting out its time limit, and the loop, finding
// no socket, goes into its back-off.
void ThreadedConnection::OnDisconnect(mosquitto*, void* obj, int, const mosquitto_property*) {
  auto* self = static_cast<ThreadedConnection*>(obj);
  std::lock_guard lock(self->mutex_);
  self->connected_ = false;
  self->changed_.notify_all();
}

void ThreadedConnection::OnPublish(mosquitto*, void* obj, int mid, int reason, const mosquitto_property*) {
  auto* self = static_cast<ThreadedConnection*>(obj);
  std::lock_guard lock(self->mutex_);
  self->AnswerArrived(mid, reason);
}

void ThreadedConnection::OnSubscribe(mosquitto*, void* obj, int mid, int count, const int* granted,
                                     const mosquitto_property*) {
  auto* self = static_cast<ThreadedConnection*>(obj);
  // Each request carries a single filter, so the first code is the whole answer; an empty list is
  // treated as a failure.
  int reason = count > 0 ? granted[0] : MQTT_RC_UNSPECIFIED;
  std::lock_guard lock(self->mutex_);
  // Both steps share one lock, so a caller that sees the refusal finds its handler already
  // removed.
  self->DropRefusedLocked(mid, reason);
  self->AnswerArrived(mid, reason);
}

void ThreadedConnection::OnMessage(mosquitto*, void* obj, const mosquitto_message* message,
                                   const mosquitto_property*) {
  auto* self = static_cast<ThreadedConnection*>(obj);
  // Handled once the read is over and io_mutex_ is free, so a handler may publish, and a handler that
  // waits on a lock a publishing thread holds stalls nothing but itself.
  std::lock_guard lock(self->mutex_);
  // Topic and payload are copied because libmosquitto frees the message after the callback; the
  // explicit length keeps any zero bytes in the payload.
  self->arrived_.emplace_back(message->topic,
                              std::string(static_cast<const char*>(message->payload), message->payloadlen));
}

}  // namespace realtime::detail
