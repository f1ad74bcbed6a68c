// Wires the home scene's controller when "Homepage" loads.
#pragma once

#include "account/screen_services.h"

namespace engine {
class SceneManager;
}

namespace home {

// Homepage on "Canvas".
void RegisterHomepageScene(engine::SceneManager& scenes, const ScreenServices& services);

}  // namespace home
