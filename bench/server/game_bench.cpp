// Whole games at scale: ranked rooms of 10 wire players each (100 by default, MAFIA_BENCH_ROOMS) play to the end
// against one mafia-server at a high time scale. The players' MQTT sockets are polled by a few shared
// network threads (a thread per client in libmosquitto would wait with select(), capped at 1,024
// descriptors), and the descriptor limit is raised for this process, the broker and the server. Printed: how long a step takes from its publish to its last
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
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/load/process_cpu.h"
#include "bench/load/refusals.h"
#include "bench/load/step_latency.h"
#include "tests/support/server/game_server.h"
#include "tests/support/wire_player/wire_player.h"

namespace {

using Clock = std::chrono::steady_clock;
using wireplayer::WirePlayer;

int EnvInt(const char* name, int fallback) {
  const char* v = getenv(name);
  return v ? std::max(1, atoi(v)) : fallback;
}

// Three descriptors a player (its socket and libmosquitto's wake-up pair) plus an HTTP socket each
// in flight; the broker and the server, started from here, inherit the limit.
void RaiseDescriptorLimit(int players) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  const rlim_t wanted = static_cast<rlim_t>(players) * 6 + 1024;
  if (limit.rlim_cur >= wanted) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
  setrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < wanted)
    std::fprintf(stderr, "descriptor limit %lu is below the %lu this size wants\n",
                 static_cast<unsigned long>(limit.rlim_cur), static_cast<unsigned long>(wanted));
}

}  // namespace

int main() {
  // One bench process holds every wire client.
  const int kRooms = EnvInt("MAFIA_BENCH_ROOMS", 100);
  constexpr int kSeats = 10;
  constexpr int kTenSeatKind = 2;
  RaiseDescriptorLimit(kRooms * kSeats);
  testsupport::GameServerOptions options;
  options.time_scale = EnvInt("MAFIA_BENCH_SCALE", 100);
  options.extra_args = {"--threads", "96"};
  testsupport::GameServer server(options);
  const int players_total = kRooms * kSeats;

  const auto bench_start = Clock::now();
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
  std::fprintf(stderr, "signed in %d players in %.1f s\n", players_total,
               std::chrono::duration<double>(Clock::now() - bench_start).count());
  // The baseline's listeners: ten accounts of a spare room hear one broadcast topic (made before the
  // players: the threaded publisher's select() wants low descriptors).
  loadbench::BroadcastBaseline baseline(server, accounts, kSeats);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // subscriptions in place
  std::vector<std::unique_ptr<WirePlayer>> players;
  for (int i = 0; i < players_total; ++i) {
    wireplayer::Policy policy;
    policy.seed = 9000 + i;
    policy.vote = 0.3;
    policy.light_log = i >= kSeats;  // the first room keeps whole messages (the baseline's sample step)
    players.push_back(std::make_unique<WirePlayer>(server, accounts[i], policy));
  }
  // Every player joins and connects at once, from many threads; the matchmaking fills the rooms.
  {
    std::atomic<int> next{0}, refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&] {
        for (int i; (i = next++) < players_total;) {
          std::optional<wireplayer::General> joined;
          for (int attempt = 0; attempt < 3 && !joined; ++attempt) joined = players[i]->JoinRanked(kTenSeatKind);
          bool connected = false;
          for (int attempt = 0; joined && attempt < 3 && !connected; ++attempt)
            connected = players[i]->Connect(*joined->data->channel);
          if (!joined || !connected) {
            if (refused++ < 3) std::fprintf(stderr, "player %d: %s\n", i, joined ? "no broker connection" : "join refused");
          }
        }
      });
    for (auto& t : threads) t.join();
    if (refused) {
      std::fprintf(stderr, "%d joins or connections failed\n", refused.load());
      return 1;
    }
  }
  std::fprintf(stderr, "joined and connected in %.1f s\n", std::chrono::duration<double>(Clock::now() - bench_start).count());
  std::map<std::string, std::vector<WirePlayer*>> rooms;
  for (auto& p : players) rooms[p->channel()].push_back(p.get());


  const double cpu_before = loadbench::CpuSeconds(server.pid());
  const auto started = Clock::now();
  {
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 32; ++t)
      threads.emplace_back([&] {
        for (int i; (i = next++) < players_total;) players[i]->RequestStart();
      });
    for (auto& t : threads) t.join();
  }

  // While the games run, the baseline: the same step's payload, once, to the ten listeners.
  baseline.Start([&] {
    auto first = players[0]->WaitFor([](const wireplayer::Message& m) { return m.event == "states"; }, 0.05);
    return first ? first->payload : std::string();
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
  const double cpu = loadbench::CpuSeconds(server.pid()) - cpu_before;
  const std::vector<double> baseline_ms = baseline.Stop();

  // Per room and step: the first arrival of any of the step's messages, the last "states".
  const std::vector<double> latencies = loadbench::StepLatencies(rooms);
  const size_t steps = latencies.size();
  // Decisions that came too late for their step (a loaded machine at a high time scale) keep games
  // from ending; the bench says how many there were.
  const loadbench::Refusals decisions = loadbench::CountRefusals(players);
  std::printf("decisions: %zu sent, %zu refused; most often:\n", decisions.sent, decisions.refused);
  for (size_t k = 0; k < decisions.most.size() && k < 4; ++k)
    std::printf("  %7d  %s\n", decisions.most[k].first, decisions.most[k].second.c_str());
  {
    // Where the first room (whole messages kept) stood at the end.
    std::string round = "?", step = "?";
    int in_game = 0;
    auto messages = players[0]->Messages();
    for (auto it = messages.rbegin(); it != messages.rend(); ++it)
      if (it->event == "states" && it->general.data && it->general.data->states) {
        round = it->general.data->current_round.value_or("?");
        step = it->general.data->state.value_or("?");
        for (const auto& st : *it->general.data->states) in_game += st.state == std::optional<std::string>("in_game");
        break;
      }
    std::printf("first room at the end: step %s, round %s, %d seats in game\n", step.c_str(), round.c_str(), in_game);
  }
  std::printf("game rooms: %d rooms x %d wire players at time scale %.0f, %d of %d players saw the win in %.1f s\n",
              kRooms, kSeats, options.time_scale, finished, players_total, wall);
  std::printf("step publish -> last recipient (per-recipient copies, pipelined): p50 %.3f ms  p99 %.3f ms  (%zu steps)\n",
              loadbench::Percentile(latencies, 0.5), loadbench::Percentile(latencies, 0.99), steps);
  std::printf("baseline: one broadcast publish of the same step to %d subscribers: p50 %.3f ms  p99 %.3f ms  (%zu)\n",
              kSeats, loadbench::Percentile(baseline_ms, 0.5), loadbench::Percentile(baseline_ms, 0.99), baseline_ms.size());
  if (!baseline_ms.empty() && loadbench::Percentile(baseline_ms, 0.5) > 0)
    std::printf("ratio to baseline: p50 %.2fx  p99 %.2fx\n", loadbench::Percentile(latencies, 0.5) / loadbench::Percentile(baseline_ms, 0.5),
                loadbench::Percentile(latencies, 0.99) / std::max(1e-9, loadbench::Percentile(baseline_ms, 0.99)));
  std::printf("server CPU: %.2f s for %d rooms = %.1f ms per room (%.1f ms per room-minute of game)\n", cpu, kRooms,
              1000 * cpu / kRooms, 1000 * cpu / kRooms / std::max(1e-9, wall * options.time_scale / 60));
  return finished == players_total ? 0 : 1;
}
