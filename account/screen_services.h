// What the sign-in and home screens use besides the common context: the small platform layers and
// the voice service. `main` (the app, the bots, a test) owns every service and fills this in once.
#pragma once

#include <functional>
#include <string>

#include "foundation/context/app_context.h"
#include "platform/crash/reporter.h"
#include "platform/voice/settings.h"

namespace platform::permissions {
class Permissions;
}
namespace platform::push {
class PushService;
}
namespace platform::clipboard {
class Clipboard;
}
namespace platform::url_opener {
class UrlOpener;
}
namespace platform::screen {
class Screen;
}
namespace platform::device {
class Device;
}
namespace voice {
class Service;
}
namespace home {
class PushRegistration;
}
namespace platform::gallery {
class GalleryPicker;
}

struct ScreenServices {
  AppContext app;
  // The game server's base address; empty means Env::Domain() (tests point screens at their own).
  std::string domain;
  const std::string& base_address() const;
  // The crash reporter's configuration as `main` set it up; a sign-in starts from it and adds the
  // player (the reporter keeps no copy we could read back).
  platform::crash::Config crash_config;

  platform::permissions::Permissions* permissions = nullptr;
  platform::push::PushService* push = nullptr;
  platform::clipboard::Clipboard* clipboard = nullptr;
  platform::url_opener::UrlOpener* url_opener = nullptr;
  platform::screen::Screen* screen = nullptr;
  platform::device::Device* device = nullptr;
  voice::Service* voice = nullptr;
  // The device's image gallery; null: none (the upload says the gallery is not available).
  platform::gallery::GalleryPicker* gallery = nullptr;
  voice::Settings voice_settings = voice::Settings::FromBuild();
  // The home screen's push channel registration; may be null (no push channel in this run).
  home::PushRegistration* push_registration = nullptr;
  // Uniform in [0, n): the title music pick. Empty: a random device.
  std::function<int(int n)> random;
};
