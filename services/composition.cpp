/*
 * Builds the client's services and hangs everything else on them: the status-bar layer, the
 * engine's exception handler and the scene registrations all draw on the one services object. Quit
 * first gives a live room some frames to say goodbye, then goes on to TearDown, which the
 * destructor also calls. TearDown empties the scenes and detaches the handler and the layer before
 * it frees the services, and that order must hold.
 */
#include "services/composition.h"

#include <string>
#include <vector>

#include "account/scenes.h"
#include "engine/engine.h"
#include "engine/scene_manager.h"
#include "foundation/format/android_utility.h"
#include "foundation/scene/change_scene.h"
#include "home/deep_links.h"
#include "home/scenes.h"
#include "platform/log/log.h"
#include "room/room_controller.h"

namespace services {

namespace {

constexpr const char* kShutdownScene = "Shutdown";

std::string What(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

Composition::Composition(engine::Engine& engine, const ServiceOptions& options,
                         const std::function<Devices(platform::permissions::Permissions&)>& devices)
    : engine_(engine) {
  services_ = std::make_unique<ClientServices>(engine, options, devices);
  foundation::AndroidUtility::UseLayer(&services_->status_bar);
  platform::crash::Reporter* crash = &services_->crash;
  engine.on_exception = [crash](std::exception_ptr e, const std::string& where) {
    platform::log::Error("exception in " + where + ": " + What(e));
    crash->Notify(e);
  };

  auto& scenes = engine.scenes();
  account::RegisterAuthenticationScene(scenes, services_->screens());
  home::RegisterHomepageScene(scenes, services_->screens());
  home::RegisterSideScenes(scenes, services_->screens());
  home::AttachDeepLinks(scenes, services_->screens(), &services_->deep_links);
  room::LoadingRoom::Register(scenes, services_->room());
  scenes.Register(kShutdownScene, nullptr);
}

Composition::~Composition() { TearDown(); }

void Composition::Quit(double goodbye_seconds) {
  if (!services_) return;
  if (auto* room = room::LoadingRoom::instance) {
    room->OnApplicationQuit();
    // Let the goodbye reach the broker and the voice server.
    auto* voice = &services_->table_voice;
    engine_.RunUntil(
        [room, voice] {
          // A room without a realtime client counts as closed, so the wait then depends on the
          // voice channels alone.
          bool closed = !room->_realtime || room->_realtime->state() == realtime::ConnectionState::Closed;
          return closed && voice->active_channel_count() == 0;
        },
        goodbye_seconds);
  }
  TearDown();
}

void Composition::TearDown() {
  if (!services_) return;
  auto& scenes = engine_.scenes();
  // Walks a copy, since destroying an object may change the scene manager's own list.
  for (auto& kept : std::vector<std::shared_ptr<engine::Object>>(scenes.kept())) scenes.Destroy(kept.get());
  scenes.Load(kShutdownScene);
  engine_.Tick();
  // Committed after the scenes are gone, so that what they write to the store while ending is
  // saved too.
  services_->store.Commit();
  // The handler holds a raw pointer to the crash reporter inside the services, so it has to go
  // before they do.
  engine_.on_exception = nullptr;
  foundation::AndroidUtility::UseLayer(nullptr);
  services_.reset();
}

}  // namespace services
