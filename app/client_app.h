// The desktop client's main loop: Qt application, engine on the real clock, the scene view in a window
// (or offscreen), sound, and the frame driver.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/client_options.h"

class QWidget;

namespace engine {
class Engine;
}

namespace app {

// What the running client offers the screens it installed.
class ClientHost {
 public:
  virtual ~ClientHost() = default;
  // Writes the current picture as <screenshot dir>/<name>.png; returns the file ("" when there is
  // no screenshot folder or the file cannot be written).
  virtual std::string Screenshot(const std::string& name) = 0;
  // Ends the event loop; RunClient returns `code`.
  virtual void Quit(int code) = 0;
  // The window the scenes are drawn in.
  virtual QWidget& window() = 0;
};

// The screens and the services they use, made by the installer and kept until the client ends.
class InstalledScreens {
 public:
  virtual ~InstalledScreens() = default;
  // The window exists and the first scene is about to load.
  virtual void Started(ClientHost& host) {}
  // The event loop has ended (window closed, Quit, SIGINT/SIGTERM): the screens' quit handlers run
  // here and may tick a few more frames. Afterwards the object is destroyed, still before the engine.
  virtual void Quitting() {}
  // True when the installed screens end the run themselves (a scripted player): a headless run then
  // has no time limit of its own and takes no automatic screenshots.
  virtual bool ends_run() const { return false; }
};

// Installs the screens: runs once the engine exists and before the first scene loads (register scene
// controllers, services, hooks). May return null when nothing needs to live on.
using InstallScreens =
    std::function<std::unique_ptr<InstalledScreens>(engine::Engine& engine, const ClientOptions& options)>;

// Returns the process exit code.
int RunClient(int argc, char** argv, const InstallScreens& install = {});

}  // namespace app
