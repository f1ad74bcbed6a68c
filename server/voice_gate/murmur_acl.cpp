/*
 * Builds the gate's entry rules as Murmur ACL lists: an entry for everybody comes first, and a
 * room's list then adds one entry per admitted account.
 */
#include "server/voice_gate/murmur_acl.h"

namespace server::voice_gate {

namespace {
constexpr int kNeverForAll = Murmur::PermissionSpeak | Murmur::PermissionWhisper | Murmur::PermissionTextMessage |
                             Murmur::PermissionMakeChannel | Murmur::PermissionMakeTempChannel |
                             Murmur::PermissionLinkChannel | Murmur::PermissionWrite | Murmur::PermissionMove |
                             Murmur::PermissionMuteDeafen | Murmur::PermissionKick | Murmur::PermissionBan |
                             Murmur::PermissionRegister | Murmur::PermissionRegisterSelf;

Murmur::ACL ForAll(int allow, int deny) {
  Murmur::ACL a;
  a.applyHere = true;
  a.applySubs = true;
  a.inherited = false;
  // In Murmur's ACLs a user id of -1 means the entry goes by its group name.
  a.userid = -1;
  a.group = "all";
  a.allow = allow;
  a.deny = deny;
  return a;
}
}  // namespace

Murmur::ACLList RootAcl() {
  return {ForAll(Murmur::PermissionTraverse | Murmur::PermissionEnter, kNeverForAll)};
}

Murmur::ACLList RoomAcl(const Accounts& may_enter) {
  // The refusal must come first: Murmur applies entries in order, so the later grants of Enter
  // override it.
  Murmur::ACLList acl{ForAll(Murmur::PermissionTraverse, kNeverForAll | Murmur::PermissionEnter)};
  for (int64_t account : may_enter) {
    Murmur::ACL a;
    a.applyHere = true;
    // The refusal above covers subchannels too, but an account's grant stops at this channel.
    a.applySubs = false;
    a.inherited = false;
    a.userid = static_cast<int>(account);
    a.allow = Murmur::PermissionTraverse | Murmur::PermissionEnter;
    a.deny = 0;
    acl.push_back(a);
  }
  return acl;
}

}  // namespace server::voice_gate
