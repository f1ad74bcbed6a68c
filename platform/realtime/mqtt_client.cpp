/*
 * Keeps one MQTT v5 connection running on the engine's loop and routes what arrives to channel,
 * push and state handlers. collect offers the socket and the longest wait; step then reads, turns
 * recorded library callbacks into state changes and deliveries, runs the timers and flushes
 * deferred callbacks, in that order. filters_ remembers wanted subscriptions across drops and is
 * replayed on a new connection before Connected is reported. Completions and state listeners go
 * through Defer, while message handlers run during event handling. User code may destroy the
 * client, so loops that call it watch a copy of alive_.
 */
#include "platform/realtime/mqtt_client.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "platform/realtime/message_check.h"
#include "platform/realtime/mosquitto_library.h"
#include "platform/realtime/mqtt_channel.h"
#include "platform/realtime/topics.h"

namespace realtime {

namespace {
constexpr const char* kPushChannel = "Push";
constexpr const char* kPushTopic = "push";
// Seconds of real time to wait for the goodbye before Closed is reported anyway.
constexpr double kClosingTimeout = 2.0;
// Bounds the packets read in one step so that a steady flood cannot hold the frame; the rest stays
// in the socket for the next step.
constexpr int kMaxReadsPerStep = 512;

// Digits only, so an id cannot carry the topic characters '/', '+' or '#' into the filters built
// from it. An empty text, a sign or a space is refused; leading zeros pass.
bool IsDecimal(const std::string& s) {
  if (s.empty() || s.size() > 20) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The broker identifies a connection by its client identifier and drops the older of two equal
// ones. The push client and the room client of one account must not take each other over, so each
// connection gets its own suffix; topics and ACLs use the account id alone.
std::string ConnectionIdentifier(const std::string& client_id) {
  static std::mt19937_64 rng{std::random_device{}()};
  static const char* hex = "0123456789abcdef";
  std::string suffix;
  // Twelve hex digits give 48 random bits: account 42 might connect as 42-0f3a9c51b7de.
  for (int i = 0; i < 12; ++i) suffix += hex[rng() % 16];
  return client_id + "-" + suffix;
}

Result Failure(std::string text) { return Result{false, std::move(text)}; }

// Waits on the network itself (a connect that hangs, a goodbye not sent) are real time whatever the
// engine's clock: a virtual clock racing ahead must not cut short a connect that is on its way.
double RealNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

const char* StateName(ConnectionState state) {
  switch (state) {
    case ConnectionState::Initialized:
      return "Initialized";
    case ConnectionState::Connecting:
      return "Connecting";
    case ConnectionState::Connected:
      return "Connected";
    case ConnectionState::Disconnected:
      return "Disconnected";
    case ConnectionState::Suspended:
      return "Suspended";
    case ConnectionState::Closing:
      return "Closing";
    case ConnectionState::Closed:
      return "Closed";
    case ConnectionState::Failed:
      return "Failed";
  }
  // Reached only when a number outside the enumerators was cast to the enum.
  return "Failed";
}

std::unique_ptr<Client> CreateClient(engine::Engine& engine, ClientOptions options) {
  return std::make_unique<MqttClient>(engine, std::move(options));
}

MqttClient::MqttClient(engine::Engine& engine, ClientOptions options)
    : engine_(engine), options_(std::move(options)), mosq_(nullptr, mosquitto_destroy) {
  auto key = ParseApiKey(options_.key);
  if (!key) throw Error("realtime key is not of the form app-id.key-id:secret");
  key_ = *key;
  if (!IsDecimal(options_.client_id)) throw Error("realtime client id must be a decimal account id");
  if (options_.automatic_network_state_monitoring)
    throw Error("automatic network state monitoring is not available");
  if (options_.keepalive_seconds < 5) options_.keepalive_seconds = 5;  // libmosquitto's minimum
  detail::EnsureMosquittoLibrary();
  // The pointer passed here comes back as obj in the static callbacks. The true asks for a clean
  // session, so the broker keeps no subscriptions between connections and filters_ has to be
  // replayed.
  mosq_.reset(mosquitto_new(ConnectionIdentifier(options_.client_id).c_str(), true, this));
  if (!mosq_) throw Error("could not create the MQTT client");
  mosquitto_int_option(mosq_.get(), MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  mosquitto_int_option(mosq_.get(), MOSQ_OPT_TCP_NODELAY, 1);
  mosquitto_username_pw_set(mosq_.get(), options_.username.c_str(), options_.password.c_str());
  mosquitto_connect_v5_callback_set(mosq_.get(), &MqttClient::OnConnectCb);
  mosquitto_disconnect_v5_callback_set(mosq_.get(), &MqttClient::OnDisconnectCb);
  mosquitto_publish_v5_callback_set(mosq_.get(), &MqttClient::OnPublishCb);
  mosquitto_subscribe_v5_callback_set(mosq_.get(), &MqttClient::OnSubscribeCb);
  mosquitto_message_v5_callback_set(mosq_.get(), &MqttClient::OnMessageCb);
  // Registered last, so a constructor that throws leaves no dangling source in the engine.
  engine_.AddSource(this);
}

// A handler may destroy the client while step or HandleMessage is still on the stack. Those frames
// hold their own reference to the flag, and clearing it lets them return without touching members.
MqttClient::~MqttClient() {
  *alive_ = false;
  engine_.RemoveSource(this);
  if (link_up_) {
    LeavePresence();
    mosquitto_disconnect(mosq_.get());
  }
}

// Needs a live link and must run before mosquitto_disconnect. An empty retained message removes
// the one the broker holds; channels that never entered presence are skipped.
void MqttClient::LeavePresence() {
  // A clean goodbye discards the will, so presence is cleared by hand first.
  for (auto& channel : channels_)
    if (channel->presence_entered())
      mosquitto_publish_v5(mosq_.get(), nullptr,
                           topics::Presence(channel->name(), options_.client_id).c_str(), 0, nullptr, 1, true,
                           nullptr);
}

int MqttClient::socket() const { return mosquitto_socket(mosq_.get()); }

// ---- state ----

int MqttClient::OnStateChange(std::function<void(const StateChange&)> listener) {
  int id = next_listener_id_++;
  state_listeners_[id] = std::move(listener);
  return id;
}

void MqttClient::RemoveStateListener(int id) { state_listeners_.erase(id); }

// state_ changes at once but listeners hear of it later, so state() may already be further on than
// the change they are given. Setting the current state again is silent.
void MqttClient::SetState(ConnectionState next, std::string reason) {
  if (next == state_) return;
  StateChange change{state_, next, std::move(reason)};
  state_ = next;
  Defer([this, change] {
    auto listeners = state_listeners_;  // a listener may add or remove listeners
    auto alive = alive_;
    for (auto& [id, listener] : listeners) {
      if (!*alive) return;
      // The copy still holds listeners that an earlier one has just removed; this check skips
      // them.
      if (state_listeners_.count(id)) listener(change);
    }
  });
}

// From Disconnected or Suspended a new try starts without waiting for next_retry_at_, yet
// down_since_ is kept, so repeated calls cannot postpone the Suspended report.
void MqttClient::Connect() {
  switch (state_) {
    case ConnectionState::Connecting:
    case ConnectionState::Connected:
    case ConnectionState::Closing:
      return;
    case ConnectionState::Disconnected:
    case ConnectionState::Suspended:
      break;
    default:
      // A fresh connection: the disconnection clock starts now.
      down_since_ = now();
      suspended_reported_ = false;
  }
  SetState(ConnectionState::Connecting);
  // An automatic retry may already be under way while the state is Disconnected or Suspended; then
  // only the reported state changes.
  if (!attempt_active_) StartAttempt();
}

void MqttClient::Close() {
  if (state_ == ConnectionState::Closing || state_ == ConnectionState::Closed) return;
  bool was_connected = link_up_;
  attempt_active_ = false;
  // Cleared before the goodbye, so filters added or removed from here on are recorded but not
  // sent. The old value was saved above because it decides whether a goodbye is needed.
  link_up_ = false;
  resubscribing_.clear();
  SetState(ConnectionState::Closing);
  if (was_connected) {
    LeavePresence();
    closing_started_ = RealNow();
    if (mosquitto_disconnect(mosq_.get()) == MOSQ_ERR_SUCCESS) {
      FailPending("closed");
      return;  // Closed once the broker has the goodbye
    }
  } else {
    mosquitto_disconnect(mosq_.get());
  }
  FailPending("closed");
  SetState(ConnectionState::Closed);
}

// The will travels in the connect packet, so it must be set before the connection starts. A
// connection carries a single will: the first channel in creation order other than "Push" gets it,
// and a channel made later is considered at the next attempt.
void MqttClient::ApplyWill() {
  for (auto& channel : channels_) {
    if (channel->name() == kPushChannel) continue;
    std::string topic = topics::Presence(channel->name(), options_.client_id);
    // Empty and retained: the broker clears the member's presence when the connection drops.
    mosquitto_will_set_v5(mosq_.get(), topic.c_str(), 0, nullptr, 1, true, nullptr);
    return;
  }
  mosquitto_will_clear(mosq_.get());
}

// Begins a connection whose outcome arrives as a Connack or Disconnect event or as a timeout in
// RunTimers. state_ is left alone, so automatic retries run while listeners still see Disconnected
// or Suspended.
void MqttClient::StartAttempt() {
  attempt_active_ = true;
  attempt_started_ = RealNow();
  link_up_ = false;  // connect_async drops whatever socket was there
  resubscribing_.clear();
  // Message ids of the previous connection mean nothing on the new one.
  suback_filters_.clear();
  ApplyWill();
  int rc =
      mosquitto_connect_async(mosq_.get(), options_.host.c_str(), options_.port, options_.keepalive_seconds);
  if (rc != MOSQ_ERR_SUCCESS) {
    attempt_active_ = false;
    AttemptFailed(std::string("cannot reach the broker: ") + detail::ErrorText(rc));
  }
}

// Schedules the next try without changing state_. With retry_seconds at 15 and
// suspended_retry_seconds at 30, a failure at t=100 is retried at 115, or at 130 once Suspended
// has been reported.
void MqttClient::AttemptFailed(const std::string& reason) {
  last_reason_ = reason;
  next_retry_at_ = now() + (suspended_reported_ ? options_.suspended_retry_seconds : options_.retry_seconds);
}

void MqttClient::Dropped(const std::string& reason) {
  down_since_ = now();
  suspended_reported_ = false;
  next_retry_at_ = now();  // one immediate try, then the retry interval
  // The grants ended with the connection. Left set, they would make AddFilter report success for a
  // filter that is not yet subscribed again.
  for (auto& [filter, state] : filters_) state.granted = false;
  suback_filters_.clear();
  link_up_ = false;
  resubscribing_.clear();
  FailPending("connection lost");
  SetState(ConnectionState::Disconnected, reason);
}

// Answers publishes still waiting for the broker. Subscription completions are not touched: they
// stay in filters_ and can be answered after the next connection.
void MqttClient::FailPending(const std::string& reason) {
  auto waiters = std::move(publish_waiters_);
  publish_waiters_.clear();
  for (auto& [mid, done] : waiters)
    if (done) Defer([done = done, reason] { done(Failure(reason)); });
}

// ---- frame loop ----

void MqttClient::collect(std::vector<pollfd>& fds, double& max_wait) {
  int fd = socket();
  if (fd >= 0) {
    short events = POLLIN;
    if (mosquitto_want_write(mosq_.get())) events |= POLLOUT;
    fds.push_back({fd, events, 0});
  }
  // Queued callbacks must not sit out a poll, so the loop is told not to wait. The socket was
  // added first, so step still gets its poll result.
  if (!deferred_.empty()) {
    max_wait = 0;
    return;
  }
  // Retry and suspension deadlines are set on the engine's clock, connect and goodbye timeouts on
  // the real one. Each must be compared with the clock that set it.
  double t = now(), real = RealNow();
  double wait = 1.0;  // keepalive pings are sent from loop_misc
  switch (state_) {
    case ConnectionState::Connecting:
    case ConnectionState::Disconnected:
    case ConnectionState::Suspended:
      if (attempt_active_)
        wait = std::min(wait, attempt_started_ + options_.attempt_timeout_seconds - real);
      else
        wait = std::min(wait, next_retry_at_ - t);
      if (!suspended_reported_) wait = std::min(wait, down_since_ + options_.suspended_after_seconds - t);
      break;
    case ConnectionState::Closing:
      wait = std::min(wait, closing_started_ + kClosingTimeout - real);
      break;
    default:
      break;
  }
  // A deadline already past gives a negative wait, which becomes 0. With a retry 0.4 s away the
  // result is at most 0.4, and a shorter max_wait from the caller is kept.
  max_wait = std::min(max_wait, std::max(0.0, wait));
}

void MqttClient::step(std::span<const pollfd> polled) {
  auto alive = alive_;
  int fd = socket();
  // The socket may have been closed or replaced since collect; a poll result for another
  // descriptor is ignored.
  if (fd >= 0 && !polled.empty() && polled[0].fd == fd) {
    short re = polled[0].revents;
    if (re & (POLLIN | POLLHUP | POLLERR)) {
      // libmosquitto reads one packet at a time and buffers nothing beyond it: keep reading while
      // the socket has more, so a burst is taken in one frame. Each packet is handled as soon as it
      // is read, before the socket is asked for more: a message waits for nothing on its way.
      for (int i = 0; i < kMaxReadsPerStep; ++i) {
        bool read = mosquitto_loop_read(mosq_.get(), 1) == MOSQ_ERR_SUCCESS;
        HandleEvents();
        if (!*alive) return;
        int now_fd = socket();
        if (!read || now_fd < 0) break;
        pollfd p{now_fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) break;
      }
    }
    // Also tried without POLLOUT when output is waiting, so packets queued by handlers during the
    // reads can leave in this step.
    if (socket() >= 0 && ((re & POLLOUT) || mosquitto_want_write(mosq_.get())))
      mosquitto_loop_write(mosq_.get(), 1);
  }
  if (socket() >= 0) mosquitto_loop_misc(mosq_.get());
  // Picks up events recorded by the write and misc calls, so the timers see the state they led to.
  HandleEvents();
  if (!*alive) return;
  // Timers run before the flush so that a state change they make can reach listeners in the same
  // step.
  RunTimers();
  FlushDeferred();
}

void MqttClient::FlushDeferred() {
  auto alive = alive_;
  // Callbacks may queue more (a listener that connects again); bounded so one frame always ends.
  for (int i = 0; i < 10000 && !deferred_.empty(); ++i) {
    // Taken off the queue before the call, because fn may queue more or destroy the client.
    auto fn = std::move(deferred_.front());
    deferred_.pop_front();
    fn();
    if (!*alive) return;
  }
}

void MqttClient::RunTimers() {
  // A frame-stepped clock lands on a deadline only up to rounding.
  double t = now() + 1e-6;
  switch (state_) {
    case ConnectionState::Connecting:
    case ConnectionState::Disconnected:
    case ConnectionState::Suspended:
      // Reported once per outage: with suspended_after_seconds at 120, a drop at t=100 becomes
      // Suspended at 220, even in the middle of an attempt. It comes before the timeout check so
      // that AttemptFailed already picks the suspended interval.
      if (!suspended_reported_ && state_ != ConnectionState::Suspended &&
          t - down_since_ >= options_.suspended_after_seconds) {
        suspended_reported_ = true;
        SetState(ConnectionState::Suspended, last_reason_);
      }
      if (attempt_active_ && RealNow() - attempt_started_ >= options_.attempt_timeout_seconds) {
        attempt_active_ = false;  // the next attempt closes the stuck socket
        AttemptFailed("no answer from the broker");
      }
      if (!attempt_active_ && t >= next_retry_at_) StartAttempt();
      break;
    case ConnectionState::Closing:
      if (RealNow() - closing_started_ >= kClosingTimeout) SetState(ConnectionState::Closed);
      break;
    default:
      break;
  }
}

// ---- libmosquitto callbacks: record only ----

void MqttClient::OnConnectCb(mosquitto*, void* obj, int rc, int, const ::mqtt5__property*) {
  // Acting here would re-enter libmosquitto from inside its own call, so the event waits for
  // HandleEvents.
  static_cast<MqttClient*>(obj)->events_.push_back(Event::Of(Event::Connack, rc));
}

void MqttClient::OnDisconnectCb(mosquitto*, void* obj, int rc, const ::mqtt5__property*) {
  static_cast<MqttClient*>(obj)->events_.push_back(Event::Of(Event::Disconnect, rc));
}

void MqttClient::OnPublishCb(mosquitto*, void* obj, int mid, int reason, const ::mqtt5__property*) {
  static_cast<MqttClient*>(obj)->events_.push_back(Event::Of(Event::Puback, reason, mid));
}

void MqttClient::OnSubscribeCb(mosquitto*, void* obj, int mid, int count, const int* granted,
                               const ::mqtt5__property*) {
  // Each request names one filter, so the first code is its answer; an acknowledgement without
  // codes is stored as a failure.
  static_cast<MqttClient*>(obj)->events_.push_back(
      Event::Of(Event::Suback, count > 0 ? granted[0] : MQTT_RC_UNSPECIFIED, mid));
}

void MqttClient::OnMessageCb(mosquitto*, void* obj, const mosquitto_message* message,
                             const ::mqtt5__property*) {
  auto* self = static_cast<MqttClient*>(obj);
  // The library's message lives only as long as the callback, so topic and payload are copied.
  Event event = Event::Of(Event::Message, 0);
  event.topic = message->topic ? message->topic : "";
  event.payload_size = message->payloadlen > 0 ? static_cast<size_t>(message->payloadlen) : 0;
  // An oversized payload is reported, not kept.
  if (event.payload_size <= self->options_.max_payload_bytes && event.payload_size > 0)
    event.payload.assign(static_cast<const char*>(message->payload), event.payload_size);
  self->events_.push_back(std::move(event));
}

// ---- events, on the main thread after the loop calls ----

void MqttClient::HandleEvents() {
  auto alive = alive_;
  // Moved out first because handlers and library calls below may record new events; those wait for
  // the next HandleEvents call.
  auto events = std::move(events_);
  events_.clear();
  for (auto& event : events) {
    switch (event.kind) {
      case Event::Connack:
        if (state_ == ConnectionState::Closing || state_ == ConnectionState::Closed ||
            state_ == ConnectionState::Failed)
          break;
        if (event.code == 0) {
          // Connected once every kept subscription is back in place: a message sent after that
          // is one the handlers get.
          link_up_ = true;
          resubscribing_.clear();
          for (auto& [filter, state] : filters_) {
            // A request that could not be sent gives 0 and is not waited for, since no
            // acknowledgement would come for it.
            int mid = SubscribeFilter(filter);
            if (mid) resubscribing_.insert(mid);
          }
          if (resubscribing_.empty()) LinkReady();
          break;
        }
        attempt_active_ = false;
        // A refused login ends in Failed, with no more tries until Connect is called. Other
        // refusals only schedule the next attempt.
        if (detail::IsLoginRefusal(event.code)) {
          mosquitto_disconnect(mosq_.get());
          FailPending("login refused");
          SetState(ConnectionState::Failed,
                   std::string("broker refused the login: ") + detail::ReasonText(event.code));
        } else {
          AttemptFailed(std::string("broker did not accept the connection: ") +
                        detail::ReasonText(event.code));
        }
        break;
      case Event::Disconnect:
        // The meaning depends on the phase: the expected end of Close, the loss of a working link,
        // or a failed attempt. An attempt stays active until LinkReady, so a drop while filters
        // are being restored is the last case.
        link_up_ = false;
        resubscribing_.clear();
        if (state_ == ConnectionState::Closing) {
          SetState(ConnectionState::Closed);
        } else if (state_ == ConnectionState::Connected) {
          Dropped(event.code == 0 ? "disconnected"
                                  : std::string("connection lost: ") + detail::ErrorText(event.code));
        } else if (attempt_active_) {
          attempt_active_ = false;
          AttemptFailed(std::string("cannot reach the broker: ") + detail::ErrorText(event.code));
        }
        break;
      case Event::Puback: {
        auto it = publish_waiters_.find(event.mid);
        // No entry means FailPending has already answered, or the publish never had one, like
        // those of LeavePresence.
        if (it == publish_waiters_.end()) break;
        Completion done = std::move(it->second);
        publish_waiters_.erase(it);
        if (!done) break;
        // Codes from 0x80 up are failures: 0x10, no matching subscribers, is still a success,
        // while 0x87, not authorized, is a refusal.
        Result result =
            event.code >= 0x80
                ? Failure(std::string("broker refused the message: ") + detail::ReasonText(event.code))
                : Result{};
        Defer([done, result] { done(result); });
        break;
      }
      case Event::Suback: {
        auto it = suback_filters_.find(event.mid);
        // RemoveFilter forgets the id in suback_filters_ but not in resubscribing_, so the
        // acknowledgement of a filter removed meanwhile still counts towards LinkReady.
        if (it == suback_filters_.end()) {
          if (resubscribing_.erase(event.mid) && resubscribing_.empty() && link_up_) LinkReady();
          break;
        }
        std::string filter = it->second;
        suback_filters_.erase(it);
        auto f = filters_.find(filter);
        if (f == filters_.end()) break;
        // A refused filter stays in filters_ ungranted, so a later AddFilter or the next
        // connection asks again.
        f->second.granted = event.code < 0x80;
        Result result =
            f->second.granted
                ? Result{}
                : Failure(std::string("broker refused the subscription: ") + detail::ReasonText(event.code));
        for (auto& done : f->second.waiting)
          if (done) Defer([done, result] { done(result); });
        f->second.waiting.clear();
        // A refusal counts as an answer too; otherwise one forbidden filter would keep the client
        // from becoming Connected.
        if (resubscribing_.erase(event.mid) && resubscribing_.empty() && link_up_) LinkReady();
        break;
      }
      case Event::Message:
        HandleMessage(event);
        if (!*alive) return;
        break;
    }
  }
}

void MqttClient::HandleMessage(Event& event) {
  auto parsed = topics::Parse(event.topic);
  if (!parsed) return;
  auto alive = alive_;
  // An oversized payload still reaches the handlers, with this text as its error and no data, so
  // they learn that something was lost.
  std::string too_large;
  if (event.payload_size > options_.max_payload_bytes)
    too_large = "payload too large: " + std::to_string(event.payload_size) + " bytes (limit " +
                std::to_string(options_.max_payload_bytes) + ")";

  if (parsed->origin == topics::Origin::Push) {
    bool broadcast = parsed->client.empty();
    if (!broadcast && parsed->client != options_.client_id) return;
    PushMessage message{broadcast ? kPushTopic : kPushChannel, std::move(event.payload), too_large};
    if (message.decode_error.empty())
      message.decode_error = CheckTextPayload(message.data, options_.max_payload_bytes);
    // Copied because a handler may register another one, which would disturb the loop; the new one
    // is first called for the next message.
    auto handlers = push_handlers_;
    for (auto& handler : handlers) {
      handler(message);
      if (!*alive) return;
    }
    return;
  }

  MqttChannel* channel = nullptr;
  for (auto& c : channels_)
    if (c->name() == parsed->room) channel = c.get();
  if (!channel) return;

  if (parsed->origin == topics::Origin::Presence) {
    PresenceMessage message;
    message.channel = parsed->room;
    message.client_id = parsed->client;
    message.decode_error = too_large;
    if (too_large.empty()) {
      auto record = presence::Decode(event.payload);
      if (record && IsUtf8(record->data)) {
        message.action = record->action;
        message.data = std::move(record->data);
      } else {
        message.decode_error = "presence payload is not a presence record";
      }
    }
    channel->DeliverPresence(message, alive);
    return;
  }

  Message message;
  message.channel = parsed->room;
  message.name = parsed->event;
  if (parsed->origin == topics::Origin::Server) {
    if (parsed->client != options_.client_id) return;  // not ours (the broker should never send it)
    message.sender = Sender::Server;
  } else {
    message.sender = Sender::Client;
    message.client_id = parsed->client;
  }
  // Asked before the payload is parsed, so events nobody handles cost no JSON work.
  if (!channel->Handles(message.name)) return;
  if (too_large.empty()) {
    // Validated and mapped in the same pass; every handler shares the record.
    RecordPayload read = ReadRecordPayload(event.payload, options_.max_payload_bytes);
    message.decode_error = std::move(read.error);
    message.record = std::move(read.record);
    // Moved only after the read, and on refusal as well, so a handler can still see the raw text
    // behind decode_error.
    message.data = std::move(event.payload);
  } else {
    message.decode_error = too_large;
  }
  channel->Deliver(message, alive);
}

// ---- channels, filters, publishing ----

Channel& MqttClient::GetChannel(const std::string& name) {
  for (auto& c : channels_)
    if (c->name() == name) return *c;
  if (!topics::IsValidLevel(name)) throw Error("channel name cannot be a topic level: " + name);
  // Held by pointer, so references handed out earlier stay good as channels_ grows.
  channels_.push_back(std::make_unique<MqttChannel>(*this, name));
  return *channels_.back();
}

// Returns the message id, or 0 when the request could not be sent. The acknowledgement cannot
// overtake the entry in suback_filters_, because callbacks only record and HandleEvents runs
// later.
int MqttClient::SubscribeFilter(const std::string& filter) {
  int mid = 0;
  if (mosquitto_subscribe_v5(mosq_.get(), &mid, filter.c_str(), 1, 0, nullptr) != MOSQ_ERR_SUCCESS) return 0;
  suback_filters_[mid] = filter;
  return mid;
}

// Ends the attempt. Until here attempt_active_ stays set, so attempt_timeout_seconds also covers
// the wait for filters to be restored.
void MqttClient::LinkReady() {
  if (state_ == ConnectionState::Connected || state_ == ConnectionState::Closing ||
      state_ == ConnectionState::Closed || state_ == ConnectionState::Failed)
    return;
  attempt_active_ = false;
  suspended_reported_ = false;
  SetState(ConnectionState::Connected);
}

void MqttClient::AddFilter(const std::string& filter, Completion done) {
  auto [it, added] = filters_.try_emplace(filter);
  if (!added && it->second.granted) {
    if (done) Defer([done] { done(Result{}); });
    return;
  }
  it->second.waiting.push_back(std::move(done));
  // Not connected: subscribed with the others once the connection is up.
  if (!link_up_) return;
  // Callers who ask for the same filter before the broker answers share one request, and its
  // acknowledgement completes everyone in waiting.
  bool in_flight = std::any_of(suback_filters_.begin(), suback_filters_.end(),
                               [&](const auto& entry) { return entry.second == filter; });
  if (!in_flight) SubscribeFilter(filter);
}

void MqttClient::RemoveFilter(const std::string& filter) {
  auto it = filters_.find(filter);
  if (it == filters_.end()) return;
  for (auto& done : it->second.waiting)
    if (done) Defer([done] { done(Failure("unsubscribed")); });
  filters_.erase(it);
  // Without this, a late acknowledgement of the old request could mark the same filter as granted
  // after it was added again.
  for (auto s = suback_filters_.begin(); s != suback_filters_.end();)
    s = s->second == filter ? suback_filters_.erase(s) : std::next(s);
  if (link_up_) mosquitto_unsubscribe_v5(mosq_.get(), nullptr, filter.c_str(), nullptr);
}

void MqttClient::PublishRaw(const std::string& topic, const std::string& payload, bool retain,
                            Completion done) {
  // Nothing is queued for a later connection. A link that is up but still restoring its filters
  // counts as not connected too.
  if (state_ != ConnectionState::Connected) {
    if (done)
      Defer([done, s = state_] { done(Failure(std::string("not connected (") + StateName(s) + ")")); });
    return;
  }
  int mid = 0;
  int rc = mosquitto_publish_v5(mosq_.get(), &mid, topic.c_str(), static_cast<int>(payload.size()),
                                payload.data(), 1, retain, nullptr);
  if (rc != MOSQ_ERR_SUCCESS) {
    if (done) Defer([done, rc] { done(Failure(std::string("publish failed: ") + detail::ErrorText(rc))); });
    return;
  }
  // Answered by the Puback event with this id or by FailPending; a null completion is stored as
  // well and skipped there.
  publish_waiters_[mid] = std::move(done);
}

// ---- push ----

void MqttClient::ActivatePush(Completion done) {
  // Sends nothing to the broker: activation is a flag that the push subscribe calls check. It
  // needs a connection only at this moment and survives a later drop.
  Result result;
  if (state_ != ConnectionState::Connected)
    result = Failure(std::string("not connected (") + StateName(state_) + ")");
  else
    push_activated_ = true;
  if (done) Defer([done, result] { done(result); });
}

void MqttClient::PushSubscribeTopic(const std::string& topic, Completion done) {
  std::string error;
  if (!push_activated_)
    error = "push is not activated";
  else if (topic != kPushTopic)
    error = "unknown push topic: " + topic;
  if (!error.empty()) {
    if (done) Defer([done, error] { done(Failure(error)); });
    return;
  }
  // Works while disconnected too: the filter is kept and done waits for the next connection.
  AddFilter(topics::PushAll(), std::move(done));
}

void MqttClient::OnPushMessage(std::function<void(const PushMessage&)> handler) {
  push_handlers_.push_back(std::move(handler));
}

}  // namespace realtime
