// The protobuf control messages and their wire kinds, tied together so a message is always sent
// under its own kind.
#pragma once

#include "platform/voice/message_kinds.h"
#include "platform/voice/mumble_messages.pb.h"

namespace voice::mumble {

// X(name): the kinds this client parses or sends as protobuf.
#define MAFIA_MUMBLE_PROTO_MESSAGES(X) \
  X(Version)                           \
  X(Authenticate)                      \
  X(Ping)                              \
  X(Reject)                            \
  X(ServerSync)                        \
  X(ChannelRemove)                     \
  X(ChannelState)                      \
  X(UserRemove)                        \
  X(UserState)                         \
  X(PermissionDenied)                  \
  X(CryptSetup)                        \
  X(CodecVersion)                      \
  X(ServerConfig)

template <class M>
struct KindOf;
#define MAFIA_MUMBLE_KIND_OF(name)                             \
  template <>                                                  \
  struct KindOf<mafia::mumble::name> {                         \
    static constexpr MessageKind value = MessageKind::k##name; \
  };
MAFIA_MUMBLE_PROTO_MESSAGES(MAFIA_MUMBLE_KIND_OF)
#undef MAFIA_MUMBLE_KIND_OF

// The version we speak: 1.3.0, so the server sends us the legacy voice packets.
inline constexpr uint32_t kProtocolVersion = (1u << 16) | (3u << 8) | 0u;

}  // namespace voice::mumble
