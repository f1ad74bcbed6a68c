// The rights the gate gives on the voice servers, as Murmur ACL lists. Nobody speaks, whispers or
// writes in the root channel, and nobody but the gate makes channels. A room's channel (and its night
// channel) inherits nothing: everybody is refused entry but the accounts named, who may enter and are
// suppressed on entering (no Speak right), so only the gate's unsuppress lets anyone be heard there.
#pragma once

#include <voice_gate/Murmur.h>

#include "server/voice_gate/voice_gate.h"

namespace server::voice_gate {

Murmur::ACLList RootAcl();
Murmur::ACLList RoomAcl(const Accounts& may_enter);

}  // namespace server::voice_gate
