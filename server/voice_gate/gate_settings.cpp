/*
 * Checks the settings of the Ice connection: the host must be loopback and the secret file closed
 * to group and others. Failures come back as nullopt or false. ReadSecretFile also gives a reason
 * in error, and ParseLoopbackEndpoint leaves host and port untouched unless the whole text passes.
 */
#include "server/voice_gate/gate_settings.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <fstream>

namespace server::voice_gate {

bool IsLoopback(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

std::optional<std::string> ReadSecretFile(const std::string& path, std::string* error) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) {
    *error = "voice Ice secret file missing: " + path;
    return std::nullopt;
  }
  // Mode 0640 leaves 040 under the mask and is refused; 0600 leaves 0.
  if (!S_ISREG(st.st_mode) || (st.st_mode & 077) != 0) {
    *error = "voice Ice secret file must be a regular file of mode 600 or stricter: " + path;
    return std::nullopt;
  }
  std::ifstream in(path);
  std::string secret;
  std::getline(in, secret);
  if (!secret.empty() && secret.back() == '\r') secret.pop_back();
  bool printable = !secret.empty();
  for (unsigned char c : secret) printable = printable && c > 32 && c < 127;
  if (!printable) {
    *error = "voice Ice secret file holds no usable secret: " + path;
    return std::nullopt;
  }
  return secret;
}

bool ParseLoopbackEndpoint(const std::string& text, std::string* host, int* port) {
  // Splitting at the last colon keeps IPv6 whole: "[::1]:6502" gives "[::1]" and "6502".
  auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string h = text.substr(0, colon);
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  std::string p = text.substr(colon + 1);
  if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos) return false;
  int n = std::stoi(p);
  if (n < 1 || n > 65535 || !IsLoopback(h)) return false;
  *host = h;
  *port = n;
  return true;
}

}  // namespace server::voice_gate
