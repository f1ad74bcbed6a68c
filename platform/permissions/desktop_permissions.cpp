/*
 * Answers permission queries from a set of refused short names; requests are only recorded and
 * never change an answer.
 */
#include "platform/permissions/desktop_permissions.h"

namespace platform::permissions {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A name without a dot is kept whole. Parsing and lookup both shorten names here, so
// android.permission.RECORD_AUDIO and RECORD_AUDIO match.
std::string_view ShortName(std::string_view permission) {
  auto dot = permission.rfind('.');
  return dot == std::string_view::npos ? permission : permission.substr(dot + 1);
}

}  // namespace

DesktopPolicy DesktopPolicy::Parse(std::string_view comma_separated) {
  DesktopPolicy policy;
  while (!comma_separated.empty()) {
    auto comma = comma_separated.find(',');
    // Without a further comma the whole rest is the item; empty items, as in "A,,B", are dropped.
    std::string_view item = Trim(comma_separated.substr(0, comma));
    if (!item.empty()) policy.refused.emplace(ShortName(item));
    if (comma == std::string_view::npos) break;
    comma_separated.remove_prefix(comma + 1);
  }
  return policy;
}

bool DesktopPermissions::HasUserAuthorizedPermission(std::string_view permission) {
  return policy_.refused.find(ShortName(permission)) == policy_.refused.end();
}

void DesktopPermissions::RequestUserPermission(std::string_view permission) {
  requests_.emplace_back(permission);
}

}  // namespace platform::permissions
