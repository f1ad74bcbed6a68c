// Whole games: plays N ranked games of real mafia-bot processes (one process per seat) against one
// broker, voice server and game server at a high time scale, several rooms at once, and prints how
// many of the N finished, the median game length and every error. The baseline beside it is the
// same bots doing only the part before the game (sign-in, profile, entry, seated), measured in the
// same run: what a game adds to a table's life.
//
//   bench_bots [--games N] [--rooms K] [--time-scale X] [--game ID] [--seats S] [--limit SECONDS]
//              [--shared-address]
//
// MAFIA_BENCH_GAMES=N plays fewer games under ./mafia bench. The voice server bans an address after
// 100 connections a minute (deploy/mumble-server.ini.in), a flood; so each bot connects from a loopback
// address of its own (127.10.x.y), as each phone has its own address. --shared-address puts every bot
// on 127.0.0.1 again: past about four quick rooms at once at time scale 20 the ban then caps the run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bots/bot_stack.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::Bot;
using testsupport::BotSpec;

struct Options {
  int games = 100;
  int rooms = 8;
  double time_scale = 20;
  int game = 1;
  int seats = 3;
  double limit = 900;  // real seconds for the whole run
  bool own_addresses = true;
};

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The room named in a bot's "seated:" line.
std::string RoomOf(const Bot& bot) {
  std::string seated = bot.LastLine("seated: ");
  auto at = seated.find("room ");
  if (at == std::string::npos) return {};
  return seated.substr(at + 5, seated.find(',', at) - at - 5);
}

// The last steps a failed bot saw, and its log's last warning or error (what went wrong).
std::string LastSteps(const Bot& bot) {
  std::istringstream log(bot.log());
  std::vector<std::string> seen;
  std::string line, steps, trouble;
  while (std::getline(log, line)) {
    if (auto k = line.find("bot: step "); k != std::string::npos) {
      std::string step = line.substr(k + 10);
      seen.push_back(step.substr(0, step.find(' ')));
    }
    if (line.find("[error]") != std::string::npos || line.find("[warning]") != std::string::npos) trouble = line;
  }
  for (size_t i = seen.size() > 4 ? seen.size() - 4 : 0; i < seen.size(); ++i) steps += (steps.empty() ? "" : " ") + seen[i];
  return " (last steps: " + steps + (trouble.empty() ? "" : "; log: " + trouble.substr(0, 200)) + ")";
}

struct Seat {
  std::unique_ptr<Bot> bot;
  Clock::time_point started;
  Clock::time_point seated;
  Clock::time_point over;
  bool seen_seated = false;
  bool seen_over = false;
  bool reported = false;
};

struct Run {
  int finished_games = 0;
  std::vector<double> game_seconds;    // per room: last seat taken -> last bot home
  std::vector<double> seat_seconds;    // per bot: start -> seated
  std::vector<std::string> errors;
  std::map<std::string, int> results;  // per finished room: its end step
};

// Runs `games` rooms of `seats` bots, at most `rooms` at once; until_game_over false stops each bot at
// its seat (the baseline).
Run Play(testsupport::BotStack& stack, const Options& o, int games, bool until_game_over, uint32_t seed_base) {
  Run run;
  std::vector<Seat> live;
  int launched_rooms = 0;
  uint32_t seed = seed_base;
  const auto end = Clock::now() + std::chrono::duration<double>(o.limit);
  std::map<std::string, std::vector<Seat*>> by_room;
  std::vector<std::unique_ptr<Seat>> all;
  int done_rooms = 0;
  int unseated = 0;
  std::set<std::string> closed_rooms;
  // The baseline's bots leave as soon as they are seated, so its rooms never fill: it is done when
  // every bot it started has ended.
  auto baseline_done = [&] {
    if (until_game_over || launched_rooms < games) return false;
    return std::all_of(all.begin(), all.end(), [](const std::unique_ptr<Seat>& s) { return s->reported; });
  };
  while (done_rooms + unseated / o.seats < games && !baseline_done() && Clock::now() < end) {
    // Keep `rooms` tables' worth of bots alive.
    int alive_bots = 0;
    for (auto& s : all)
      if (!s->reported) ++alive_bots;
    while (launched_rooms < games && alive_bots + o.seats <= o.rooms * o.seats) {
      for (int k = 0; k < o.seats; ++k) {
        BotSpec spec;
        spec.name = "ربات " + std::to_string(seed);
        spec.seed = seed++;
        spec.game = o.game;
        spec.until_game_over = until_game_over;
        spec.game_timeout = o.limit;
        auto seat = std::make_unique<Seat>();
        seat->started = Clock::now();
        seat->bot = std::make_unique<Bot>(stack, spec);
        all.push_back(std::move(seat));
      }
      ++launched_rooms;
      alive_bots += o.seats;
    }
    for (auto& s : all) {
      if (s->reported) continue;
      Bot& b = *s->bot;
      if (!s->seen_seated && b.Says("[bot] seated: ")) {
        s->seen_seated = true;
        s->seated = Clock::now();
        run.seat_seconds.push_back(Seconds(s->started, s->seated));
        by_room[RoomOf(b)].push_back(s.get());
      }
      if (!s->seen_over && b.Says("[bot] game over: ")) {
        s->seen_over = true;
        s->over = Clock::now();
      }
      if (!b.running()) {
        s->reported = true;
        // A bot that ended without a seat leaves its table a seat short: a third of a room's failure.
        if (!s->seen_seated) ++unseated;
        int code = b.exit_code();
        if (code != 0) {
          std::string failed = b.LastLine("FAILED: ");
          run.errors.push_back("bot " + std::to_string(b.spec().seed) + " exit " + std::to_string(code) +
                               (failed.empty() ? "" : ": " + failed) + LastSteps(b));
        }
      }
    }
    // A room is done when every bot seated in it has ended.
    for (auto& [room, seated] : by_room) {
      if (room.empty() || closed_rooms.count(room) || static_cast<int>(seated.size()) < o.seats) continue;
      bool ended = std::all_of(seated.begin(), seated.end(), [](Seat* s) { return s->reported; });
      if (!ended) continue;
      closed_rooms.insert(room);
      ++done_rooms;
      bool all_over = std::all_of(seated.begin(), seated.end(), [](Seat* s) { return s->seen_over; });
      if (until_game_over && all_over) {
        ++run.finished_games;
        Clock::time_point full = seated[0]->seated, home = seated[0]->over;
        for (Seat* s : seated) {
          full = std::max(full, s->seated);
          home = std::max(home, s->over);
        }
        run.game_seconds.push_back(Seconds(full, home));
        std::string over = seated[0]->bot->LastLine("game over: ");
        run.results[over.substr(0, over.find(','))]++;
      } else if (!until_game_over) {
        ++run.finished_games;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  done_rooms += unseated / o.seats;
  if (!until_game_over) {
    if (!baseline_done()) run.errors.push_back("the baseline's bots did not all end in time");
    return run;
  }
  if (done_rooms < games) run.errors.push_back("the run's time limit passed with " + std::to_string(games - done_rooms) +
                                               " game(s) unfinished");
  return run;
}

bool Flag(int& i, int argc, char** argv, const char* name, double& out) {
  if (std::string(argv[i]) != name || i + 1 >= argc) return false;
  out = std::atof(argv[++i]);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    double v = 0;
    if (Flag(i, argc, argv, "--games", v)) o.games = static_cast<int>(v);
    else if (Flag(i, argc, argv, "--rooms", v)) o.rooms = static_cast<int>(v);
    else if (Flag(i, argc, argv, "--time-scale", v)) o.time_scale = v;
    else if (Flag(i, argc, argv, "--game", v)) o.game = static_cast<int>(v);
    else if (Flag(i, argc, argv, "--seats", v)) o.seats = static_cast<int>(v);
    else if (Flag(i, argc, argv, "--limit", v)) o.limit = v;
    else if (std::string(argv[i]) == "--shared-address") o.own_addresses = false;
    else if (std::string(argv[i]).rfind("--benchmark", 0) == 0) continue;  // ./mafia bench passes these to all
    else {
      std::cerr << "usage: bench_bots [--games N] [--rooms K] [--time-scale X] [--game ID] [--seats S] [--limit SECONDS] "
                   "[--shared-address]\n";
      return 2;
    }
  }
  if (o.games < 1 || o.rooms < 1 || o.seats < 1 || o.time_scale <= 0) {
    std::cerr << "bench_bots: games, rooms, seats and time scale must be positive\n";
    return 2;
  }
  if (const char* env = std::getenv("MAFIA_BENCH_GAMES")) o.games = std::max(1, std::atoi(env));

  testsupport::BotStackOptions stack_options;
  stack_options.time_scale = o.time_scale;
  stack_options.own_addresses = o.own_addresses;
  testsupport::BotStack stack(stack_options);

  const auto t0 = Clock::now();
  const int baseline_rooms = std::max(1, std::min(o.rooms, o.games));
  Run baseline = Play(stack, o, baseline_rooms, false, 1000000);
  const auto t1 = Clock::now();
  Run games = Play(stack, o, o.games, true, 1);
  const auto t2 = Clock::now();

  std::printf("whole ranked games (game %d, %d seats, %d rooms at once, time scale %g, %s)\n", o.game, o.seats,
              o.rooms, o.time_scale, o.own_addresses ? "an address per bot" : "one shared address");
  std::printf("  games finished:        %d of %d in %.0f s\n", games.finished_games, o.games, Seconds(t1, t2));
  std::printf("  median game length:    %.1f s real (%.0f s of game time)\n", Median(games.game_seconds),
              Median(games.game_seconds) * o.time_scale);
  std::printf("  median seat time:      %.1f s (baseline, entry only: %.1f s over %d rooms in %.0f s)\n",
              Median(games.seat_seconds), Median(baseline.seat_seconds), baseline_rooms, Seconds(t0, t1));
  for (auto& [result, n] : games.results) std::printf("  %-22s %d\n", (result + ":").c_str(), n);
  std::printf("  errors:                %zu\n", games.errors.size() + baseline.errors.size());
  size_t shown = 0;
  for (auto* list : {&baseline.errors, &games.errors})
    for (auto& e : *list)
      if (shown++ < 20) std::printf("    %s\n", e.c_str());
  return games.finished_games == o.games && games.errors.empty() ? 0 : 1;
}
