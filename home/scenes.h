// Wires the home scene's controller when "Homepage" loads.
#pragma once

#include <string>
#include <vector>

#include "account/screen_services.h"

namespace engine {
class SceneManager;
}

namespace home {

// Homepage on "Canvas".
void RegisterHomepageScene(engine::SceneManager& scenes, const ScreenServices& services);
// The side screens the home screen leads to, each controller on its scene's "Canvas".
void RegisterSideScenes(engine::SceneManager& scenes, const ScreenServices& services);
// The names RegisterSideScenes registers.
const std::vector<std::string>& SideSceneNames();

}  // namespace home
