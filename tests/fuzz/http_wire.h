// One HTTP/1.1 exchange on a fresh loopback connection, bytes as given: for driving a server with
// requests a well-behaved client would never send.
#pragma once

#include <string>

namespace fuzzing {

struct WireAnswer {
  int status = 0;  // 0: no answer
  std::string body;
  std::string error;  // why there is no answer
};

// Sends `request` to 127.0.0.1:port, reads until the server closes (bounded by `timeout_ms`).
WireAnswer Exchange(int port, const std::string& request, int timeout_ms = 10000);

}  // namespace fuzzing
