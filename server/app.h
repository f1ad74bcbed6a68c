// mafia-server as one object: storage, broker connections, services and the HTTP listener.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "server/config.h"

namespace server {

class App {
 public:
  explicit App(Config config);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Prepares everything; false with `error` when the server cannot run.
  bool Init(std::string* error);
  // Serves until Stop(); false when the port cannot be bound.
  bool Run(std::string* error);
  void Stop();
  bool running() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace server
