// The desktop answers every permission with yes, except those the user refused through a setting
// (the app's --refuse-permission flag), which stay refused for the whole run.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/permissions/permissions.h"

namespace platform::permissions {

struct DesktopPolicy {
  std::set<std::string, std::less<>> refused;
  // "android.permission.RECORD_AUDIO,POST_NOTIFICATIONS": full names or the part after the last dot.
  static DesktopPolicy Parse(std::string_view comma_separated);
};

class DesktopPermissions final : public Permissions {
 public:
  explicit DesktopPermissions(DesktopPolicy policy = {}) : policy_(std::move(policy)) {}
  bool HasUserAuthorizedPermission(std::string_view permission) override;
  void RequestUserPermission(std::string_view permission) override;

  // Every request in the order made, for diagnostics and tests.
  const std::vector<std::string>& requests() const { return requests_; }

 private:
  DesktopPolicy policy_;
  std::vector<std::string> requests_;
};

}  // namespace platform::permissions
