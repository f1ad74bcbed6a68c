// Many parallel clients against one mafia-server on this machine: sign-ins per second, the latency of
// a ranked join (p50, p99) and ranked rooms filled per second. Loopback only; the counts are bounded.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "tests/support/server/game_server.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Takes the values by copy because it sorts them; the caller's vector keeps its order.
double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Rounds to the nearest rank. For 200 values, p = 0.99 gives 0.99 * 199 + 0.5 = 197.51, so index
  // 197, the 198th smallest.
  size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

}  // namespace

int main() {
  constexpr int kClients = 200;  // twenty ten-seat rooms
  constexpr int kThreads = 20;
  constexpr int kRoomSeats = 10;
  testsupport::GameServer server;

  // Sized up front so that each thread writes only to its own slots and needs no lock.
  std::vector<testsupport::Account> accounts(kClients);
  std::atomic<int> next{0}, failures{0};
  auto start = Clock::now();
  {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&] {
        // The atomic increment hands each index to exactly one thread. Every thread draws one
        // index past the end before it stops, so the counter must be reset before the join phase.
        for (int i; (i = next++) < kClients;) {
          // An exception leaving a thread's function would end the whole process, so a failed
          // sign-in is counted here instead.
          try {
            accounts[i] = server.SignIn("بازیکن " + std::to_string(i));
          } catch (const std::exception&) {
            ++failures;
          }
        }
      });
    for (auto& t : threads) t.join();
  }
  double sign_in_seconds = Seconds(start, Clock::now());

  std::vector<double> latencies;
  std::mutex latencies_mutex;
  next = 0;
  start = Clock::now();
  {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&] {
        for (int i; (i = next++) < kClients;) {
          // A client without a token was already counted as a failed sign-in; it sends no join and
          // adds no latency.
          if (accounts[i].token.empty()) continue;
          auto begin = Clock::now();
          auto result = server.Get("api/lobbies/join/2", accounts[i].token);
          // Taken before the body is parsed and the lock is awaited, so neither counts towards the
          // latency.
          double ms = Seconds(begin, Clock::now()) * 1000;
          // With exceptions turned off, malformed JSON comes back as a discarded value, which
          // fails the is_object() test below.
          auto body = nlohmann::json::parse(result.body, nullptr, false);
          if (result.status != 200 || !body.is_object() || !body.value("status", false)) ++failures;
          std::lock_guard<std::mutex> lock(latencies_mutex);
          latencies.push_back(ms);
        }
      });
    for (auto& t : threads) t.join();
  }
  double join_seconds = Seconds(start, Clock::now());

  std::printf("clients %d, threads %d, failures %d\n", kClients, kThreads, failures.load());
  std::printf("sign-in (register + verify + profile): %.1f per second\n", kClients / sign_in_seconds);
  std::printf("ranked join latency: p50 %.2f ms, p99 %.2f ms\n", Percentile(latencies, 0.5),
              Percentile(latencies, 0.99));
  // Rooms are derived from the join count: 200 joins in 4 s print as 50.0 joins and 5.00 rooms per
  // second.
  std::printf("joins: %.1f per second; rooms filled: %.2f per second\n", latencies.size() / join_seconds,
              (static_cast<double>(latencies.size()) / kRoomSeats) / join_seconds);
  return failures.load() == 0 ? 0 : 1;
}
