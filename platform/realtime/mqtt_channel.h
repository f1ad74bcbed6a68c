// One channel of the MQTT client: its event handlers, its presence and (for "Push") the device's
// push subscription. Made only by MqttClient::GetChannel.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/realtime/client.h"

namespace realtime {

class MqttClient;

class MqttChannel final : public Channel {
 public:
  MqttChannel(MqttClient& client, std::string name);

  const std::string& name() const override { return name_; }
  void Subscribe(const std::string& event, std::function<void(const Message&)> handler) override;
  void Unsubscribe() override;
  void Publish(const std::string& event, const std::string& data, Completion done = nullptr) override;
  void PresenceEnter(const std::string& data, Completion done) override;
  void PresenceUpdate(const std::string& data, Completion done) override;
  void PresenceSubscribe(std::function<void(const PresenceMessage&)> handler) override;
  void PushSubscribeDevice(Completion done) override;

  // Whether some handler takes messages of this event (an unhandled message is not read at all).
  bool Handles(const std::string& event) const;
  // From the client, on the main thread.
  void Deliver(const Message& message, const std::shared_ptr<bool>& alive);
  void DeliverPresence(const PresenceMessage& message, const std::shared_ptr<bool>& alive);
  bool presence_entered() const { return presence_entered_; }

 private:
  // A handler stays callable only while it is registered: Unsubscribe from inside a handler stops
  // the rest of the message's handlers too.
  template <typename Fn>
  struct Entry {
    Fn fn;
    bool active = true;
  };
  using MessageEntry = Entry<std::function<void(const Message&)>>;
  using PresenceEntry = Entry<std::function<void(const PresenceMessage&)>>;

  void PublishPresence(presence::Action action, const std::string& data, Completion done);

  MqttClient& client_;
  std::string name_;
  std::map<std::string, std::vector<std::shared_ptr<MessageEntry>>> handlers_;
  std::vector<std::shared_ptr<PresenceEntry>> presence_handlers_;
  bool presence_entered_ = false;
};

}  // namespace realtime
