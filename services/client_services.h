// Every service of the client, made once on the engine's clock and owned here: the store,
// HTTP, crash reports and log in the data folder, the status bar, permissions, device texts, screen,
// clipboard and URL opener, the voice service with its audio devices, push over the broker and the
// realtime settings of the room. The screens get non-owning views of them (ScreenServices,
// RoomContext). Members are declared in the order they may depend on each other and are destroyed in
// reverse; the scenes that use them must be gone first (see Composition).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "account/screen_services.h"
#include "services/service_options.h"
#include "foundation/scene/change_scene.h"
#include "home/push_registration.h"
#include "platform/audio/device.h"
#include "platform/clipboard/clipboard.h"
#include "platform/crash/reporter.h"
#include "platform/deep_link/deep_link.h"
#include "platform/device/device.h"
#include "platform/gallery/gallery.h"
#include "platform/http/client.h"
#include "platform/permissions/desktop_permissions.h"
#include "platform/prefs/prefs.h"
#include "platform/push/broker_push.h"
#include "platform/realtime/mqtt_client.h"
#include "platform/screen/screen.h"
#include "platform/status_bar/desktop_status_bar.h"
#include "platform/url_opener/url_opener.h"
#include "platform/voice/day_night_voice.h"
#include "platform/voice/mumble_service.h"
#include "platform/voice/settings.h"
#include "room/room_context.h"

namespace engine {
class Engine;
}

namespace services {

// The devices a front end brings (the desktop's sound, clipboard and browser). Whatever is left empty
// is the headless kind: silence in, a recording sink out, a recording clipboard and URL opener.
struct Devices {
  std::unique_ptr<platform::clipboard::Clipboard> clipboard;
  std::unique_ptr<platform::gallery::GalleryPicker> gallery;
  std::unique_ptr<platform::url_opener::UrlOpener> url_opener;
  std::unique_ptr<audio::CaptureDevice> microphone;
  std::unique_ptr<audio::PlaybackDevice> speaker;
};

class ClientServices {
 public:
  // Sets the game server's address (Env) before anything reads it, opens the data folder, configures
  // the log. `devices` is called once the permissions exist (a microphone the player refused is not
  // opened). Throws std::runtime_error when the data folder or the store cannot be opened.
  ClientServices(engine::Engine& engine, const ServiceOptions& options,
                 const std::function<Devices(platform::permissions::Permissions&)>& devices = {});
  ~ClientServices();
  ClientServices(const ClientServices&) = delete;
  ClientServices& operator=(const ClientServices&) = delete;

  // What the sign-in and home screens are handed.
  ScreenServices screens();
  // What the room is handed.
  room::RoomContext room();

  engine::Engine& engine;
  const std::string data_dir;
  const std::string base_address;  // Env::Domain(), fixed from here on
  const std::string banner_url;
  platform::crash::Config crash_config;
  platform::crash::Reporter crash;
  platform::prefs::Prefs store;
  platform::http::Client http;
  ChangeScene change_scene;
  platform::status_bar::DesktopStatusBar status_bar;
  platform::permissions::DesktopPermissions permissions;
  platform::device::DesktopDevice device;
  platform::screen::DesktopScreen screen;
  std::unique_ptr<platform::clipboard::Clipboard> clipboard;
  std::unique_ptr<platform::url_opener::UrlOpener> url_opener;
  std::unique_ptr<audio::CaptureDevice> microphone;
  std::unique_ptr<audio::PlaybackDevice> speaker;
  voice::Settings voice_settings;
  voice::MumbleService voice;        // the room's channel (the day server)
  voice::MumbleService night_voice;  // a dark-team player's night channel, on a gated stack
  // What the screens and the room are handed: both connections as one service.
  voice::DayNightVoice table_voice;
  std::unique_ptr<platform::gallery::GalleryPicker> gallery;
  platform::deep_link::StaticDeepLinkSource deep_links;
  realtime::ClientOptions realtime_base;
  // Owns the realtime clients the push service rides on, so it is declared (and outlives) before it.
  home::PushRegistration push_registration;
  platform::push::BrokerPushService push;
};

}  // namespace services
