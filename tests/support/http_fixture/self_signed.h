// A throw-away certificate for 127.0.0.1 / localhost, so HTTPS tests run with verification on.
#pragma once

#include <string>

namespace testsupport {

struct SelfSigned {
  std::string cert_pem;
  std::string key_pem;
};

// A fresh EC key and a self-signed certificate with subjectAltName IP:127.0.0.1, DNS:localhost.
SelfSigned MakeSelfSigned();

}  // namespace testsupport
