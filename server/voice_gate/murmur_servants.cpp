#include "server/voice_gate/murmur_servants.h"

#include <limits>

#include "server/log.h"

namespace server::voice_gate {

namespace {
// Murmur's answers: a user id admits; -1 refuses ("wrong password"); -2 would hand the name to the
// server's own user list (never: nobody but a player gets in); -3 is a temporary failure.
constexpr int kRefused = -1;
constexpr int kUnknown = -2;
constexpr int kTryLater = -3;
}  // namespace

int Authenticator::authenticate(std::string name, std::string pw, Murmur::CertificateList, std::string, bool,
                                std::string& newname, Murmur::GroupNameList& groups, const Ice::Current&) {
  groups.clear();
  try {
    auto who = sign_in_(pw);
    // Account 0 would be the voice server's own SuperUser.
    if (!who || who->account <= 0 || who->account > std::numeric_limits<int>::max()) return kRefused;
    auto user = admit_(*who);
    if (!user || user->id <= 0) return kRefused;
    (void)name;  // the server's name is used whatever the client sends
    newname = user->name;
    return user->id;
  } catch (const std::exception& e) {
    LogError(std::string("voice sign-in failed: ") + e.what());
    return kTryLater;
  }
}

bool Authenticator::getInfo(int, Murmur::UserInfoMap&, const Ice::Current&) { return false; }
int Authenticator::nameToId(std::string, const Ice::Current&) { return kUnknown; }
std::string Authenticator::idToName(int, const Ice::Current&) { return {}; }
Murmur::Texture Authenticator::idToTexture(int, const Ice::Current&) { return {}; }

}  // namespace server::voice_gate
