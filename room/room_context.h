// What the room controller needs from outside, handed to it when its scene starts.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/context/app_context.h"
#include "mafia/build_settings.h"
#include "platform/realtime/client.h"

namespace realtime {
struct ClientOptions;
}
namespace voice {
class Service;
}

namespace room {

struct RoomContext {
  AppContext app;
  // The process's voice service, signed in from the home screen (null: the room runs without voice).
  voice::Service* voice = nullptr;
  // Makes the realtime client of one room visit (the app and the bots: an MqttClient on the engine).
  std::function<std::unique_ptr<realtime::Client>(const realtime::ClientOptions&)> make_realtime;
  // Broker address of the realtime client (the build settings unless overridden).
  std::string realtime_host = mafia::build::kRealtimeHost;
  int realtime_port = mafia::build::kRealtimePort;
  // The game server's base address (Env::Domain()) and the banner picture's address.
  std::string base_address;
  std::string banner_url = mafia::build::kBannerUrl;
};

}  // namespace room
