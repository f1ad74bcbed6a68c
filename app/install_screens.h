// The composition root of mafia-client: makes the services (ClientServices), registers the screens
// ("Authentication", "Homepage", "LoadingRoom"), and at the end runs the room's quit handler and
// unloads every scene before the services go, so the room never outlives the voice service.
#pragma once

#include <memory>

#include "app/client_app.h"
#include "app/service_options.h"

namespace app {

std::unique_ptr<InstalledScreens> InstallGameScreens(engine::Engine& engine, const ClientOptions& view,
                                                     const ServiceOptions& services);

}  // namespace app
