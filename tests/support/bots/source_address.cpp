// Preloaded into a bot (LD_PRELOAD) to give it an address of its own, as each phone has: every IPv4
// connection it opens to a loopback server (the game server, the broker, the voice server) leaves from
// MAFIA_SOURCE_ADDRESS (another loopback address, 127.x.y.z) instead of 127.0.0.1. The voice server's
// flood ban counts connections per address; with one address per bot, a bench of many rooms at once
// is many players, not one flooding address. Without the variable nothing changes.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

namespace {
using ConnectFn = int (*)(int, const sockaddr*, socklen_t);

ConnectFn RealConnect() {
  static ConnectFn real = reinterpret_cast<ConnectFn>(dlsym(RTLD_NEXT, "connect"));
  return real;
}

bool Loopback(const sockaddr* to, socklen_t len) {
  if (!to || to->sa_family != AF_INET || len < static_cast<socklen_t>(sizeof(sockaddr_in))) return false;
  const auto* in = reinterpret_cast<const sockaddr_in*>(to);
  return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
}

// Binds an unbound TCP or UDP socket to the source address; a socket already bound keeps its address.
void BindSource(int fd, const char* source) {
  sockaddr_in bound{};
  socklen_t bound_len = sizeof bound;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_len) != 0 || bound.sin_family != AF_INET) return;
  if (bound.sin_port != 0 || bound.sin_addr.s_addr != htonl(INADDR_ANY)) return;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  if (inet_pton(AF_INET, source, &from.sin_addr) != 1) return;
  bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from);
}
}  // namespace

extern "C" int connect(int fd, const sockaddr* to, socklen_t len) {
  const char* source = std::getenv("MAFIA_SOURCE_ADDRESS");
  if (source && *source && Loopback(to, len)) BindSource(fd, source);
  ConnectFn real = RealConnect();
  if (!real) return -1;
  return real(fd, to, len);
}
