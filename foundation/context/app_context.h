// The services a screen controller may use, handed to it when its scene starts (no globals).
// `main` (the app, the bots, a test) owns the services and wires them here once.
#pragma once

namespace engine {
class Engine;
}
namespace platform::prefs {
class Prefs;
}
namespace platform::http {
class Client;
}
namespace platform::crash {
class Reporter;
}
class ChangeScene;

struct AppContext {
  engine::Engine* engine = nullptr;
  platform::prefs::Prefs* store = nullptr;
  platform::http::Client* http = nullptr;
  platform::crash::Reporter* crash = nullptr;
  ChangeScene* change_scene = nullptr;
  // Screen-specific services (realtime, voice, push, permissions, clipboard, URL opener, device texts)
  // are added by the layers that bring them, as further pointers here.
};
