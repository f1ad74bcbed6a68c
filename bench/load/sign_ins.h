// Sign-ins at volume through the server's own endpoints: register a mobile number, read the code
// from the server's text-message outbox, verify it, complete the profile.
#pragma once

#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "tests/support/server/game_server.h"

namespace loadbench {

// Reads the outbox as it grows (the fixture's reader re-reads the whole file for each code, which
// at 20,000 codes would measure the reader rather than the server).
class OutboxTail {
 public:
  explicit OutboxTail(std::string path) : path_(std::move(path)) {}
  // The newest code sent to `phone`, "" when none has come.
  std::string Code(const std::string& phone);

 private:
  std::string path_;
  std::mutex mutex_;
  std::streamoff offset_ = 0;
  std::unordered_map<std::string, std::string> codes_;
};

// "09" and nine digits, distinct for each n below a billion.
std::string Phone(int n);

// As the client does it; `name` empty: no profile. Nothing when a step is refused.
std::optional<testsupport::Account> SignIn(const testsupport::GameServer& server, OutboxTail& outbox,
                                           const std::string& phone, const std::string& name);

}  // namespace loadbench
