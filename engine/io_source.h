// Anything with sockets the frame loop must wait on: curl multi, the MQTT client, the voice connection.
#pragma once

#include <poll.h>

#include <span>
#include <vector>

namespace engine {

class IoSource {
 public:
  virtual ~IoSource() = default;

  // Adds the sockets to wait on before the next step. `max_wait` (seconds) starts at the frame deadline;
  // a source lowers it when it needs a timer of its own (keepalive, retransmit) sooner.
  virtual void collect(std::vector<pollfd>& fds, double& max_wait) = 0;

  // Called once a frame on the main thread after the wait, with exactly the entries this source added
  // (revents filled in). Does the source's read/write/misc work and delivers its callbacks.
  virtual void step(std::span<const pollfd> polled) = 0;
};

}  // namespace engine
