// Runtime permissions the way a phone asks for them: a request opens the system's question, the answer
// arrives later, so callers poll HasUserAuthorizedPermission (once a frame) until it holds.
#pragma once

#include <string>
#include <string_view>

namespace platform::permissions {

inline constexpr const char* kRecordAudio = "android.permission.RECORD_AUDIO";
inline constexpr const char* kPostNotifications = "android.permission.POST_NOTIFICATIONS";
inline constexpr const char* kReadExternalStorage = "android.permission.READ_EXTERNAL_STORAGE";

class Permissions {
 public:
  virtual ~Permissions() = default;
  virtual bool HasUserAuthorizedPermission(std::string_view permission) = 0;
  // Shows the question; returns at once.
  virtual void RequestUserPermission(std::string_view permission) = 0;
};

}  // namespace platform::permissions
