// The stack under load, each figure beside its baseline from the same run:
//  - sign-ins per second with 200, 2,000 and 20,000 accounts (baseline: the first; the broker keeps
//    nothing per account, so the last should stay within 1.2x of it);
//  - ranked joins per second and their p99 latency at 1, 8 and 64 client threads (baseline: 1);
//  - a normal request's latency while 1,000 idle connections are open at the front, against none.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bench/load/sign_ins.h"
#include "tests/support/server/game_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::Account;
using testsupport::GameServer;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

using loadbench::OutboxTail;

bool IsOk(const testsupport::HttpResult& r) {
  auto body = nlohmann::json::parse(r.body, nullptr, false);
  return r.status == 200 && body.is_object() && body.value("status", false);
}

// Register + verify (+ the profile when `profile`), as the client does; numbers apart from other benches'.
std::optional<Account> SignIn(GameServer& server, OutboxTail& outbox, int n, bool profile) {
  return loadbench::SignIn(server, outbox, loadbench::Phone(100000000 + n), profile ? "بازیکن" : "");
}

// Runs `work(i)` for i in [first, last) on `threads` threads; returns the seconds it took.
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
  return Seconds(start, Clock::now());
}

int StalledConnection(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const char hello[3] = {0x16, 0x03, 0x01};
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || write(fd, hello, 3) != 3) {
    close(fd);
    return -1;
  }
  return fd;
}

std::atomic<int> failures{0};

void SignInsAsAccountsAccumulate() {
  GameServer server;
  OutboxTail outbox(server.outbox_path());
  constexpr int kThreads = 16;
  constexpr int kWindow = 200;
  auto one = [&](int i) {
    if (!SignIn(server, outbox, i, false)) ++failures;
  };
  double baseline = 0;
  int done = 0;
  for (int level : {200, 2000, 20000}) {
    // Fill up to just below the level, then time the last `kWindow` sign-ins that reach it.
    Parallel(done, level - kWindow, kThreads, one);
    double seconds = Parallel(level - kWindow, level, kThreads, one);
    done = level;
    double rate = kWindow / seconds;
    if (baseline == 0) baseline = rate;
    std::printf("sign-ins per second at %d accounts: %.0f (baseline at 200 accounts: %.0f; time per sign-in %.2fx "
                "the baseline's, goal at most 1.2x)\n",
                level, rate, baseline, baseline / rate);
  }
}

void RankedJoins() {
  GameServer server;
  OutboxTail outbox(server.outbox_path());
  double baseline_rate = 0, baseline_p99 = 0;
  int base = 0;
  for (int threads : {1, 8, 64}) {
    int joins = std::max(200, threads * 20);
    std::vector<Account> accounts(joins);
    Parallel(0, joins, 16, [&](int i) {
      auto a = SignIn(server, outbox, 50000 + base + i, true);
      if (a)
        accounts[i] = *a;
      else
        ++failures;
    });
    base += joins;
    std::vector<double> latencies(joins, 0);
    double seconds = Parallel(0, joins, threads, [&](int i) {
      if (accounts[i].token.empty()) return;
      auto begin = Clock::now();
      if (!IsOk(server.Get("api/lobbies/join/2", accounts[i].token))) ++failures;
      latencies[i] = Seconds(begin, Clock::now()) * 1000;
    });
    double rate = joins / seconds, p99 = Percentile(latencies, 0.99);
    if (baseline_rate == 0) baseline_rate = rate, baseline_p99 = p99;
    std::printf("ranked joins per second at %d threads: %.0f (baseline at 1 thread: %.0f)\n", threads, rate,
                baseline_rate);
    std::printf("ranked join p99 at %d threads: %.2f ms (baseline at 1 thread: %.2f ms)\n", threads, p99, baseline_p99);
  }
}

void LatencyWithIdleConnections() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 8192);
  setrlimit(RLIMIT_NOFILE, &limit);
  testsupport::GameServerOptions options;
  options.tls = true;
  GameServer server(options);
  auto account = server.SignIn("سنجش");
  auto measure = [&] {
    std::vector<double> ms;
    for (int i = 0; i < 100; ++i) {
      auto begin = Clock::now();
      if (server.Get("api/games", account.token).status != 200) ++failures;
      ms.push_back(Seconds(begin, Clock::now()) * 1000);
    }
    return ms;
  };
  auto quiet = measure();
  std::vector<int> idle;
  for (int i = 0; i < 1000; ++i) {
    int fd = StalledConnection(server.port());
    if (fd >= 0) idle.push_back(fd);
  }
  // Measured well inside the front's 10 s header timeout, so all of them are still open.
  auto busy = measure();
  for (int fd : idle) close(fd);
  std::printf("request p50 with %zu idle connections: %.2f ms (baseline with none: %.2f ms)\n", idle.size(),
              Percentile(busy, 0.5), Percentile(quiet, 0.5));
  std::printf("request p99 with %zu idle connections: %.2f ms (baseline with none: %.2f ms)\n", idle.size(),
              Percentile(busy, 0.99), Percentile(quiet, 0.99));
}

}  // namespace

// With arguments, only the named parts run: sign-ins, joins, idle.
int main(int argc, char** argv) {
  auto wanted = [&](const char* part) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
      if (std::string(argv[i]) == part) return true;
    return false;
  };
  if (wanted("sign-ins")) SignInsAsAccountsAccumulate();
  if (wanted("joins")) RankedJoins();
  if (wanted("idle")) LatencyWithIdleConnections();
  std::printf("failures: %d\n", failures.load());
  return failures.load() == 0 ? 0 : 1;
}
