// How the game server reaches mumble-server's Ice interface: a loopback endpoint and the write secret,
// read from a file only its owner may read. The secret is never logged.
#pragma once

#include <optional>
#include <string>

namespace server::voice_gate {

struct GateSettings {
  std::string ice_host;  // loopback only
  int ice_port = 0;
  std::string secret;    // mumble-server's icesecretwrite; never logged
  int night_port = 0;    // port of the night voice server (a second virtual server)
};

// True for 127.0.0.0/8, ::1 and "localhost".
bool IsLoopback(const std::string& host);

// Reads the secret: the file's first line. Refuses a file that its group or others may read or write,
// an empty secret, or one that is not plain printable text (it travels in an Ice context).
std::optional<std::string> ReadSecretFile(const std::string& path, std::string* error);

// "HOST:PORT" with a loopback host, for the Ice endpoint.
bool ParseLoopbackEndpoint(const std::string& text, std::string* host, int* port);

}  // namespace server::voice_gate
