#include "home/scenes.h"

#include <stdexcept>

#include "engine/scene_manager.h"
#include "home/homepage.h"

namespace home {

void RegisterHomepageScene(engine::SceneManager& scenes, const ScreenServices& services) {
  scenes.Register("Homepage", [services](engine::SceneManager& s) {
    engine::Object* canvas = s.Find("Canvas");
    if (!canvas) throw std::runtime_error("Homepage scene lacks Canvas");
    canvas->Add<Homepage>(services);
  });
}

}  // namespace home
