// Registers this device for push through the realtime messaging service: each home screen start
// makes one more client, connects it and, once connected, activates push and subscribes the device on
// the channel "Push". The clients live as long as the process (their only owner is this object).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/realtime/client.h"
#include "platform/realtime/mqtt_client.h"

namespace engine {
class Engine;
}
namespace platform::crash {
class Reporter;
}
namespace platform::prefs {
class Prefs;
}
namespace platform::push {
class BrokerPushService;
}

namespace home {

class PushRegistration {
 public:
  using Factory = std::function<std::unique_ptr<realtime::Client>(realtime::ClientOptions)>;

  // `base` carries the key and the broker's address; the account's login is added from the store.
  PushRegistration(engine::Engine& engine, realtime::ClientOptions base = {}, Factory factory = {});
  ~PushRegistration();

  // A failure to create or connect is reported once; the home screen goes on.
  void InitializePush(platform::prefs::Prefs& store, platform::crash::Reporter* reporter);

  // The desktop push service rides on the first client that connects, when set.
  void set_desktop_push(platform::push::BrokerPushService* push) { desktop_push_ = push; }

  size_t client_count() const { return clients_.size(); }
  // How many clients reached "connected" and asked for push on the channel "Push".
  int registrations() const { return registrations_; }

 private:
  engine::Engine& engine_;
  realtime::ClientOptions base_;
  Factory factory_;
  platform::push::BrokerPushService* desktop_push_ = nullptr;
  std::vector<std::unique_ptr<realtime::Client>> clients_;
  int registrations_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace home
