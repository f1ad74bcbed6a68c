// Everything a sign-in or home screen needs, headless, under a virtual clock: a temporary store, the
// HTTP client, the crash reporter, the small platform layers in their headless forms, the scene
// folder of the repository, and a capture of every log line.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "account/screen_services.h"
#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/object.h"
#include "engine/scene_manager.h"
#include "foundation/scene/change_scene.h"
#include "platform/clipboard/clipboard.h"
#include "platform/crash/reporter.h"
#include "platform/device/device.h"
#include "platform/gallery/gallery.h"
#include "platform/http/client.h"
#include "platform/permissions/desktop_permissions.h"
#include "platform/prefs/prefs.h"
#include "platform/push/recording_push.h"
#include "platform/screen/screen.h"
#include "platform/url_opener/url_opener.h"
#include "platform/voice/mumble_service.h"
#include "tests/support/process.h"

namespace screens_test {

struct HarnessOptions {
  std::string domain;                                // the game server's base address
  std::string ca_file;                               // its certificate, for https
  platform::permissions::DesktopPolicy permissions;  // refusals
  voice::Settings voice_settings;                    // where the voice service signs in (the home screen)
};

// Options pointing at one game server (and voice server, when given).
HarnessOptions ServerAt(std::string domain, voice::Settings voice_settings = {});

class Harness {
 public:
  explicit Harness(HarnessOptions options);
  ~Harness();

  ScreenServices services();
  // Registers Authentication (and, with `with_home`, Homepage) with their controllers; the screens
  // they lead to are bare scenes (their files, when present, without controllers).
  void RegisterScenes(bool with_home = true);
  void Load(const std::string& scene);
  const std::string& active_scene() { return engine.scenes().active_scene(); }

  // Ticks without moving the virtual clock until `done` (the network is real).
  bool RunUntil(const std::function<bool()>& done, double real_timeout = 15);
  // Moves the virtual clock.
  void Advance(double seconds) { engine.Advance(seconds); }

  template <class C>
  C* Find(const std::string& path) {
    engine::Object* o = engine.scenes().Find(path);
    return o ? o->Get<C>() : nullptr;
  }
  engine::Object* Obj(const std::string& path) { return engine.scenes().Find(path); }
  bool Shown(const std::string& path) {
    engine::Object* o = Obj(path);
    return o && o->active_in_hierarchy();
  }

  // Every log line and crash report so far, joined.
  std::string AllLogs();
  std::string CrashReports();
  std::vector<std::string> engine_errors;

  testsupport::TempDir dir;
  engine::VirtualClock clock;
  engine::Engine engine{clock};
  platform::prefs::Prefs store;
  platform::http::Client http;
  platform::crash::Config crash_config;
  platform::crash::Reporter crash;
  ChangeScene change_scene;
  platform::permissions::DesktopPermissions permissions;
  platform::push::RecordingPushService push{engine};
  platform::clipboard::RecordingClipboard clipboard;
  platform::url_opener::RecordingUrlOpener urls;
  platform::screen::HeadlessScreen screen;
  platform::device::HeadlessDevice device;
  voice::MumbleService voice{engine};
  platform::gallery::HeadlessGallery gallery;

 private:
  HarnessOptions options_;
  std::mutex log_mutex_;
  std::vector<std::string> log_lines_;
};

}  // namespace screens_test
