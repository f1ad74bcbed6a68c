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

  static Settings FromBuild();
};

}  // namespace voice
