// Turns the voice host into an address without stalling the frame loop: numeric addresses at once,
// names on a short-lived thread whose answer is posted back to the main thread.
#pragma once

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <string>

namespace engine {
class Engine;
}

namespace voice {

struct ResolvedAddress {
  sockaddr_storage addr{};
  socklen_t len = 0;
};

class Resolver {
 public:
  using Callback = std::function<void(bool ok, const ResolvedAddress&, const std::string& error)>;

  explicit Resolver(engine::Engine& engine) : engine_(engine) {}
  ~Resolver();
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;

  // Calls `done` on the main thread (never from inside Resolve). A new Resolve or Cancel drops the
  // previous request's answer.
  void Resolve(const std::string& host, int port, Callback done);
  void Cancel();

  // Numeric hosts only; false for a name.
  static bool ParseNumeric(const std::string& host, int port, ResolvedAddress& out);

 private:
  struct Job;
  engine::Engine& engine_;
  std::shared_ptr<Job> job_;
};

}  // namespace voice
