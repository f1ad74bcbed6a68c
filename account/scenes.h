// Wires the sign-in scene's controllers when "Authentication" loads.
#pragma once

#include "account/screen_services.h"

namespace engine {
class SceneManager;
}

namespace account {

// LoginCredentials on "Canvas", Step2 on its panel "Canvas/step2" (it starts when the panel shows).
void RegisterAuthenticationScene(engine::SceneManager& scenes, const ScreenServices& services);

}  // namespace account
