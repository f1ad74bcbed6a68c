/*
 * Turns the callbacks of a realtime client into the token and message events of a push service.
 * Attach installs the callbacks and asks for activation; once that succeeds, the device and the
 * remembered topics are subscribed and the token is announced if automatic registration is on.
 * Callbacks hold a weak reference to the service and do nothing once it is gone, or once another
 * client or none is attached.
 */
#include "platform/push/broker_push.h"

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "platform/log/log.h"
#include "platform/realtime/client.h"
#include "platform/realtime/topics.h"

namespace platform::push {

namespace {
constexpr const char* kDeviceChannel = "Push";
constexpr const char* kBroadcastTopic = "push";
}  // namespace

// Text that is not a JSON object still gives a message, with just the raw payload and an origin
// taken from the channel. Data values that are not texts are stored as their JSON form:
// {"data":{"n":5,"s":"x"}} gives n = "5" and s = "x".
Message ParsePushPayload(const std::string& channel, const std::string& payload) {
  Message m;
  m.RawData = payload;
  m.From = channel == kBroadcastTopic ? "/topics/push" : channel;
  auto j = nlohmann::json::parse(payload, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return m;
  if (j.contains("from") && j["from"].is_string()) m.From = j["from"].get<std::string>();
  if (j.contains("message_id") && j["message_id"].is_string())
    m.MessageId = j["message_id"].get<std::string>();
  if (j.contains("data") && j["data"].is_object())
    for (auto& [k, v] : j["data"].items()) m.Data[k] = v.is_string() ? v.get<std::string>() : v.dump();
  return m;
}

BrokerPushService::BrokerPushService(engine::Engine& engine, BrokerPushOptions options)
    : engine_(engine), options_(options), self_(std::make_shared<BrokerPushService*>(this)) {}

// Clearing the pointer also covers a callback that has already locked the shared pointer when the
// service is destroyed.
BrokerPushService::~BrokerPushService() { *self_ = nullptr; }

void BrokerPushService::CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> done) {
  // The answer comes in a later frame, as from a real provider.
  std::weak_ptr<BrokerPushService*> weak = self_;
  engine_.Post([weak, done = std::move(done)] {
    auto self = weak.lock();
    if (!self || !*self) return;
    BrokerPushService& s = **self;
    // The app is created once, by the first check that finds the service available; until then
    // DefaultInstance returns null.
    if (s.options_.dependency_status == DependencyStatus::Available && !s.app_) s.app_.emplace();
    if (done) done(s.options_.dependency_status);
  });
}

void BrokerPushService::Attach(realtime::Client& client, std::string client_id) {
  client_ = &client;
  client_id_ = std::move(client_id);
  activated_ = false;
  token_.reset();
  std::weak_ptr<BrokerPushService*> weak = self_;
  realtime::Client* attached = client_;
  client.OnPushMessage([weak, attached](const realtime::PushMessage& m) {
    auto self = weak.lock();
    if (!self || !*self || (*self)->client_ != attached) return;
    if (!m.decode_error.empty()) {
      platform::log::Warning("Push message not readable: " + m.decode_error);
      return;
    }
    (*self)->RaiseMessageReceived(MessageReceivedEventArgs{ParsePushPayload(m.channel, m.data)});
  });
  client.ActivatePush([weak, attached](const realtime::Result& r) {
    auto self = weak.lock();
    if (!self || !*self || (*self)->client_ != attached) return;
    if (!r.ok) {
      platform::log::Warning("Push activation failed: " + r.error);
      return;
    }
    (*self)->Activated();
  });
}

// The topics and the automatic registration setting stay, so the next Attach subscribes and
// registers again without being asked.
void BrokerPushService::Detach() {
  client_ = nullptr;
  client_id_.clear();
  activated_ = false;
  token_.reset();
}

void BrokerPushService::Activated() {
  activated_ = true;
  client_->GetChannel(kDeviceChannel).PushSubscribeDevice([](const realtime::Result& r) {
    if (!r.ok) platform::log::Warning("Push device subscription failed: " + r.error);
  });
  for (auto& topic : topics_) SubscribeTopic(topic);
  if (auto_init_) Register();
}

void BrokerPushService::SetTokenRegistrationOnInitEnabled(bool enabled) {
  auto_init_ = enabled;
  // Before activation only the flag is kept and Activated registers later; an existing token is
  // not announced twice.
  if (enabled && activated_ && !token_) Register();
}

void BrokerPushService::SubscribeAsync(const std::string& topic) {
  // A topic already in the set is not subscribed again. Before activation it is only remembered,
  // and Activated goes through the set.
  if (!topics_.insert(topic).second) return;
  if (activated_) SubscribeTopic(topic);
}

void BrokerPushService::SubscribeTopic(const std::string& topic) {
  client_->PushSubscribeTopic(topic, [topic](const realtime::Result& r) {
    if (!r.ok) platform::log::Warning("Push topic subscription failed: " + topic + ": " + r.error);
  });
}

// The token is stored before the event, so a handler added while the event runs finds it and is
// told in turn.
void BrokerPushService::Register() {
  token_ = realtime::topics::PushForClient(client_id_);
  RaiseTokenReceived(TokenReceivedEventArgs{*token_});
}

void BrokerPushService::OnTokenHandlerAdded(HandlerId id) {
  if (!token_) return;
  // As a provider does: a handler added later still learns the current token, in a later frame.
  TokenReceivedEventArgs args{*token_};
  std::weak_ptr<BrokerPushService*> weak = self_;
  engine_.Post([weak, args, id] {
    auto self = weak.lock();
    if (self && *self) (*self)->RaiseTokenReceived(args, id);
  });
}

}  // namespace platform::push
