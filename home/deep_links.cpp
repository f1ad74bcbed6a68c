/*
 * Keeps one handler for incoming links and turns a link into a scene load. Start claims the shared
 * instance, subscribes to the source and then handles the link that launched the application, if
 * there is one. Launch links and later ones go through the same checks: a listed and registered
 * screen, and a stored player name.
 */
#include "home/deep_links.h"

#include <memory>

#include "engine/engine.h"
#include "engine/object.h"
#include "engine/scene_manager.h"
#include "foundation/format/store_keys.h"
#include "foundation/scene/change_scene.h"
#include "platform/deep_link/deep_link.h"
#include "platform/log/log.h"
#include "platform/prefs/prefs.h"

namespace {
constexpr const char* kNone = "[none]";
// Only screens that stand on their own for a signed-in player; the sign-in and the room are reached
// by their own flows.
constexpr const char* kLinkable[] = {ChangeScene::kHomepage, ChangeScene::kProfile, ChangeScene::kRoles,
                                     ChangeScene::kHistories, ChangeScene::kScores, ChangeScene::kLottery,
                                     ChangeScene::kEducation};
}  // namespace

ProcessDeepLinkMngr::~ProcessDeepLinkMngr() {
  // A duplicate skips this, so its end leaves the first handler's subscription in place. The
  // callback captures this and must be cleared before the handler is gone.
  if (Instance == this) {
    Instance = nullptr;
    if (source_) source_->on_link = nullptr;
  }
}

void ProcessDeepLinkMngr::Start() {
  auto& scenes = engine().scenes();
  // The duplicate returns before subscribing, so it never replaces the first handler's callback.
  if (Instance && Instance != this) {
    scenes.Destroy(object());
    return;
  }
  Instance = this;
  if (source_) source_->on_link = [this](const std::string& url) { onDeepLinkActivated(url); };
  std::string launch = source_ ? source_->launch_url() : std::string();
  if (!launch.empty())
    onDeepLinkActivated(launch);
  else
    deeplinkURL = kNone;
  scenes.DontDestroyOnLoad(object());
}

void ProcessDeepLinkMngr::onDeepLinkActivated(const std::string& url) {
  deeplinkURL = url;
  size_t question = url.find('?');
  if (question == std::string::npos) return;
  std::string target = url.substr(question + 1);
  // Cuts at a second question mark: "x?Profile?y" gives "Profile". Other separators stay in the
  // target, so "x?Profile&y" matches no screen.
  if (size_t next = target.find('?'); next != std::string::npos) target.resize(next);
  bool linkable = false;
  for (const char* name : kLinkable) linkable = linkable || target == name;
  auto& scenes = engine().scenes();
  if (!linkable || !scenes.IsRegistered(target)) {
    platform::log::Info("deep link ignored: " + target);
    return;
  }
  // The link is not queued; signing in later doesn't open it from here.
  if (!services_.app.store->HasKey(foundation::keys::kName)) {
    platform::log::Info("deep link ignored until a player signs in: " + target);
    return;
  }
  scenes.Load(target);
}

namespace home {

void AttachDeepLinks(engine::SceneManager& scenes, const ScreenServices& services,
                     platform::deep_link::DeepLinkSource* source) {
  auto holder = engine::Object::Create("DeepLinks");
  engine::Object* object = scenes.Add(holder);
  object->Add<ProcessDeepLinkMngr>(services, source);
}

}  // namespace home
