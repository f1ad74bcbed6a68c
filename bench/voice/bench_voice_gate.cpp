// What the voice gate costs a talking room: four players in a room's channel, one talking in short
// bursts to three listeners, through the client's own voice service on loopback. The same room twice in one run: on a mumble-server driven by the game
// server's gate (token sign-in, the server's channel, its ACLs and suppress flags) and, as the
// baseline, on a plain mumble-server with a channel the clients make. Measured: mouth-to-ear (a
// burst's first captured frame to its first played frame), the same to the first voice packet at
// the listener's connection (free of the listener's 20 ms playback clock, whose phase against the
// talker's is set anew in every room and moves mouth-to-ear by up to a frame), and the CPU of
// mumble-server and of the game server while the room talks. Rooms alternate, two of each.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <sstream>
#include <vector>

#include "engine/clock.h"
#include "engine/engine.h"
#include "platform/audio/analysis.h"
#include "platform/audio/device.h"
#include "platform/audio/format.h"
#include "platform/audio/headless.h"
#include "platform/voice/mumble_service.h"
#include "tests/server/server_test_support.h"
#include "tests/support/mumble/mumble_server.h"
#include "tests/support/server/game_server.h"

namespace {

constexpr int kListeners = 3;
constexpr int kBursts = 60;
constexpr const char* kFourPlayers = "چهار نفره";

// Continuous quiet speech-like noise with a loud tone burst on request, noting each burst's start.
class TalkingMic final : public audio::CaptureDevice {
 public:
  explicit TalkingMic(engine::Engine& e) : engine_(e) {}
  std::string name() const override { return "talking"; }
  bool Read(std::span<int16_t> frame) override {
    if (burst_left_ == 0 && armed_) {
      armed_ = false;
      burst_left_ = 5;
      onsets.push_back(engine_.now());
    }
    for (auto& s : frame) {
      double level = burst_left_ > 0 ? 8000 : 200;
      s = static_cast<int16_t>(level * std::sin(phase_));
      phase_ += 2 * std::numbers::pi * 440 / audio::kSampleRate;
    }
    if (burst_left_ > 0) --burst_left_;
    return true;
  }
  void Arm() { armed_ = true; }
  std::vector<double> onsets;

 private:
  engine::Engine& engine_;
  bool armed_ = false;
  int burst_left_ = 0;
  double phase_ = 0;
};

class OnsetSpeaker final : public audio::PlaybackDevice {
 public:
  explicit OnsetSpeaker(engine::Engine& e) : engine_(e) {}
  std::string name() const override { return "onset"; }
  void Write(std::span<const int16_t> frame) override {
    bool loud = audio::Rms(frame) > 1000;
    if (loud && !was_loud_) onsets.push_back(engine_.now());
    was_loud_ = loud;
  }
  std::vector<double> onsets;

 private:
  engine::Engine& engine_;
  bool was_loud_ = false;
};

// CPU seconds (user + system) a process has used so far.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stod(field);
    if (i == 15) stime = std::stod(field);
  }
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(std::ceil(p * v.size())) - 1;
  return v[std::min(i, v.size() - 1)];
}

bool WaitOk(engine::Engine& engine, const std::function<void(voice::Done)>& start) {
  bool done = false, ok = false;
  start([&](const voice::Outcome& o) {
    ok = o.ok;
    done = true;
  });
  engine.RunUntil([&] { return done; }, 20);
  return ok;
}

struct RoomFigures {
  bool ok = false;
  std::string why;
  size_t heard = 0;
  double p50 = 0, p99 = 0;
  double wire_p50 = 0, wire_p99 = 0;
  double voice_server_cpu = 0;  // percent of one core
  double game_server_cpu = 0;
};

struct Player {
  std::string name;
  std::string token;  // empty on the plain server
};

RoomFigures TalkingRoom(bool gated) {
  RoomFigures f;
  testsupport::MumbleServer::Options vo;
  vo.gate = gated;
  testsupport::MumbleServer voice_server(vo);
  testsupport::GameServerOptions go;
  if (gated) {
    go.extra_args = voice_server.GateArgs();
  } else {
    go.extra_args = {"--voice", voice_server.host() + ":" + std::to_string(voice_server.port())};
  }
  testsupport::GameServer game(go);

  std::vector<Player> players;
  std::string channel = "bench room";
  for (int i = 0; i <= kListeners; ++i) {
    auto a = game.SignIn("player " + std::to_string(i + 1));
    players.push_back({a.name, gated ? a.token : std::string()});
  }
  if (gated) {
    // A friendly lobby of the four: the gate makes its channel and lets its members in and speak.
    auto created = servertest::ParseOk(game.PostForm(
        "api/lobbies/create-friendly", {{"game", kFourPlayers}, {"name", "bench"}, {"password", ""}}, players[0].token));
    std::string id = std::to_string((*created.data->games)[0].id);
    for (auto& p : players) {
      auto joined = servertest::ParseOk(game.PostForm("api/lobbies/join-friendly/" + id, {{"password", ""}}, p.token));
      if (joined.data && joined.data->channel) channel = *joined.data->channel;
    }
  }

  engine::RealClock clock;
  engine::Engine engine(clock);
  std::vector<std::unique_ptr<voice::MumbleService>> clients;
  TalkingMic mic(engine);
  OnsetSpeaker ear(engine);
  std::vector<std::unique_ptr<audio::HeadlessSink>> sinks;
  voice::Settings s = voice_server.ClientSettings();
  s.gated = gated;
  for (size_t i = 0; i < players.size(); ++i) {
    auto c = std::make_unique<voice::MumbleService>(engine);
    c->on_log = [](const std::string&) {};
    sinks.push_back(std::make_unique<audio::HeadlessSink>("sink", 1));
    c->SetAudioDevices(i == 0 ? static_cast<audio::CaptureDevice*>(&mic) : nullptr,
                       i == 0 ? static_cast<audio::PlaybackDevice*>(sinks.back().get())
                              : i == 1 ? static_cast<audio::PlaybackDevice*>(&ear) : sinks.back().get());
    bool up = false;
    // The gate attaches a moment after the game server starts: the first sign-ins may be refused.
    for (int attempt = 0; attempt < 40 && !up; ++attempt) {
      up = WaitOk(engine, [&](voice::Done d) { c->Initialise(s, d); }) &&
           WaitOk(engine, [&](voice::Done d) { c->SignIn(players[i].name, players[i].token, d); });
      if (!up) {
        c->Shutdown();
        engine.RunUntil([] { return false; }, 0.25);
      }
    }
    if (!up || !WaitOk(engine, [&](voice::Done d) { c->JoinChannel(channel, d); })) {
      f.why = "player " + std::to_string(i + 1) + " could not sign in and join";
      return f;
    }
    clients.push_back(std::move(c));
  }
  voice::MumbleService& mouth = *clients[0];
  if (!engine.RunUntil([&] { return !mouth.self_suppressed(); }, 10)) {
    f.why = "the talker stayed silenced";
    return f;
  }
  mouth.SetTransmissionMode(channel, voice::TransmissionMode::kContinuous);
  for (auto& c : clients) c->MuteOutput(false);
  // The first voice packet after a pause, at the listener's connection.
  std::vector<double> arrivals;
  double last_packet = -1;
  clients[1]->on_control_message = [&](uint16_t kind, const std::string&) {
    if (kind != 1) return;  // UDPTunnel
    double now = engine.now();
    if (last_packet < 0 || now - last_packet > 0.1) arrivals.push_back(now);
    last_packet = now;
  };
  engine.RunUntil([] { return false; }, 0.5);

  const double voice_cpu0 = CpuSeconds(voice_server.pid()), game_cpu0 = CpuSeconds(game.pid());
  const auto wall0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kBursts; ++i) {
    mic.Arm();
    mouth.MuteInput(false);
    size_t heard = ear.onsets.size();
    engine.RunUntil([&] { return ear.onsets.size() > heard; }, 2);
    engine.RunUntil([] { return false; }, 0.12);
    mouth.MuteInput(true);
    engine.RunUntil([] { return false; }, 0.15);
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  f.voice_server_cpu = 100 * (CpuSeconds(voice_server.pid()) - voice_cpu0) / wall;
  f.game_server_cpu = 100 * (CpuSeconds(game.pid()) - game_cpu0) / wall;

  clients[1]->on_control_message = nullptr;
  auto delays_to = [&](const std::vector<double>& ends) {
    std::vector<double> delays;
    size_t j = 0;
    for (double onset : mic.onsets) {
      while (j < ends.size() && ends[j] < onset) ++j;
      if (j < ends.size()) delays.push_back((ends[j] - onset) * 1000);
    }
    return delays;
  };
  std::vector<double> delays = delays_to(ear.onsets), wire = delays_to(arrivals);
  if (delays.empty() || wire.empty()) {
    f.why = "nothing heard";
    return f;
  }
  f.ok = true;
  f.heard = delays.size();
  f.p50 = Percentile(delays, 0.5);
  f.p99 = Percentile(delays, 0.99);
  f.wire_p50 = Percentile(wire, 0.5);
  f.wire_p99 = Percentile(wire, 0.99);
  return f;
}

// The mean of the rounds' figures.
RoomFigures Mean(const std::vector<RoomFigures>& rounds) {
  RoomFigures m;
  m.ok = true;
  for (auto& r : rounds) {
    if (!r.ok) return r;
    m.heard += r.heard;
    m.p50 += r.p50 / rounds.size();
    m.p99 += r.p99 / rounds.size();
    m.wire_p50 += r.wire_p50 / rounds.size();
    m.wire_p99 += r.wire_p99 / rounds.size();
    m.voice_server_cpu += r.voice_server_cpu / rounds.size();
    m.game_server_cpu += r.game_server_cpu / rounds.size();
  }
  return m;
}

}  // namespace

int main() {
  constexpr int kRounds = 2;
  std::vector<RoomFigures> gated_rounds, plain_rounds;
  for (int i = 0; i < kRounds; ++i) {
    gated_rounds.push_back(TalkingRoom(true));
    plain_rounds.push_back(TalkingRoom(false));
  }
  RoomFigures gated = Mean(gated_rounds), plain = Mean(plain_rounds);
  if (!gated.ok || !plain.ok) {
    std::printf("voice gate bench: could not run (%s)\n", (!gated.ok ? gated.why : plain.why).c_str());
    return 1;
  }
  std::printf("talking room of 4 (one talks in bursts to three), %d rooms of each, %zu/%d and %zu/%d bursts heard\n",
              kRounds, gated.heard, kRounds * kBursts, plain.heard, kRounds * kBursts);
  std::printf("mouth-to-ear p50 with the voice gate: %.1f ms (baseline, no gate: %.1f ms)\n", gated.p50, plain.p50);
  std::printf("mouth-to-ear p99 with the voice gate: %.1f ms (baseline, no gate: %.1f ms)\n", gated.p99, plain.p99);
  std::printf("mouth to the listener's connection p50 with the voice gate: %.2f ms (baseline, no gate: %.2f ms)\n",
              gated.wire_p50, plain.wire_p50);
  std::printf("mouth to the listener's connection p99 with the voice gate: %.2f ms (baseline, no gate: %.2f ms)\n",
              gated.wire_p99, plain.wire_p99);
  std::printf("mumble-server CPU while the room talks, with the voice gate: %.2f %% of a core (baseline, no gate: "
              "%.2f %% of a core)\n",
              gated.voice_server_cpu, plain.voice_server_cpu);
  std::printf("game server CPU while the room talks, with the voice gate: %.2f %% of a core (baseline, no gate: "
              "%.2f %% of a core)\n",
              gated.game_server_cpu, plain.game_server_cpu);
  return 0;
}
