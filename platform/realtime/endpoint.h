// Where a broker is and who logs in to it.
#pragma once

#include <string>

namespace realtime {

struct BrokerEndpoint {
  std::string host;
  int port = 0;
  std::string username;
  std::string password;
};

}  // namespace realtime
