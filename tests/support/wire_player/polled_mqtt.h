// A wire player's MQTT connection, driven by a few shared network threads that poll() every
// socket, instead of a thread per client inside libmosquitto (its threaded loop waits with select(),
// which cannot hold a descriptor past 1,024, so one process could not host a thousand players).
// Subscribe-and-listen plus the odd presence publish is all a wire player needs: no reconnection.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/realtime/endpoint.h"

namespace wireplayer {

class PolledMqtt {
 public:
  using Handler = std::function<void(const std::string& topic, const std::string& payload)>;

  explicit PolledMqtt(realtime::BrokerEndpoint endpoint);
  ~PolledMqtt();
  PolledMqtt(const PolledMqtt&) = delete;
  PolledMqtt& operator=(const PolledMqtt&) = delete;

  // Connects and waits (up to 5 s) for the broker to accept the login.
  bool Connect();
  // `handler` runs on a network thread for every message on `filter` (QoS 1).
  bool Subscribe(const std::string& filter, Handler handler);
  // QoS 1, queued; the network thread sends it and takes the acknowledgement.
  bool Publish(const std::string& topic, const std::string& payload, bool retain);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace wireplayer
