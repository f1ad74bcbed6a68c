/*
 * Connects one named channel to the shared client: it turns channel and event names into topic
 * filters, keeps the handlers, and leaves the sending and the connection to the client.
 * Subscribing registers a filter with the client and then stores the handler; incoming messages
 * come back through the deliver methods. Those work on copies of the handler lists whose entries
 * are shared, so an entry switched off during delivery is skipped.
 */
#include "platform/realtime/mqtt_channel.h"

#include "platform/realtime/mqtt_client.h"
#include "platform/realtime/topics.h"

namespace realtime {

namespace {
constexpr const char* kActivities = "activities";
constexpr const char* kPushChannel = "Push";
}  // namespace

MqttChannel::MqttChannel(MqttClient& client, std::string name) : client_(client), name_(std::move(name)) {}

void MqttChannel::Subscribe(const std::string& event, std::function<void(const Message&)> handler) {
  if (!topics::IsValidLevel(event)) throw Error("event name cannot be a topic level: " + event);
  const std::string& id = client_.options_.client_id;
  // This filter takes no event name, so the channel's events share it and adding it again for a
  // second event is harmless.
  client_.AddFilter(topics::ServerToClientFilter(name_, id), nullptr);
  // Clients write only "activities"; the broker lets every member read those of the others.
  if (event == kActivities) client_.AddFilter(topics::FromAnyClientFilter(name_, kActivities), nullptr);
  handlers_[event].push_back(std::make_shared<MessageEntry>(MessageEntry{std::move(handler)}));
}

// Entries are switched off before the lists are cleared, because a delivery in progress holds its
// own copy of the list and would otherwise go on calling them. Presence handlers go too, and
// removing a filter that was never added does nothing.
void MqttChannel::Unsubscribe() {
  for (auto& [event, entries] : handlers_)
    for (auto& entry : entries) entry->active = false;
  for (auto& entry : presence_handlers_) entry->active = false;
  handlers_.clear();
  presence_handlers_.clear();
  const std::string& id = client_.options_.client_id;
  client_.RemoveFilter(topics::ServerToClientFilter(name_, id));
  client_.RemoveFilter(topics::FromAnyClientFilter(name_, kActivities));
  client_.RemoveFilter(topics::PresenceFilter(name_));
}

void MqttChannel::Publish(const std::string& event, const std::string& data, Completion done) {
  if (!topics::IsValidLevel(event)) {
    if (done)
      client_.Defer([done, event] { done(Result{false, "event name cannot be a topic level: " + event}); });
    return;
  }
  client_.PublishRaw(topics::FromClient(name_, client_.options_.client_id, event), data, false,
                     std::move(done));
}

void MqttChannel::PublishPresence(presence::Action action, const std::string& data, Completion done) {
  std::string payload = presence::Encode({action, data});
  // Read before publishing because PublishRaw refuses unless connected. The flag set below tells
  // the client's LeavePresence that this channel has a retained record to clear.
  bool was_connected = client_.state() == ConnectionState::Connected;
  // Retained, so the broker also hands the latest presence record to members who subscribe later.
  client_.PublishRaw(topics::Presence(name_, client_.options_.client_id), payload, true, std::move(done));
  if (was_connected) presence_entered_ = true;
}

void MqttChannel::PresenceEnter(const std::string& data, Completion done) {
  PublishPresence(presence::Action::Enter, data, std::move(done));
}

void MqttChannel::PresenceUpdate(const std::string& data, Completion done) {
  PublishPresence(presence::Action::Update, data, std::move(done));
}

void MqttChannel::PresenceSubscribe(std::function<void(const PresenceMessage&)> handler) {
  client_.AddFilter(topics::PresenceFilter(name_), nullptr);
  presence_handlers_.push_back(std::make_shared<PresenceEntry>(PresenceEntry{std::move(handler)}));
}

void MqttChannel::PushSubscribeDevice(Completion done) {
  std::string error;
  if (name_ != kPushChannel)
    error = "push messages come on the channel \"Push\" only";
  else if (!client_.push_activated_)
    error = "push is not activated";
  if (!error.empty()) {
    if (done) client_.Defer([done, error] { done(Result{false, error}); });
    return;
  }
  // Messages that arrive through this filter go to the client's push handlers, not to the handlers
  // of this channel.
  client_.AddFilter(topics::PushForClient(client_.options_.client_id), std::move(done));
}

bool MqttChannel::Handles(const std::string& event) const {
  auto it = handlers_.find(event);
  return it != handlers_.end() && !it->second.empty();
}

void MqttChannel::Deliver(const Message& message, const std::shared_ptr<bool>& alive) {
  auto it = handlers_.find(message.name);
  if (it == handlers_.end()) return;
  auto entries = it->second;  // handlers may subscribe or unsubscribe while running
  for (auto& entry : entries) {
    if (!entry->active) continue;
    entry->fn(message);
    // The handler may have destroyed the client, and this channel with it; from here on only
    // locals may be touched.
    if (!*alive) return;
  }
}

void MqttChannel::DeliverPresence(const PresenceMessage& message, const std::shared_ptr<bool>& alive) {
  auto entries = presence_handlers_;
  for (auto& entry : entries) {
    if (!entry->active) continue;
    entry->fn(message);
    if (!*alive) return;
  }
}

}  // namespace realtime
