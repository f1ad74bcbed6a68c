// The client's composition root without a front end: makes the services (ClientServices), registers
// the screens ("Authentication", "Homepage", the side screens, "LoadingRoom") with the deep links,
// reports escaped exceptions, and at the end runs the room's quit handler and unloads
// every scene before the services go, so the room never outlives the voice service. The desktop app
// and the bots build on it: one composition for both.
#pragma once

#include <functional>
#include <memory>

#include "services/client_services.h"
#include "services/service_options.h"

namespace engine {
class Engine;
}

namespace services {

class Composition {
 public:
  Composition(engine::Engine& engine, const ServiceOptions& options,
              const std::function<Devices(platform::permissions::Permissions&)>& devices = {});
  ~Composition();
  Composition(const Composition&) = delete;
  Composition& operator=(const Composition&) = delete;

  ClientServices& services() { return *services_; }

  // The application quits: the room (if any) leaves its channel and voice, and the goodbye may take
  // up to `goodbye_seconds` of frames; then everything is torn down.
  void Quit(double goodbye_seconds = 2.0);
  // Scenes first (the room's realtime client with them), then the services. Idempotent.
  void TearDown();

 private:
  engine::Engine& engine_;
  std::unique_ptr<ClientServices> services_;
};

}  // namespace services
