// Registers this device for push through the realtime messaging service: the home screen start makes
// one client for the signed-in account, connects it and, once connected, activates push and subscribes
// the device on the channel "Push". Later home starts under the same account keep that client; another
// account (or a new token) replaces it, and sign-out closes it.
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
  // Closes the account's client and detaches the desktop push service from it.
  void SignOut();

  // The desktop push service rides on the account's client, when set.
  void set_desktop_push(platform::push::BrokerPushService* push) { desktop_push_ = push; }

  // Clients of the signed-in account (0 or 1); closed ones are not counted.
  size_t client_count() const { return current_ ? 1 : 0; }
  realtime::Client* client() const { return current_.get(); }
  // How many clients reached "connected" and asked for push on the channel "Push".
  int registrations() const { return registrations_; }

 private:
  void Retire();

  engine::Engine& engine_;
  realtime::ClientOptions base_;
  Factory factory_;
  platform::push::BrokerPushService* desktop_push_ = nullptr;
  std::unique_ptr<realtime::Client> current_;
  std::string current_login_;  // id and token the current client logged in with
  // Clients closing after a sign-out or an account change, kept until the broker has the goodbye.
  std::vector<std::unique_ptr<realtime::Client>> closing_;
  int registrations_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace home
