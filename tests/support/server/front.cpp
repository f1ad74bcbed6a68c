/*
 * Runs nginx in front of a backend port for as long as the object lives. The constructor runs the
 * setup script first, takes a non-empty nginx.conf as the sign that it worked, then starts nginx
 * and returns once the port accepts connections. Either failure throws with the logs in the
 * message.
 */
#include "tests/support/server/front.h"

#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace testsupport {

Front::Front(const std::string& dir, int port, int backend_port, FrontLimits limits) : dir_(dir), port_(port) {
  {
    ChildProcess setup({"bash", SourceDir() + "/deploy/front-setup.sh", dir_, std::to_string(port_),
                        std::to_string(backend_port)},
                       dir_ + "/setup.log",
                       {{"MAFIA_FRONT_CONNECTIONS", std::to_string(limits.connections_per_address)},
                        {"MAFIA_FRONT_RATE", std::to_string(limits.requests_per_second)},
                        {"MAFIA_FRONT_BURST", std::to_string(limits.burst)}});
    // A script still running after 30 seconds is stopped when setup leaves this block.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (setup.Running() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ReadFile(dir_ + "/nginx.conf").empty())
    throw std::runtime_error("front-setup.sh failed: " + ReadFile(dir_ + "/setup.log"));
  // /usr/sbin is often missing from an ordinary user's PATH, so the full path is tried first.
  std::string nginx = access("/usr/sbin/nginx", X_OK) == 0 ? "/usr/sbin/nginx" : "nginx";
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{nginx, "-p", dir_, "-c", dir_ + "/nginx.conf", "-e", dir_ + "/error.log"},
      dir_ + "/nginx.out");
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < end) {
    // Ends the wait early when nginx exits. nginx has to stay in the foreground: if it detached,
    // the process watched here would end and count as a failure.
    if (!process_->Running()) break;
    if (WaitForTcp(port_, 0.2)) return;
  }
  throw std::runtime_error("nginx did not start on port " + std::to_string(port_) + ": " + Log());
}

Front::~Front() {
  // TERM is nginx's fast shutdown: the master ends its workers first.
  if (process_) process_->Stop(15, 5.0);
}

std::string Front::Log() const { return ReadFile(dir_ + "/error.log") + ReadFile(dir_ + "/nginx.out"); }

}  // namespace testsupport
