// What the voice service needs to reach its server. The defaults come from the build settings; the
// app and the bots may override each field from the command line.
#pragma once

#include <string>

namespace voice {

struct Settings {
  // The voice server's address.
  std::string host;
  int port = 0;
  // The name the server's certificate must carry (and the TLS server name sent). Empty: the host.
  std::string domain;
  // Our operator name, sent as the client release text.
  std::string issuer;
  // The server password of the operator's voice server; empty when it has none. A secret: never
  // logged.
  std::string token_key;
  // A PEM file of certificates to trust instead of the system's (the local server's self-signed one).
  // Verification stays on either way.
  std::string trusted_cert_file;

  // The voice server is run by the game server's gate: the password we present is the account's
  // bearer token (no server password), and the rooms' channels are the server's own (we wait for a
  // room's channel instead of making it).
  bool gated = false;
  // The gate's night server (a dark-team player's second connection, same certificate and domain as
  // the day server). Empty host: none.
  std::string night_host;
  int night_port = 0;
  // The night server's certificate when it is not the day server's. Empty: trusted_cert_file.
  std::string night_trusted_cert_file;

  static Settings FromBuild();
};

}  // namespace voice
