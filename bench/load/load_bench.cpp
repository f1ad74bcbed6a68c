// The whole stack under a thousand players: mafia-server behind its front (nginx, TLS) as the
// fixtures start it, mosquitto with the project's auth plugin, and mumble-server. 1,000 wire clients
// (HTTP and MQTT as the phone speaks them, one kept-alive HTTPS connection each, no engine) sign in
// with the code from the server's text-message outbox, complete their profiles, join ranked
// ten-seat rooms (100 of them), each hold a voice control connection in its room's channel, and play
// their decisions through whole games at a high time scale (a game's CPU and time are counted from
// the ranked joins, since a full room starts on its own). Printed, each beside its baseline:
//  - games finished of the rooms;
//  - step publish -> last recipient p50/p99 (baseline: one broadcast of the same step to ten
//    subscribers on the same broker in the same run);
//  - CPU seconds of the game server, the broker, the voice server (and the front) per room and per
//    room-minute of game (baseline: the same processes idle with the same connections after the
//    games, over the same wall time);
//  - sign-ins per second at the start, and after 20,000 accounts exist (seeded through the server's
//    own sign-in: register, code from the outbox, verify).
//
// Flags scale it down: --rooms N (or MAFIA_BENCH_ROOMS), --accounts N, --scale X (or
// MAFIA_BENCH_SCALE), --seconds S (longest the games may take), --idle S (the idle baseline).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/load/process_cpu.h"
#include "bench/load/refusals.h"
#include "bench/load/sign_ins.h"
#include "bench/load/step_latency.h"
#include "bench/load/voice_fleet.h"
#include "tests/support/mumble/mumble_server.h"
#include "tests/support/server/game_server.h"
#include "tests/support/wire_player/wire_player.h"

namespace {

using Clock = std::chrono::steady_clock;
using wireplayer::WirePlayer;
constexpr int kSeats = 10;
constexpr int kTenSeatKind = 2;
constexpr int kSignInThreads = 32;

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct Options {
  int rooms = 100;
  int accounts = 20000;
  double scale = 50;  // at 100 a loaded machine makes votes miss their windows and games run long
  double seconds = 300;
  double idle = 10;
};

Options Parse(int argc, char** argv) {
  Options o;
  if (const char* v = getenv("MAFIA_BENCH_ROOMS")) o.rooms = std::max(1, atoi(v));
  if (const char* v = getenv("MAFIA_BENCH_SCALE")) o.scale = std::max(1.0, atof(v));
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    double value = atof(argv[i + 1]);
    if (flag == "--rooms") o.rooms = std::max(1, static_cast<int>(value));
    else if (flag == "--accounts") o.accounts = std::max(0, static_cast<int>(value));
    else if (flag == "--scale") o.scale = std::max(1.0, value);
    else if (flag == "--seconds") o.seconds = std::max(1.0, value);
    else if (flag == "--idle") o.idle = std::max(1.0, value);
  }
  return o;
}

// Runs `work(i)` for i in [first, last) on `threads` threads; the seconds it took.
template <typename Work>
double Parallel(int first, int last, int threads, Work work) {
  std::atomic<int> next{first};
  auto start = Clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (int i; (i = next++) < last;) work(i);
    });
  for (auto& t : pool) t.join();
  return Since(start);
}

// Per player: its MQTT socket and libmosquitto's wake-up pair, a kept HTTPS connection, a voice
// connection, and sign-in sockets in flight; the broker, the server, the front and the voice server,
// started from here, inherit the limit.
void RaiseDescriptorLimit(int players) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  const rlim_t wanted = static_cast<rlim_t>(players) * 8 + 2048;
  if (limit.rlim_cur >= wanted) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
  setrlimit(RLIMIT_NOFILE, &limit);
}

// The fixture's voice server admits a test's handful of clients; this run brings them all from one
// loopback address. The user limit makes room for every player, and the per-address ban (meant for a
// flood from one address; real players come from many) would ban loopback after 100 connections.
void AdmitEveryPlayer(testsupport::MumbleServer& voice, int players) {
  const std::string path = voice.folder() + "/murmur.ini";
  std::string ini = testsupport::ReadFile(path);
  ini = std::regex_replace(ini, std::regex("(^|\n)users=[0-9]+"), "$1users=" + std::to_string(players + 100));
  ini = std::regex_replace(ini, std::regex("(^|\n)autobanAttempts=[0-9]+"), "$1autobanAttempts=1000000");
  std::ofstream(path, std::ios::trunc) << ini;  // rewritten in place: the file keeps its owner
  voice.Restart();
}

struct Cpu {
  double server = 0, broker = 0, voice = 0, front = 0, clients = 0;
  Cpu operator-(const Cpu& o) const {
    return {server - o.server, broker - o.broker, voice - o.voice, front - o.front, clients - o.clients};
  }
};

struct Pids {
  int server = -1, voice = -1, front = -1;
  std::vector<int> brokers;
  Cpu Read() const {
    Cpu c;
    c.server = loadbench::CpuSeconds(server);
    for (int b : brokers) c.broker += loadbench::CpuSeconds(b);
    c.voice = loadbench::CpuSeconds(voice);
    c.front = loadbench::TreeCpuSeconds(front);
    c.clients = loadbench::CpuSeconds(getpid());
    return c;
  }
};

// `room_minutes`: of game time, summed over the rooms.
void PrintCpu(const char* what, double games, double idle, int rooms, double room_minutes, const std::string& note) {
  std::printf("load: %s CPU: %.3f s per room, %.1f ms per room-minute of game (baseline: idle with the same "
              "connections for as long: %.3f s per room)%s\n",
              what, games / rooms, 1000 * games / std::max(1e-9, room_minutes), idle / rooms, note.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  const int players_total = o.rooms * kSeats;
  RaiseDescriptorLimit(players_total);
  const auto bench_start = Clock::now();
  int failures = 0;

  testsupport::MumbleServer voice;
  AdmitEveryPlayer(voice, players_total);
  testsupport::GameServerOptions server_options;
  server_options.tls = true;
  server_options.time_scale = o.scale;
  server_options.extra_args = {"--threads", "96"};
  testsupport::GameServer server(server_options);
  Pids pids;
  pids.server = server.pid();
  pids.voice = voice.pid();
  pids.brokers = loadbench::ChildrenNamed("mosquitto");
  auto fronts = loadbench::ChildrenNamed("nginx");
  pids.front = fronts.empty() ? -1 : fronts[0];
  loadbench::OutboxTail outbox(server.outbox_path());

  // Sign-in at the start: each player as the client does it, the code from the outbox.
  std::vector<testsupport::Account> accounts(players_total + kSeats + 1);
  std::atomic<int> refused{0};
  const double signin_seconds = Parallel(0, static_cast<int>(accounts.size()), kSignInThreads, [&](int i) {
    auto a = loadbench::SignIn(server, outbox, loadbench::Phone(100000000 + i), "بازیکن " + std::to_string(i));
    if (a) accounts[i] = *a;
    else ++refused;
  });
  const double rate_at_start = static_cast<double>(accounts.size()) / signin_seconds;
  if (refused) {
    std::fprintf(stderr, "load: %d sign-ins refused\n", refused.load());
    return 1;
  }
  std::fprintf(stderr, "load: %zu signed in in %.1f s\n", accounts.size(), signin_seconds);

  // The baseline's listeners use the accounts past the players'.
  std::vector<testsupport::Account> spare(accounts.begin() + players_total, accounts.end());
  loadbench::BroadcastBaseline baseline(server, spare, kSeats);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // subscriptions in place

  std::vector<std::unique_ptr<WirePlayer>> players;
  for (int i = 0; i < players_total; ++i) {
    wireplayer::Policy policy;
    policy.seed = 9000 + i;
    policy.vote = 0.3;
    policy.keep_alive = true;
    policy.light_log = i >= kSeats;  // the first room keeps whole messages (the baseline's sample step)
    players.push_back(std::make_unique<WirePlayer>(server, accounts[i], policy));
  }
  const auto before_voice_at = Clock::now();
  // Voice first, as the client signs in to it at home; each goes into its room's channel on entry.
  loadbench::VoiceFleet fleet(voice.ClientSettings(), 4);
  const double voice_cpu_before = pids.Read().voice;
  std::vector<int> voice_ids;
  for (int i = 0; i < players_total; ++i) voice_ids.push_back(fleet.Add(accounts[i].name, accounts[i].token));
  testsupport::WaitFor([&] { return fleet.counts().signed_in == players_total; }, 120);
  const double voice_signin_seconds = Since(before_voice_at);
  std::fprintf(stderr, "load: %d of %d signed in to voice in %.1f s\n", fleet.counts().signed_in, players_total,
               voice_signin_seconds);
  // The games, from the ranked joins (a full room starts on its own) to the last win.
  const Cpu before_games = pids.Read();
  const auto games_start = Clock::now();
  baseline.Start([&] {
    auto first = players[0]->WaitFor([](const wireplayer::Message& m) { return m.event == "states"; }, 0.05);
    return first ? first->payload : std::string();
  });
  Parallel(0, players_total, 16, [&](int i) {
    std::optional<wireplayer::General> joined;
    for (int attempt = 0; attempt < 3 && !joined; ++attempt) joined = players[i]->JoinRanked(kTenSeatKind);
    bool connected = false;
    for (int attempt = 0; joined && attempt < 3 && !connected; ++attempt) connected = players[i]->Connect(*joined->data->channel);
    if (!joined || !connected) {
      if (refused++ < 3) std::fprintf(stderr, "player %d: %s\n", i, joined ? "no broker connection" : "join refused");
      return;
    }
    fleet.Enter(voice_ids[i], players[i]->channel());
  });
  if (refused) {
    std::fprintf(stderr, "load: %d joins or connections failed\n", refused.load());
    return 1;
  }
  testsupport::WaitFor([&] { return fleet.counts().in_channel == players_total; }, 60);
  const double voice_join_cpu = pids.Read().voice - voice_cpu_before;
  auto joined_voice = fleet.counts();
  std::fprintf(stderr, "load: joined, connected and in voice in %.1f s (%d of %d in their room's channel)\n",
               Since(games_start), joined_voice.in_channel, players_total);
  if (joined_voice.in_channel < players_total) {
    ++failures;
    std::string log = voice.Log();
    std::fprintf(stderr, "load: voice: %s\nvoice server log (end):\n%s\n", joined_voice.in_channel ? "" : "none in a channel",
                 log.substr(log.size() > 3000 ? log.size() - 3000 : 0).c_str());
  }
  std::map<std::string, std::vector<WirePlayer*>> rooms;
  for (auto& p : players) rooms[p->channel()].push_back(p.get());

  Parallel(0, players_total, 32, [&](int i) { players[i]->RequestStart(); });
  int finished_players = 0;
  const auto deadline = Clock::now() + std::chrono::duration<double>(o.seconds);
  while (Clock::now() < deadline) {
    finished_players = 0;
    for (auto& p : players) finished_players += p->finished() ? 1 : 0;
    if (finished_players == players_total) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const double games_wall = Since(games_start);
  const Cpu games_cpu = pids.Read() - before_games;
  auto baseline_ms = baseline.Stop();
  int games_finished = 0;
  for (auto& [channel, members] : rooms)
    games_finished += std::all_of(members.begin(), members.end(), [](WirePlayer* p) { return p->finished(); });
  auto latencies = loadbench::StepLatencies(rooms);
  // Room-minutes of game: each room from its first message to its last, at the time scale.
  double room_seconds = 0;
  for (auto& [channel, members] : rooms) {
    Clock::time_point first = Clock::time_point::max(), last = Clock::time_point::min();
    for (WirePlayer* p : members) {
      auto messages = p->Messages();
      if (messages.empty()) continue;
      first = std::min(first, messages.front().at);
      last = std::max(last, messages.back().at);
    }
    if (last > first) room_seconds += std::chrono::duration<double>(last - first).count();
  }
  const double room_minutes = room_seconds * o.scale / 60;

  // The idle baseline: every connection still open (MQTT, voice, kept HTTPS), no game running.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const Cpu before_idle = pids.Read();
  const auto idle_start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(o.idle));
  const Cpu idle_rate = pids.Read() - before_idle;
  const double idle_wall = Since(idle_start);
  auto idle_for_games = [&](double c) { return c / idle_wall * games_wall; };
  auto voice_end = fleet.counts();

  // Accounts up to the target through the server's own sign-in, then the same sign-ins as at the start.
  const int window = static_cast<int>(accounts.size());
  const int existing = static_cast<int>(accounts.size());
  const int to_seed = std::max(0, o.accounts - existing);
  const auto seed_start = Clock::now();
  Parallel(0, to_seed, kSignInThreads, [&](int i) {
    if (!loadbench::SignIn(server, outbox, loadbench::Phone(200000000 + i), "")) ++refused;
  });
  const double seed_seconds = Since(seed_start);
  const double window_seconds = Parallel(0, window, kSignInThreads, [&](int i) {
    if (!loadbench::SignIn(server, outbox, loadbench::Phone(300000000 + i), "بازیکن")) ++refused;
  });
  const double rate_after = window / window_seconds;

  // Decisions refused (late for their step at a high time scale, or not allowed) are normal play.
  const loadbench::Refusals decisions = loadbench::CountRefusals(players);
  const size_t sent = decisions.sent, not_accepted = decisions.refused;
  for (size_t k = 0; k < decisions.most.size() && k < 4; ++k)
    std::fprintf(stderr, "load: refused %7d  %s\n", decisions.most[k].first, decisions.most[k].second.c_str());

  std::printf("load: %d rooms x %d wire players (HTTPS through the front, MQTT, voice) at time scale %.0f; "
              "games %.1f s (a room's game %.1f min of game time on average), whole run %.0f s; decisions %zu sent, %zu refused\n",
              o.rooms, kSeats, o.scale, games_wall, room_minutes / o.rooms, Since(bench_start), sent, not_accepted);
  std::printf("load: games finished: %d of %d (baseline: all %d; %d of %d players saw the win)\n", games_finished,
              o.rooms, o.rooms, finished_players, players_total);
  std::printf("load: step publish -> last recipient: p50 %.3f ms, p99 %.3f ms over %zu steps (baseline: one "
              "broadcast of the same step to %d subscribers in the same run: p50 %.3f ms, p99 %.3f ms over %zu)\n",
              loadbench::Percentile(latencies, 0.5), loadbench::Percentile(latencies, 0.99), latencies.size(), kSeats,
              loadbench::Percentile(baseline_ms, 0.5), loadbench::Percentile(baseline_ms, 0.99), baseline_ms.size());
  PrintCpu("game server", games_cpu.server, idle_for_games(idle_rate.server), o.rooms, room_minutes, "");
  PrintCpu("broker", games_cpu.broker, idle_for_games(idle_rate.broker), o.rooms, room_minutes, "");
  char voice_note[300];
  std::snprintf(voice_note, sizeof voice_note,
                "; %d voice connections, %d in their room's channel at the end, %d lost; signing them in (%.1f s) and into "
                "their channels took %.3f s of its CPU",
                voice_end.clients, voice_end.in_channel, voice_end.losses, voice_signin_seconds, voice_join_cpu);
  PrintCpu("voice server", games_cpu.voice, idle_for_games(idle_rate.voice), o.rooms, room_minutes, voice_note);
  PrintCpu("front (nginx, all workers)", games_cpu.front, idle_for_games(idle_rate.front), o.rooms, room_minutes, "");
  std::printf("load: the wire clients' own CPU (this process, the same machine): %.3f s per room over the games\n",
              games_cpu.clients / o.rooms);
  std::printf("load: sign-ins per second at the start: %.0f (%zu sign-ins: register, code from the outbox, verify, "
              "profile; %d threads through the front)\n",
              rate_at_start, accounts.size(), kSignInThreads);
  std::printf("load: sign-ins per second after %d accounts exist: %.0f (baseline: %.0f at the start; time per "
              "sign-in %.2fx the baseline's; %d accounts seeded through the server's own sign-in in %.0f s)\n",
              existing + to_seed, rate_after, rate_at_start, rate_at_start / std::max(1e-9, rate_after), to_seed,
              seed_seconds);
  for (const auto& problem : fleet.problems()) std::printf("load: voice: %s\n", problem.c_str());
  if (refused) std::printf("load: %d sign-ins refused while seeding or in the last window\n", refused.load());
  return games_finished == o.rooms && failures == 0 && refused == 0 ? 0 : 1;
}
