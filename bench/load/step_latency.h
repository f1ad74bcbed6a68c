// How long a game step takes to reach a whole room, and the baseline beside it: one broadcast of
// the same step's bytes to as many subscribers, on the same broker in the same run.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/realtime/server_publisher.h"
#include "tests/support/server/game_server.h"
#include "tests/support/wire_player/wire_player.h"

namespace loadbench {

double Percentile(std::vector<double> values, double p);

// Per room and step, in ms: from the first arrival of any of the step's messages (its "speakers"
// go out first, ~30 µs after the server's publish on loopback) to the last of the room's players
// receiving its "states".
std::vector<double> StepLatencies(const std::map<std::string, std::vector<wireplayer::WirePlayer*>>& rooms);

// Listeners on a spare room's broadcast topic and one publisher, made with the threaded publisher the
// server uses (made before the players: its select() wants low descriptors).
class BroadcastBaseline {
 public:
  // `accounts`: listeners first, then the publisher (listeners + 1 of them).
  BroadcastBaseline(testsupport::GameServer& server, const std::vector<testsupport::Account>& accounts, int listeners);
  ~BroadcastBaseline();
  // Publishes `sample()` (once it is non-empty) every 25 ms until Stop, timing the last listener.
  void Start(std::function<std::string()> sample);
  std::vector<double> Stop();

 private:
  int listeners_;
  std::string room_ = "room-bench-baseline";
  std::string topic_;
  std::vector<std::unique_ptr<realtime::ServerPublisher>> subscribers_;
  std::unique_ptr<realtime::ServerPublisher> publisher_;
  std::mutex mutex_;
  std::vector<std::chrono::steady_clock::time_point> heard_;
  std::vector<double> samples_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace loadbench
