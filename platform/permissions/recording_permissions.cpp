/*
 * Plays the user's part from a prepared table: a request looks up the answer set for its name and
 * turns it into a granted flag, which the query reads.
 */
#include "platform/permissions/recording_permissions.h"

namespace platform::permissions {

bool RecordingPermissions::HasUserAuthorizedPermission(std::string_view permission) {
  auto it = granted_.find(permission);
  return it != granted_.end() && it->second;
}

void RecordingPermissions::RequestUserPermission(std::string_view permission) {
  requests_.emplace_back(permission);
  auto it = answers_.find(permission);
  // The granted flag is left alone here, so an earlier Grant or Revoke outlasts an unanswered
  // request.
  if (it == answers_.end() || it->second == Answer::None) return;
  granted_[std::string(permission)] = it->second == Answer::Grant;
}

void RecordingPermissions::AnswerRequests(std::string_view permission, Answer answer) {
  answers_[std::string(permission)] = answer;
}

void RecordingPermissions::Grant(std::string_view permission) { granted_[std::string(permission)] = true; }
void RecordingPermissions::Revoke(std::string_view permission) { granted_[std::string(permission)] = false; }

}  // namespace platform::permissions
