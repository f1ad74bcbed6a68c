/*
 * Builds the client's services around the engine and ties them to the desktop. The constructor
 * makes the composition first, since the link relay and the scripted player are both given its
 * services; the window hooks wait for Started, which brings the host. Quitting unhooks the window,
 * drops the player and lets the composition leave within a time limit, and the destructor takes
 * down the rest.
 */
#include "app/install_screens.h"

#include <QWidget>
#include <iostream>

#include "app/qt_clipboard.h"
#include "app/qt_gallery.h"
#include "app/qt_url_opener.h"
#include "app/qt_voice_audio.h"
#include "app/deep_link_relay.h"
#include "app/scripted_player.h"
#include "platform/log/log.h"
#include "platform/permissions/permissions.h"
#include "services/composition.h"

namespace app {

namespace {

// How long the goodbye (leaving presence and the voice channel) may keep the process.
constexpr double kGoodbyeSeconds = 2.0;

// The desktop's own clipboard, gallery (a file dialog), browser, microphone and speaker; headless runs
// keep the headless kinds.
services::Devices DesktopDevices(platform::permissions::Permissions& permissions) {
  services::Devices d;
  d.clipboard = std::make_unique<QtClipboard>();
  d.gallery = std::make_unique<QtGallery>();
  auto opener = std::make_unique<QtUrlOpener>();
  opener->on_failure = [](const std::string& url) { platform::log::Warning("nothing opens " + url); };
  d.url_opener = std::move(opener);
  // The microphone stays closed when the player refused it.
  if (permissions.HasUserAuthorizedPermission(platform::permissions::kRecordAudio)) d.microphone = OpenQtMicrophone();
  d.speaker = OpenQtSpeaker();
  return d;
}

class GameScreens final : public InstalledScreens {
 public:
  GameScreens(engine::Engine& engine, const ClientOptions& view, const services::ServiceOptions& options) {
    std::function<services::Devices(platform::permissions::Permissions&)> devices;
    // A headless run leaves the function empty, so the composition gets no desktop devices from
    // here.
    if (!view.headless) devices = DesktopDevices;
    services::ServiceOptions scaled = options;
    scaled.clock_scale = view.time_scale;
    composition_ = std::make_unique<services::Composition>(engine, scaled, devices);
    auto& services = composition_->services();
    auto* links = &services.deep_links;
    // The callback keeps a bare pointer into the composition's services, so the relay must be gone
    // before they are.
    relay_ = std::make_unique<DeepLinkRelay>(LinkSocketPath(services.data_dir),
                                             [links](const std::string& url) { links->Deliver(url); });
    if (options.script == "play") {
      ScriptOptions script;
      script.outbox = options.outbox;
      script.phone = options.phone;
      script.player_name = options.player_name;
      script.game = options.game;
      // The script's limits are real seconds; it counts on the client's (possibly faster) clock.
      script.timeout = options.script_timeout * view.time_scale;
      // Scales the default that ScriptOptions brings, as no service option sets it: at time scale
      // 4 it becomes four times as many client seconds, the same real time.
      script.game_timeout *= view.time_scale;
      script.clock_scale = view.time_scale;
      script.until = options.script_game_over ? ScriptOptions::Until::kGameOver : ScriptOptions::Until::kSeated;
      script.seed = options.script_seed;
      script.visit_screens = true;
      player_ = std::make_unique<ScriptedPlayer>(composition_->services(), script, std::cout);
    }
  }

  ~GameScreens() override { TearDown(); }

  void Started(ClientHost& host) override {
    auto& services = composition_->services();
    QWidget* window = &host.window();
    // Asks for the normal window only when leaving full screen, so a false on a maximized window
    // does not shrink it.
    services.screen.on_full_screen = [window](bool full) {
      if (full)
        window->showFullScreen();
      else if (window->isFullScreen())
        window->showNormal();
    };
    services.screen.on_sleep_timeout = [](int timeout) {
      platform::log::Debug("screen sleep timeout " + std::to_string(timeout));
    };
    if (player_) player_->Start(host);
  }

  void Quitting() override {
    // The hook holds a bare window pointer; cleared first, it cannot be reached by anything the
    // goodbye runs.
    composition_->services().screen.on_full_screen = nullptr;
    player_.reset();
    composition_->Quit(kGoodbyeSeconds);
  }

  // True only while a scripted player exists: never without the "play" script, and no longer once
  // Quitting has dropped it.
  bool ends_run() const override { return player_ != nullptr; }

 private:
  // Relay and player go before the composition whose services they were given; resetting a player
  // already dropped by Quitting does nothing.
  void TearDown() {
    relay_.reset();
    player_.reset();
    composition_->TearDown();
  }

  std::unique_ptr<services::Composition> composition_;
  std::unique_ptr<ScriptedPlayer> player_;
  std::unique_ptr<DeepLinkRelay> relay_;
};

}  // namespace

std::unique_ptr<InstalledScreens> InstallGameScreens(engine::Engine& engine, const ClientOptions& view,
                                                     const services::ServiceOptions& services) {
  return std::make_unique<GameScreens>(engine, view, services);
}

}  // namespace app
