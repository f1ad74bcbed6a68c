/*
 * Keeps the lists of token and message handlers and delivers events to them in the order they were
 * added. Handlers may add or remove handlers while an event runs, so delivery works on copies and
 * checks the live list before each call.
 */
#include "platform/push/push.h"

#include <algorithm>

namespace platform::push {

const char* DependencyStatusName(DependencyStatus status) {
  switch (status) {
    case DependencyStatus::Available:
      return "Available";
    case DependencyStatus::UnavailableDisabled:
      return "UnavailableDisabled";
    case DependencyStatus::UnavailableInvalid:
      return "UnavailableInvalid";
    case DependencyStatus::UnavailableMissing:
      return "UnavailableMissing";
    case DependencyStatus::UnavailablePermission:
      return "UnavailablePermission";
    case DependencyStatus::UnavailableUpdaterequired:
      return "UnavailableUpdaterequired";
    case DependencyStatus::UnavailableUpdating:
      return "UnavailableUpdating";
    case DependencyStatus::UnavailableOther:
      return "UnavailableOther";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  return "UnavailableOther";
}

HandlerId PushService::AddTokenReceived(TokenHandler handler) {
  HandlerId id = next_id_++;
  token_handlers_.emplace_back(id, std::move(handler));
  // Called after the handler is stored, so the derived class can already reach it by its id.
  OnTokenHandlerAdded(id);
  return id;
}

HandlerId PushService::AddMessageReceived(MessageHandler handler) {
  // Both lists draw from the same counter, so a token handler and a message handler never get the
  // same id.
  message_handlers_.emplace_back(next_id_, std::move(handler));
  return next_id_++;
}

void PushService::RemoveTokenReceived(HandlerId id) {
  std::erase_if(token_handlers_, [id](auto& h) { return h.first == id; });
}

void PushService::RemoveMessageReceived(HandlerId id) {
  std::erase_if(message_handlers_, [id](auto& h) { return h.first == id; });
}

// A handler removed by an earlier one during the same event is not called any more.
void PushService::RaiseTokenReceived(const TokenReceivedEventArgs& args) {
  // Changes to the live list would break a loop over it. With handlers 1 and 2, if 1 removes 2 and
  // adds 3, then 2 fails the check and 3 waits for the next event.
  auto copy = token_handlers_;
  for (auto& [id, h] : copy)
    if (std::any_of(token_handlers_.begin(), token_handlers_.end(),
                    [id = id](auto& e) { return e.first == id; }))
      h(*this, args);
}

void PushService::RaiseTokenReceived(const TokenReceivedEventArgs& args, HandlerId only) {
  auto it = std::find_if(token_handlers_.begin(), token_handlers_.end(),
                         [only](auto& e) { return e.first == only; });
  if (it == token_handlers_.end()) return;
  // The copy keeps the callable alive even if it removes itself while running.
  auto handler = it->second;
  handler(*this, args);
}

void PushService::RaiseMessageReceived(const MessageReceivedEventArgs& args) {
  auto copy = message_handlers_;
  for (auto& [id, h] : copy)
    if (std::any_of(message_handlers_.begin(), message_handlers_.end(),
                    [id = id](auto& e) { return e.first == id; }))
      h(*this, args);
}

}  // namespace platform::push
