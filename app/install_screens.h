// mafia-client's screens: the shared composition (services/composition.h) with the desktop's devices,
// the window's full-screen hook and, when asked for, the scripted player.
#pragma once

#include <memory>

#include "app/client_app.h"
#include "services/service_options.h"

namespace app {

std::unique_ptr<InstalledScreens> InstallGameScreens(engine::Engine& engine, const ClientOptions& view,
                                                     const services::ServiceOptions& services);

}  // namespace app
