// Push notifications: a dependency check that answers later with a status, the default application
// instance once the check succeeded, registration-token and message events, automatic token
// registration at initialisation, and topic subscriptions. Every event arrives on the main thread.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace platform::push {

enum class DependencyStatus {
  Available,
  UnavailableDisabled,
  UnavailableInvalid,
  UnavailableMissing,
  UnavailablePermission,
  UnavailableUpdaterequired,
  UnavailableUpdating,
  UnavailableOther,
};
const char* DependencyStatusName(DependencyStatus status);

struct App {
  std::string name = "[DEFAULT]";
};

struct TokenReceivedEventArgs {
  std::string Token;
};

struct Message {
  std::string From;  // the sender ("/topics/push" for the topic)
  std::string MessageId;
  std::map<std::string, std::string> Data;  // the payload's fields
  std::string RawData;                      // the payload as it came
};

struct MessageReceivedEventArgs {
  Message message;
};

class PushService;
using TokenHandler = std::function<void(PushService& sender, const TokenReceivedEventArgs&)>;
using MessageHandler = std::function<void(PushService& sender, const MessageReceivedEventArgs&)>;
using HandlerId = int;

class PushService {
 public:
  virtual ~PushService() = default;

  // Checks (and where it can, repairs) what the service needs; `done` runs in a later frame.
  virtual void CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> done) = 0;
  // The default instance; null until a dependency check answered Available.
  virtual const App* DefaultInstance() const = 0;

  // Handlers stay until removed; a screen removes its own when it goes away.
  HandlerId AddTokenReceived(TokenHandler handler);
  HandlerId AddMessageReceived(MessageHandler handler);
  void RemoveTokenReceived(HandlerId id);
  void RemoveMessageReceived(HandlerId id);
  size_t token_handler_count() const { return token_handlers_.size(); }
  size_t message_handler_count() const { return message_handlers_.size(); }

  // With it on, the service gets a registration token when it initialises and announces it.
  virtual void SetTokenRegistrationOnInitEnabled(bool enabled) = 0;
  virtual bool IsTokenRegistrationOnInitEnabled() const = 0;
  // Starts receiving the messages sent to `topic`.
  virtual void SubscribeAsync(const std::string& topic) = 0;

 protected:
  // For implementations: a new token handler learns a token announced before it was added.
  virtual void OnTokenHandlerAdded(HandlerId id) {}
  // Calls every handler, or only `only` when given (a handler may remove itself or others).
  void RaiseTokenReceived(const TokenReceivedEventArgs& args, HandlerId only);
  void RaiseTokenReceived(const TokenReceivedEventArgs& args);
  void RaiseMessageReceived(const MessageReceivedEventArgs& args);

 private:
  HandlerId next_id_ = 1;
  std::vector<std::pair<HandlerId, TokenHandler>> token_handlers_;
  std::vector<std::pair<HandlerId, MessageHandler>> message_handlers_;
};

}  // namespace platform::push
