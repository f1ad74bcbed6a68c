// The game server's front for tests: nginx with the configuration deploy/front-setup.sh writes (TLS
// with a local authority, connection and request limits), on a free loopback port, passing requests
// to a game server's loopback HTTP port; stopped by its pid.
#pragma once

#include <memory>
#include <string>

#include "tests/support/process.h"

namespace testsupport {

struct FrontLimits {
  int connections_per_address = 4096;
  int requests_per_second = 100000;
  int burst = 100000;
};

class Front {
 public:
  // Writes the configuration into `dir` and starts nginx on `port`; throws when it does not come up.
  Front(const std::string& dir, int port, int backend_port, FrontLimits limits);
  ~Front();
  Front(const Front&) = delete;
  Front& operator=(const Front&) = delete;

  int port() const { return port_; }
  std::string ca_file() const { return dir_ + "/tls/ca.pem"; }
  std::string Log() const;

 private:
  std::string dir_;
  int port_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace testsupport
