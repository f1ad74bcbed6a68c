// Where sign-in codes go instead of a text-message gateway: one JSON line per code,
// {"phone": ..., "code": ..., "at": ...}, appended to <data>/sms-outbox.jsonl (owner-only file).
#pragma once

#include <mutex>
#include <string>

namespace server {

class SmsOutbox {
 public:
  explicit SmsOutbox(std::string path);
  bool Send(const std::string& phone, const std::string& code);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::mutex mutex_;
};

}  // namespace server
