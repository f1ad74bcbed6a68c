// A phone with nobody at it: nothing is granted until the test (or a bot) answers a question.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/permissions/permissions.h"

namespace platform::permissions {

enum class Answer { None, Grant, Refuse };

class RecordingPermissions final : public Permissions {
 public:
  bool HasUserAuthorizedPermission(std::string_view permission) override;
  void RequestUserPermission(std::string_view permission) override;

  // How the next request of `permission` is answered (None: the question stays open).
  void AnswerRequests(std::string_view permission, Answer answer);
  // The user changes the answer later (in the system settings, say).
  void Grant(std::string_view permission);
  void Revoke(std::string_view permission);

  const std::vector<std::string>& requests() const { return requests_; }

 private:
  std::map<std::string, bool, std::less<>> granted_;
  std::map<std::string, Answer, std::less<>> answers_;
  std::vector<std::string> requests_;
};

}  // namespace platform::permissions
