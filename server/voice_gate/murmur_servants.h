// The objects mumble-server calls back: the authenticator of each voice server, and the callback that
// tells the gate a user connected or changed (entered a channel, was suppressed), so it can apply the
// room's floor to that user again.
#pragma once

#include <voice_gate/Murmur.h>

#include <functional>

#include "server/voice_gate/voice_sign_in.h"

namespace server::voice_gate {

class Authenticator final : public Murmur::ServerAuthenticator {
 public:
  // `admits`: whether this voice server takes the signed-in account (the night server takes only the
  // dark teams and gods of running rooms).
  Authenticator(SignIn sign_in, std::function<bool(int64_t)> admits)
      : sign_in_(std::move(sign_in)), admits_(std::move(admits)) {}

  int authenticate(std::string name, std::string pw, Murmur::CertificateList certificates, std::string certhash,
                   bool certstrong, std::string& newname, Murmur::GroupNameList& groups,
                   const Ice::Current& current) override;
  bool getInfo(int id, Murmur::UserInfoMap& info, const Ice::Current& current) override;
  int nameToId(std::string name, const Ice::Current& current) override;
  std::string idToName(int id, const Ice::Current& current) override;
  Murmur::Texture idToTexture(int id, const Ice::Current& current) override;

 private:
  SignIn sign_in_;
  std::function<bool(int64_t)> admits_;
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
