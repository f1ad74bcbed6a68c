/*
 * Assembles a headless client for screen tests around one engine with a virtual clock. Errors that
 * escape into the engine and all log lines are collected in the harness, where a test can read
 * them afterwards. A test registers the scenes, loads one, and then moves on either with RunUntil,
 * which waits for the real network, or with Advance, which moves the virtual time. The services
 * handed to the screens point into the harness, so the harness must outlive them.
 */
#include "tests/account/screen_harness.h"

#include "account/scenes.h"
#include "engine/scene_manager.h"
#include "home/scenes.h"
#include "platform/log/log.h"

namespace screens_test {

namespace {
platform::http::ClientOptions HttpOptions(const HarnessOptions& o) {
  platform::http::ClientOptions h;
  h.extra_ca_file = o.ca_file;
  return h;
}
platform::crash::Config CrashConfig(const std::string& folder) {
  platform::crash::Config c;
  c.data_folder = folder;
  c.upload_address = "";
  return c;
}
}  // namespace

HarnessOptions ServerAt(std::string domain, voice::Settings voice_settings) {
  HarnessOptions o;
  o.domain = std::move(domain);
  o.voice_settings = std::move(voice_settings);
  return o;
}

// Members are built in the order the class declares them, not the order written here. The
// directory, clock and engine therefore exist before the store and the client that use them, and
// the options are moved from last, after the other members have read them.
Harness::Harness(HarnessOptions options)
    : store(platform::prefs::Prefs::PathIn(dir.path()), &engine),
      http(engine, HttpOptions(options)),
      crash_config(CrashConfig(dir.path())),
      crash(crash_config),
      change_scene(engine.scenes(), crash),
      permissions(options.permissions),
      options_(std::move(options)) {
  engine.scenes().SetSceneFolder(testsupport::SourceDir() + "/scenes");
  engine.on_exception = [this](std::exception_ptr e, const std::string& where) {
    std::string what = "unknown";
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      what = ex.what();
    } catch (...) {
    }
    engine_errors.push_back(where + ": " + what);
  };
  // The sink belongs to the process-wide logger and captures this harness, so the destructor has
  // to remove it.
  platform::log::Default().SetSink([this](platform::log::Level, const std::string& line) {
    std::lock_guard<std::mutex> lock(log_mutex_);
    log_lines_.push_back(line);
  });
}

Harness::~Harness() {
  // End the screens while the services they hold still exist.
  engine.scenes().Register("Teardown", nullptr);
  // Loading an empty scene and ticking once ends the current screens while the members they point
  // to are still alive.
  engine.scenes().Load("Teardown");
  engine.Tick();
  platform::log::Default().SetSink(nullptr);
}

ScreenServices Harness::services() {
  ScreenServices s;
  s.app.engine = &engine;
  s.app.store = &store;
  s.app.http = &http;
  s.app.crash = &crash;
  s.app.change_scene = &change_scene;
  s.domain = options_.domain;
  s.crash_config = crash_config;
  s.permissions = &permissions;
  s.push = &push;
  s.clipboard = &clipboard;
  s.url_opener = &urls;
  s.screen = &screen;
  s.device = &device;
  s.voice = &voice;
  s.voice_settings = options_.voice_settings;
  s.gallery = &gallery;
  // Each random pick gives 0, so a screen that chooses at random behaves the same in every run.
  s.random = [](int) { return 0; };
  return s;
}

void Harness::RegisterScenes(bool with_home) {
  account::RegisterAuthenticationScene(engine.scenes(), services());
  if (with_home)
    home::RegisterHomepageScene(engine.scenes(), services());
  else
    engine.scenes().Register(ChangeScene::kHomepage, nullptr);
  // Registered without a controller, so a change to one of these scenes can complete without
  // running its screen's code.
  for (const char* bare :
       {ChangeScene::kLoadingRoom, ChangeScene::kProfile, ChangeScene::kRoles, ChangeScene::kHistories,
        ChangeScene::kScores, ChangeScene::kLottery, ChangeScene::kEducation, ChangeScene::kScenario})
    engine.scenes().Register(bare, nullptr);
}

void Harness::Load(const std::string& scene) {
  engine.scenes().Load(scene);
  engine.Tick();
}

bool Harness::RunUntil(const std::function<bool()>& done, double real_timeout) {
  return engine.RunUntil(done, real_timeout);
}

std::string Harness::AllLogs() {
  std::lock_guard<std::mutex> lock(log_mutex_);
  std::string all;
  for (auto& l : log_lines_) all += l + "\n";
  return all;
}

std::string Harness::CrashReports() { return testsupport::ReadFile(crash.reports_path()); }

}  // namespace screens_test
