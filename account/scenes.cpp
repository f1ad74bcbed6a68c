/*
 * Registers the setup step that attaches the two sign-in controllers to their scene objects.
 */
#include "account/scenes.h"

#include <stdexcept>

#include "account/login_credentials.h"
#include "account/step2.h"
#include "engine/scene_manager.h"

namespace account {

void RegisterAuthenticationScene(engine::SceneManager& scenes, const ScreenServices& services) {
  // The services are captured by copy because the callback can run long after the caller's
  // reference is gone.
  scenes.Register("Authentication", [services](engine::SceneManager& s) {
    engine::Object* canvas = s.Find("Canvas");
    engine::Object* panel = s.Find("Canvas/step2");
    if (!canvas || !panel) throw std::runtime_error("Authentication scene lacks Canvas or Canvas/step2");
    canvas->Add<LoginCredentials>(services);
    panel->Add<Step2>(services);
  });
}

}  // namespace account
