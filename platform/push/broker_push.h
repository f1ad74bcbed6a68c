// Push on the desktop: the broker's push topics stand in for a push provider. The device's own
// messages come on the channel "Push" (push/<account id>), the topic "push" on push/all, both through a
// realtime client logged in as the account. The device's own address is its registration token; it
// is sent nowhere, the broker's ACL already routes by it.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/push/push.h"

namespace engine {
class Engine;
}
namespace realtime {
class Client;
struct PushMessage;
}  // namespace realtime

namespace platform::push {

struct BrokerPushOptions {
  // A desktop has nothing to install or repair; a run can still behave like a device without the
  // service (the app's --no-push flag).
  DependencyStatus dependency_status = DependencyStatus::Available;
};

class BrokerPushService final : public PushService {
 public:
  explicit BrokerPushService(engine::Engine& engine, BrokerPushOptions options = {});
  ~BrokerPushService() override;

  // The wiring calls this once a realtime client exists for the signed-in account (`client_id` is
  // its stored "Id"); the client must outlive the service. Activates push, subscribes the device and
  // every topic asked for, and registers the token when automatic registration is on.
  void Attach(realtime::Client& client, std::string client_id);
  bool attached() const { return client_ != nullptr; }
  // Sign-out: forgets the client (its later callbacks are ignored) and the device's token.
  void Detach();

  void CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> done) override;
  const App* DefaultInstance() const override { return app_ ? &*app_ : nullptr; }
  void SetTokenRegistrationOnInitEnabled(bool enabled) override;
  bool IsTokenRegistrationOnInitEnabled() const override { return auto_init_; }
  void SubscribeAsync(const std::string& topic) override;

  const std::set<std::string>& topics() const { return topics_; }
  const std::optional<std::string>& token() const { return token_; }
  bool activated() const { return activated_; }

 private:
  void OnTokenHandlerAdded(HandlerId id) override;
  void SubscribeTopic(const std::string& topic);
  void Register();
  void Activated();

  engine::Engine& engine_;
  BrokerPushOptions options_;
  realtime::Client* client_ = nullptr;
  std::string client_id_;
  bool activated_ = false;
  std::optional<App> app_;
  bool auto_init_ = false;
  std::set<std::string> topics_;
  std::optional<std::string> token_;
  // Lets callbacks that arrive after the service is gone see it.
  std::shared_ptr<BrokerPushService*> self_;
};

// A realtime push message as a push message: a JSON object's "from", "message_id" and "data" fields,
// the channel otherwise ("/topics/push" for the broadcast topic).
Message ParsePushPayload(const std::string& channel, const std::string& payload);

}  // namespace platform::push
