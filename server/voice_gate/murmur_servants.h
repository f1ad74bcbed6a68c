// The objects mumble-server calls back: the authenticator of each voice server, and the callback that
// tells the gate a user connected or changed (entered a channel, was suppressed), so it can apply the
// room's floor to that user again.
#pragma once

#include <voice_gate/Murmur.h>

#include <functional>
#include <optional>
#include <string>

#include "server/voice_gate/voice_sign_in.h"

namespace server::voice_gate {

// Who a signed-in account is on one voice server: its user id and name there.
struct VoiceUser {
  int id = 0;
  std::string name;
};
// Nullopt: this voice server does not take the account (the night server takes only the dark teams
// and gods of running rooms).
using Admit = std::function<std::optional<VoiceUser>(const VoiceIdentity&)>;

class Authenticator final : public Murmur::ServerAuthenticator {
 public:
  Authenticator(SignIn sign_in, Admit admit) : sign_in_(std::move(sign_in)), admit_(std::move(admit)) {}

  int authenticate(std::string name, std::string pw, Murmur::CertificateList certificates, std::string certhash,
                   bool certstrong, std::string& newname, Murmur::GroupNameList& groups,
                   const Ice::Current& current) override;
  bool getInfo(int id, Murmur::UserInfoMap& info, const Ice::Current& current) override;
  int nameToId(std::string name, const Ice::Current& current) override;
  std::string idToName(int id, const Ice::Current& current) override;
  Murmur::Texture idToTexture(int id, const Ice::Current& current) override;

 private:
  SignIn sign_in_;
  Admit admit_;
};

class UserWatcher final : public Murmur::ServerCallback {
 public:
  explicit UserWatcher(std::function<void()> changed) : changed_(std::move(changed)) {}
  void userConnected(Murmur::User, const Ice::Current&) override { changed_(); }
  void userDisconnected(Murmur::User, const Ice::Current&) override {}
  void userStateChanged(Murmur::User, const Ice::Current&) override { changed_(); }
  void userTextMessage(Murmur::User, Murmur::TextMessage, const Ice::Current&) override {}
  void channelCreated(Murmur::Channel, const Ice::Current&) override {}
  void channelRemoved(Murmur::Channel, const Ice::Current&) override {}
  void channelStateChanged(Murmur::Channel, const Ice::Current&) override {}

 private:
  std::function<void()> changed_;
};

}  // namespace server::voice_gate
