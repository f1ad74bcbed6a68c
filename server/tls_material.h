// The server's TLS certificate, made at first start: a local CA and a server certificate signed by it
// (subjectAltName: localhost, 127.0.0.1 and the bind address). Clients trust the CA file.
#pragma once

#include <string>

namespace server {

struct TlsFiles {
  std::string ca_file;
  std::string cert_file;
  std::string key_file;
};

// Reuses <dir>/ca.pem, server-cert.pem and server-key.pem when present; otherwise writes new ones
// (keys readable by the owner only). Throws on failure.
TlsFiles EnsureTlsMaterial(const std::string& dir, const std::string& bind_address);

}  // namespace server
