// A bare Mumble client for tests of what the voice server lets through: it signs in with any name and
// password, asks to enter channels, sends voice frames whatever the server says of it (a client that
// ignores its own mute), plays everything it receives (a client that keeps its speaker open), and
// records every control message it gets. One thread at a time; every wait is real time.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/voice/settings.h"

namespace voice {
class TlsContext;
class TlsConnection;
namespace mumble {
class FrameDecoder;
}
}  // namespace voice

namespace testsupport {

class RawVoiceClient {
 public:
  struct User {
    uint32_t session = 0;
    std::string name;
    int64_t user_id = -1;  // -1: not registered
    uint32_t channel = 0;
    bool suppress = false;
  };
  struct Control {
    uint16_t kind = 0;
    std::string payload;
  };

  RawVoiceClient(const voice::Settings& server, std::string name, std::string password);
  ~RawVoiceClient();
  RawVoiceClient(const RawVoiceClient&) = delete;
  RawVoiceClient& operator=(const RawVoiceClient&) = delete;

  // Connects and signs in: true once the server synced; false when it refused (see reject_type) or
  // the connection ended.
  bool SignIn(double seconds = 10);
  uint32_t session() const { return session_; }
  // The Reject message's type (mumble's RejectType numbers), when the server refused.
  std::optional<int> reject_type() const { return reject_type_; }
  bool closed() const;

  std::optional<uint32_t> ChannelId(const std::string& name) const;
  std::optional<uint32_t> WaitChannel(const std::string& name, double seconds);
  // Asks to enter the channel: true once the server shows us in it; false on a refusal or time-out.
  bool Join(const std::string& name, double seconds = 5);
  // Asks the server to make a channel under the root.
  void AskNewChannel(const std::string& name, bool temporary);
  int permission_denials() const { return denials_; }

  // Sends `frames` voice frames 20 ms apart, reading meanwhile.
  void Talk(int frames);
  // Reads for `seconds`.
  void Pump(double seconds);
  // Reads until `done` or the time is up.
  bool PumpUntil(const std::function<bool()>& done, double seconds);

  // Voice frames received from a session (any session when 0).
  int VoiceFrom(uint32_t session = 0) const;
  void ForgetVoice() { voice_.clear(); }
  const std::map<uint32_t, User>& users() const { return users_; }
  std::optional<User> Me() const;
  std::optional<User> UserByAccount(int64_t account) const;
  // Every control message received so far, in order.
  const std::vector<Control>& control() const { return control_; }

 private:
  void Send(uint16_t kind, const std::string& payload);
  void Step(int timeout_ms);
  void Handle(uint16_t kind, const std::string& payload);

  voice::Settings server_;
  std::string name_, password_;
  std::unique_ptr<voice::TlsContext> tls_;
  std::unique_ptr<voice::TlsConnection> conn_;
  std::unique_ptr<voice::mumble::FrameDecoder> decoder_;
  uint32_t session_ = 0;
  bool synced_ = false;
  std::optional<int> reject_type_;
  int denials_ = 0;
  uint64_t sequence_ = 0;
  int64_t last_ping_ms_ = 0;
  std::map<uint32_t, std::string> channels_;
  std::map<uint32_t, User> users_;
  std::map<uint32_t, int> voice_;
  std::vector<Control> control_;
};

}  // namespace testsupport
