// The desktop client's main loop: Qt application, engine on the real clock, the scene view in a window
// (or offscreen), sound, and the frame driver.
#pragma once

#include <functional>

#include "app/client_options.h"

namespace engine {
class Engine;
}

namespace app {

// Installs the screens: runs once the engine exists and before the first scene loads (register scene
// controllers, services, hooks).
using InstallScreens = std::function<void(engine::Engine& engine, const ClientOptions& options)>;

// Returns the process exit code.
int RunClient(int argc, char** argv, const InstallScreens& install = {});

}  // namespace app
