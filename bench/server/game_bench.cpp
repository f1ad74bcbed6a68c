// Whole games at scale: 100 ranked rooms of 10 wire players each play to the end against one
// mafia-server at a high time scale. Printed: how long a step takes from its publish to its last
// recipient (p50, p99), the server's CPU time per room, and, in the same run on the same broker, one
// broadcast publish of the same step to ten subscribers as the baseline.
//
// The publish moment of a step is taken as the first arrival of any of its messages (its "speakers"
// go out first, ~30 µs from the server's publish on loopback); the last recipient is the last of the
// room's ten players to receive the step's "states".
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/realtime/server_publisher.h"
#include "platform/realtime/topics.h"
#include "tests/support/server/game_server.h"
#include "tests/support/wire_player/wire_player.h"

namespace {

using Clock = std::chrono::steady_clock;
using wireplayer::WirePlayer;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

double ProcessCpuSeconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  long utime = 0, stime = 0;
  fields >> utime >> stime;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

int EnvInt(const char* name, int fallback) {
  const char* v = getenv(name);
  return v ? std::max(1, atoi(v)) : fallback;
}

}  // namespace

int main() {
  const int kRooms = EnvInt("MAFIA_BENCH_ROOMS", 100);
  constexpr int kSeats = 10;
  constexpr int kTenSeatKind = 2;
  testsupport::GameServerOptions options;
  options.time_scale = EnvInt("MAFIA_BENCH_SCALE", 100);
  options.extra_args = {"--threads", "96"};
  testsupport::GameServer server(options);
  const int players_total = kRooms * kSeats;

  // Sign-in through the real endpoints (code from the outbox), in parallel.
  std::vector<testsupport::Account> accounts(players_total);
  {
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 32; ++t)
      threads.emplace_back([&] {
        for (int i; (i = next++) < players_total;) accounts[i] = server.SignIn("بازیکن " + std::to_string(i));
      });
    for (auto& t : threads) t.join();
  }
  std::vector<std::unique_ptr<WirePlayer>> players;
  for (int i = 0; i < players_total; ++i) {
    wireplayer::Policy policy;
    policy.seed = 9000 + i;
    policy.vote = 0.3;
    policy.light_log = i >= kSeats;  // the first room keeps whole messages (the baseline's sample step)
    players.push_back(std::make_unique<WirePlayer>(server, accounts[i], policy));
  }
  // Rooms fill one after the other: ten joins per room, then every client connects and asks.
  std::vector<std::string> channels;
  for (int r = 0; r < kRooms; ++r) {
    std::string channel;
    for (int s = 0; s < kSeats; ++s) {
      auto joined = players[r * kSeats + s]->JoinRanked(kTenSeatKind);
      if (!joined) {
        std::fprintf(stderr, "join refused\n");
        return 1;
      }
      channel = *joined->data->channel;
      players[r * kSeats + s]->Connect(channel);
    }
    channels.push_back(channel);
  }

  // The baseline's listeners: ten accounts of a spare room hear one broadcast topic.
  const std::string spare_room = "room-bench-baseline";
  std::vector<std::unique_ptr<realtime::ServerPublisher>> listeners;
  std::mutex heard_mutex;
  std::vector<Clock::time_point> heard;
  for (int k = 0; k < kSeats; ++k) {
    auto l = std::make_unique<realtime::ServerPublisher>(
        server.broker().account(accounts[k].connection(), accounts[k].token));
    l->Connect();
    l->Subscribe(realtime::topics::FromAnyClientFilter(spare_room, "activities"), [&](const std::string&, const std::string&) {
      std::lock_guard<std::mutex> lock(heard_mutex);
      heard.push_back(Clock::now());
    });
    listeners.push_back(std::move(l));
  }
  realtime::ServerPublisher broadcaster(server.broker().account(accounts[kSeats].connection(), accounts[kSeats].token));
  broadcaster.Connect();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // subscriptions in place

  const double cpu_before = ProcessCpuSeconds(server.pid());
  const auto started = Clock::now();
  for (auto& p : players) p->RequestStart();

  // While the games run, the baseline: the same step's payload, once, to the ten listeners.
  std::vector<double> baseline;
  std::string sample_step;
  std::atomic<bool> done{false};
  std::thread baseline_thread([&] {
    while (!done) {
      if (sample_step.empty()) {
        auto first = players[0]->WaitFor([](const wireplayer::Message& m) { return m.event == "states"; }, 0.05);
        if (first) sample_step = first->payload;
        if (sample_step.empty()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          continue;
        }
      }
      {
        std::lock_guard<std::mutex> lock(heard_mutex);
        heard.clear();
      }
      auto sent = Clock::now();
      broadcaster.Publish(realtime::topics::FromClient(spare_room, accounts[kSeats].connection(), "activities"),
                          sample_step);
      auto until = Clock::now() + std::chrono::seconds(2);
      while (Clock::now() < until) {
        {
          std::lock_guard<std::mutex> lock(heard_mutex);
          if (heard.size() >= static_cast<size_t>(kSeats)) {
            baseline.push_back(Ms(*std::max_element(heard.begin(), heard.end()) - sent));
            break;
          }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  });

  int finished = 0;
  auto deadline = Clock::now() + std::chrono::seconds(EnvInt("MAFIA_BENCH_SECONDS", 240));
  while (Clock::now() < deadline) {
    finished = 0;
    for (auto& p : players) finished += p->finished() ? 1 : 0;
    if (finished == players_total) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();
  const double cpu = ProcessCpuSeconds(server.pid()) - cpu_before;
  done = true;
  baseline_thread.join();

  // Per room and step: the first arrival of any of the step's messages, the last "states".
  std::vector<double> latencies;
  size_t steps = 0;
  for (int r = 0; r < kRooms; ++r) {
    std::map<std::string, std::pair<Clock::time_point, Clock::time_point>> by_step;  // checksum -> first, last
    for (int s = 0; s < kSeats; ++s) {
      auto messages = players[r * kSeats + s]->Messages();
      Clock::time_point first_of_step{};
      for (auto& m : messages) {
        if (m.event == "speakers") {
          if (first_of_step == Clock::time_point{}) first_of_step = m.at;
          continue;
        }
        if (m.event != "states" || m.checksum.empty()) continue;
        auto& entry = by_step[m.checksum];
        Clock::time_point first = first_of_step == Clock::time_point{} ? m.at : first_of_step;
        if (entry.first == Clock::time_point{} || first < entry.first) entry.first = first;
        if (m.at > entry.second) entry.second = m.at;
        first_of_step = {};
      }
    }
    for (auto& [checksum, times] : by_step) latencies.push_back(Ms(times.second - times.first));
    steps += by_step.size();
  }
  std::printf("game rooms: %d rooms x %d wire players at time scale %.0f, %d of %d players saw the win in %.1f s\n",
              kRooms, kSeats, options.time_scale, finished, players_total, wall);
  std::printf("step publish -> last recipient (per-recipient copies, pipelined): p50 %.3f ms  p99 %.3f ms  (%zu steps)\n",
              Percentile(latencies, 0.5), Percentile(latencies, 0.99), steps);
  std::printf("baseline: one broadcast publish of the same step to %d subscribers: p50 %.3f ms  p99 %.3f ms  (%zu)\n",
              kSeats, Percentile(baseline, 0.5), Percentile(baseline, 0.99), baseline.size());
  if (!baseline.empty() && Percentile(baseline, 0.5) > 0)
    std::printf("ratio to baseline: p50 %.2fx  p99 %.2fx\n", Percentile(latencies, 0.5) / Percentile(baseline, 0.5),
                Percentile(latencies, 0.99) / std::max(1e-9, Percentile(baseline, 0.99)));
  std::printf("server CPU: %.2f s for %d rooms = %.1f ms per room (%.1f ms per room-minute of game)\n", cpu, kRooms,
              1000 * cpu / kRooms, 1000 * cpu / kRooms / std::max(1e-9, wall * options.time_scale / 60));
  return finished == players_total ? 0 : 1;
}
