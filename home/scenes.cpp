/*
 * Ties scene names to the controllers that run them. Each registration stores a callback that
 * finds the scene's Canvas and adds the controller to it, handing over the shared services. A
 * scene without a Canvas throws, with the scene's name in the message. SideSceneNames repeats the
 * names used by RegisterSideScenes, so a new side screen has to be entered in both.
 */
#include "home/scenes.h"

#include <stdexcept>

#include "account/profile.h"
#include "engine/scene_manager.h"
#include "foundation/scene/change_scene.h"
#include "home/education.h"
#include "home/histories.h"
#include "home/homepage.h"
#include "home/lottery.h"
#include "home/roles.h"
#include "home/scenario.h"
#include "home/scores.h"

namespace home {

void RegisterHomepageScene(engine::SceneManager& scenes, const ScreenServices& services) {
  scenes.Register("Homepage", [services](engine::SceneManager& s) {
    engine::Object* canvas = s.Find("Canvas");
    if (!canvas) throw std::runtime_error("Homepage scene lacks Canvas");
    canvas->Add<Homepage>(services);
  });
}

namespace {
template <class Controller>
void RegisterOnCanvas(engine::SceneManager& scenes, const std::string& name, const ScreenServices& services) {
  // The services and the name are captured by copy, because the callback is kept after this
  // function returns and its reference parameters may be gone by then.
  scenes.Register(name, [services, name](engine::SceneManager& s) {
    engine::Object* canvas = s.Find("Canvas");
    if (!canvas) throw std::runtime_error(name + " scene lacks Canvas");
    canvas->Add<Controller>(services);
  });
}
}  // namespace

// Built on the first call and kept for the life of the program, so callers may hold on to the
// reference.
const std::vector<std::string>& SideSceneNames() {
  static const std::vector<std::string> names = {ChangeScene::kEducation, ChangeScene::kRoles,
                                                 ChangeScene::kScores,    ChangeScene::kHistories,
                                                 ChangeScene::kLottery,   ChangeScene::kProfile,
                                                 ChangeScene::kScenario};
  return names;
}

void RegisterSideScenes(engine::SceneManager& scenes, const ScreenServices& services) {
  RegisterOnCanvas<Education>(scenes, ChangeScene::kEducation, services);
  RegisterOnCanvas<Roles>(scenes, ChangeScene::kRoles, services);
  RegisterOnCanvas<Scores>(scenes, ChangeScene::kScores, services);
  RegisterOnCanvas<Histories>(scenes, ChangeScene::kHistories, services);
  RegisterOnCanvas<Lottery>(scenes, ChangeScene::kLottery, services);
  RegisterOnCanvas<Profile>(scenes, ChangeScene::kProfile, services);
  RegisterOnCanvas<Scenario>(scenes, ChangeScene::kScenario, services);
}

}  // namespace home
