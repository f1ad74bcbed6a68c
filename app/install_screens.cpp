#include "app/install_screens.h"

#include <QWidget>
#include <iostream>

#include "account/scenes.h"
#include "app/client_services.h"
#include "app/deep_link_relay.h"
#include "app/scripted_player.h"
#include "engine/engine.h"
#include "engine/scene_manager.h"
#include "foundation/format/android_utility.h"
#include "foundation/scene/change_scene.h"
#include "home/deep_links.h"
#include "home/scenes.h"
#include "platform/log/log.h"
#include "room/room_controller.h"

namespace app {

namespace {

constexpr const char* kShutdownScene = "Shutdown";
// How long the goodbye (leaving presence and the voice channel) may keep the process.
constexpr double kGoodbyeSeconds = 2.0;

std::string What(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown exception";
  }
}

class GameScreens final : public InstalledScreens {
 public:
  GameScreens(engine::Engine& engine, const ClientOptions& view, const ServiceOptions& options)
      : engine_(engine) {
    services_ = std::make_unique<ClientServices>(engine, options,
                                                 view.headless ? Presence::kHeadless : Presence::kDesktop);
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
    auto* links = &services_->deep_links;
    relay_ = std::make_unique<DeepLinkRelay>(LinkSocketPath(services_->data_dir),
                                             [links](const std::string& url) { links->Deliver(url); });
    room::LoadingRoom::Register(scenes, services_->room());
    scenes.Register(kShutdownScene, nullptr);

    if (options.script == "play") {
      ScriptOptions script;
      script.outbox = options.outbox;
      script.phone = options.phone;
      script.player_name = options.player_name;
      script.game = options.game;
      script.timeout = options.script_timeout;
      player_ = std::make_unique<ScriptedPlayer>(*services_, script, std::cout);
    }
  }

  ~GameScreens() override { TearDown(); }

  void Started(ClientHost& host) override {
    QWidget* window = &host.window();
    services_->screen.on_full_screen = [window](bool full) {
      if (full)
        window->showFullScreen();
      else if (window->isFullScreen())
        window->showNormal();
    };
    services_->screen.on_sleep_timeout = [](int timeout) {
      platform::log::Debug("screen sleep timeout " + std::to_string(timeout));
    };
    if (player_) player_->Start(host);
  }

  void Quitting() override {
    services_->screen.on_full_screen = nullptr;
    if (auto* room = room::LoadingRoom::instance) {
      room->OnApplicationQuit();
      // Let the goodbye reach the broker and the voice server.
      auto* voice = &services_->voice;
      engine_.RunUntil(
          [room, voice] {
            bool closed = !room->_realtime || room->_realtime->state() == realtime::ConnectionState::Closed;
            return closed && voice->active_channel_count() == 0;
          },
          kGoodbyeSeconds);
    }
    TearDown();
  }

  bool ends_run() const override { return player_ != nullptr; }

 private:
  // The scenes (and their controllers, the room's realtime client with them) end while every service
  // still exists; then the services go, the voice service among them.
  void TearDown() {
    if (!services_) return;
    relay_.reset();
    player_.reset();
    auto& scenes = engine_.scenes();
    for (auto& kept : std::vector<std::shared_ptr<engine::Object>>(scenes.kept())) scenes.Destroy(kept.get());
    scenes.Load(kShutdownScene);
    engine_.Tick();
    services_->store.Commit();
    engine_.on_exception = nullptr;
    foundation::AndroidUtility::UseLayer(nullptr);
    services_.reset();
  }

  engine::Engine& engine_;
  std::unique_ptr<ClientServices> services_;
  std::unique_ptr<ScriptedPlayer> player_;
  std::unique_ptr<DeepLinkRelay> relay_;
};

}  // namespace

std::unique_ptr<InstalledScreens> InstallGameScreens(engine::Engine& engine, const ClientOptions& view,
                                                     const ServiceOptions& services) {
  return std::make_unique<GameScreens>(engine, view, services);
}

}  // namespace app
