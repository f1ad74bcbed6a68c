// The one list of Mumble control message kinds: the enum, the names and the dispatch in the session
// are all made from it, so a kind is added in one place.
#pragma once

#include <cstdint>
#include <string_view>

namespace voice::mumble {

// X(wire number, name)
#define MAFIA_MUMBLE_MESSAGES(X) \
  X(0, Version)                  \
  X(1, UDPTunnel)                \
  X(2, Authenticate)             \
  X(3, Ping)                     \
  X(4, Reject)                   \
  X(5, ServerSync)               \
  X(6, ChannelRemove)            \
  X(7, ChannelState)             \
  X(8, UserRemove)               \
  X(9, UserState)                \
  X(10, BanList)                 \
  X(11, TextMessage)             \
  X(12, PermissionDenied)        \
  X(13, ACL)                     \
  X(14, QueryUsers)              \
  X(15, CryptSetup)              \
  X(16, ContextActionModify)     \
  X(17, ContextAction)           \
  X(18, UserList)                \
  X(19, VoiceTarget)             \
  X(20, PermissionQuery)         \
  X(21, CodecVersion)            \
  X(22, UserStats)               \
  X(23, RequestBlob)             \
  X(24, ServerConfig)            \
  X(25, SuggestConfig)

enum class MessageKind : uint16_t {
#define MAFIA_MUMBLE_ENUM(number, name) k##name = number,
  MAFIA_MUMBLE_MESSAGES(MAFIA_MUMBLE_ENUM)
#undef MAFIA_MUMBLE_ENUM
};

inline std::string_view KindName(uint16_t kind) {
  switch (kind) {
#define MAFIA_MUMBLE_NAME(number, name) \
  case number:                          \
    return #name;
    MAFIA_MUMBLE_MESSAGES(MAFIA_MUMBLE_NAME)
#undef MAFIA_MUMBLE_NAME
  }
  return "Unknown";
}

}  // namespace voice::mumble
