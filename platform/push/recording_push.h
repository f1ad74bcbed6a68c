// A push service for headless runs: records what the client asked for and lets the test deliver
// tokens and messages as the provider would (in a later frame, on the main thread).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/push/push.h"

namespace engine {
class Engine;
}

namespace platform::push {

class RecordingPushService final : public PushService {
 public:
  explicit RecordingPushService(engine::Engine& engine,
                                DependencyStatus status = DependencyStatus::Available);
  ~RecordingPushService() override;

  void CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> done) override;
  const App* DefaultInstance() const override { return app_ ? &*app_ : nullptr; }
  void SetTokenRegistrationOnInitEnabled(bool enabled) override { auto_init_ = enabled; }
  bool IsTokenRegistrationOnInitEnabled() const override { return auto_init_; }
  void SubscribeAsync(const std::string& topic) override { subscriptions_.push_back(topic); }

  void set_dependency_status(DependencyStatus status) { status_ = status; }
  int dependency_checks() const { return checks_; }
  const std::vector<std::string>& subscriptions() const { return subscriptions_; }

  // As the provider: raised in the next frame.
  void DeliverToken(std::string token);
  void DeliverMessage(Message message);

 private:
  engine::Engine& engine_;
  DependencyStatus status_;
  std::optional<App> app_;
  bool auto_init_ = false;
  int checks_ = 0;
  std::vector<std::string> subscriptions_;
  std::shared_ptr<RecordingPushService*> self_;
};

}  // namespace platform::push
