// Voice figures, each beside its baseline from the same run:
// - bare Opus encode+decode per 20 ms frame (the client's settings), the cost floor of a talking player;
// - mouth-to-ear through a real mumble-server on loopback with 1 talker and 13 listeners, measured from
//   a click spoken into the talker's clocked microphone (its capture frame and device buffer included)
//   to the moment it comes out of each listener's clocked speaker (device buffer included);
// - the CPU of the talker's and the listeners' audio threads while the talker speaks with voice
//   activity detection on, as in a game.
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <thread>
#include <atomic>
#include <vector>

#include "engine/clock.h"
#include "engine/engine.h"
#include "platform/audio/clocked.h"
#include "platform/audio/format.h"
#include "platform/voice/mumble_service.h"
#include "platform/voice/opus_codec.h"
#include "tests/support/mumble/mumble_server.h"

namespace {

using audio::kFrameSamples;
constexpr int kListeners = 13;

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

std::vector<int16_t> SpeechLike(size_t frames) {
  std::vector<int16_t> s(frames * kFrameSamples);
  for (size_t i = 0; i < s.size(); ++i) {
    double t = static_cast<double>(i) / audio::kSampleRate;
    double envelope = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 4 * t);
    s[i] = static_cast<int16_t>(
        6000 * envelope *
        (std::sin(2 * std::numbers::pi * 220 * t) + 0.5 * std::sin(2 * std::numbers::pi * 1330 * t)));
  }
  return s;
}

// Syllable-like bursts of changing pitch and loudness with short pauses: what a voice activity detector
// keeps calling speech (a steady tone it would soon learn as noise).
std::vector<int16_t> Syllables(int count) {
  std::vector<int16_t> s;
  for (int k = 0; k < count; ++k) {
    const double f = 180 + 37 * (k % 7), level = 5000 + 1500 * (k % 3);
    for (size_t i = 0; i < 10 * kFrameSamples; ++i) {
      double t = static_cast<double>(i) / audio::kSampleRate;
      double envelope = std::sin(std::numbers::pi * static_cast<double>(i) / (10 * kFrameSamples));
      s.push_back(static_cast<int16_t>(level * envelope *
                                       (std::sin(2 * std::numbers::pi * f * t) +
                                        0.4 * std::sin(2 * std::numbers::pi * 2.7 * f * t))));
    }
    s.insert(s.end(), 3 * kFrameSamples, 0);
  }
  return s;
}

struct OpusCost {
  double encode_decode_us = 0;
  double decode_us = 0;
};

// Thread CPU per frame of a bare encoder and decoder on the same signal the talker speaks.
OpusCost MeasureBareOpus(const voice::OpusSettings& settings) {
  voice::OpusFrameEncoder enc(settings);
  voice::OpusFrameDecoder dec;
  const size_t frames = 3000;
  auto signal = SpeechLike(frames);
  std::vector<int16_t> out(kFrameSamples);
  std::vector<std::string> packets;
  packets.reserve(frames);
  double start = ThreadCpuSeconds();
  for (size_t i = 0; i < frames; ++i) {
    std::span<const int16_t> frame(signal.data() + i * kFrameSamples, kFrameSamples);
    packets.push_back(enc.Encode(frame));
    dec.Decode(packets.back(), out);
  }
  double both = ThreadCpuSeconds() - start;
  voice::OpusFrameDecoder dec2;
  start = ThreadCpuSeconds();
  for (auto& p : packets) dec2.Decode(p, out);
  double decode = ThreadCpuSeconds() - start;
  return {both * 1e6 / frames, decode * 1e6 / frames};
}

// The same bare Opus work, one frame every 20 ms on a thread of its own (caches and clock speed as a
// periodic audio thread finds them, and its priority), running while the room talks.
class PeriodicBareOpus {
 public:
  enum class Work { kEncodeDecode, kEncode, kDecode };
  PeriodicBareOpus(const voice::OpusSettings& settings, Work work)
      : thread_([this, settings, work] {
          // The priority the voice audio thread asks for, so both wake on the same terms.
          sched_param priority{};
          priority.sched_priority = 2;
          pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
          voice::OpusFrameEncoder enc(settings);
          voice::OpusFrameDecoder dec;
          auto signal = SpeechLike(250);
          std::vector<std::string> packets;
          for (size_t i = 0; i < 250; ++i)
            packets.push_back(enc.Encode(std::span<const int16_t>(signal.data() + i * kFrameSamples, kFrameSamples)));
          std::vector<int16_t> out(kFrameSamples);
          auto next = std::chrono::steady_clock::now();
          double start = ThreadCpuSeconds();
          for (size_t i = 0; !stop_; ++i) {
            std::span<const int16_t> frame(signal.data() + (i % 250) * kFrameSamples, kFrameSamples);
            if (work == Work::kEncodeDecode) {
              dec.Decode(enc.Encode(frame), out);
            } else if (work == Work::kEncode) {
              enc.Encode(frame);
            } else {
              dec.Decode(packets[i % 250], out);
            }
            ++frames_;
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
          }
          cpu_ = ThreadCpuSeconds() - start;
        }) {}
  // Thread CPU per frame, in microseconds.
  double Stop() {
    stop_ = true;
    thread_.join();
    return frames_ ? cpu_ * 1e6 / static_cast<double>(frames_) : 0;
  }

 private:
  std::atomic<bool> stop_{false};
  uint64_t frames_ = 0;
  double cpu_ = 0;
  std::thread thread_;
};

double PercentOfCore(double us_per_frame) { return us_per_frame / (audio::kFrameSeconds * 1e6) * 100; }

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(std::ceil(p * v.size()));
  return v[std::min(i == 0 ? 0 : i - 1, v.size() - 1)];
}

bool WaitOk(engine::Engine& engine, std::function<void(voice::Done)> start) {
  bool done = false, ok = false;
  start([&](const voice::Outcome& o) {
    ok = o.ok;
    done = true;
  });
  engine.RunUntil([&] { return done; }, 20);
  return ok;
}

void Idle(engine::Engine& engine, double seconds) { engine.RunUntil([] { return false; }, seconds); }

// Runs the frame loop like a busy screen: every 200 ms of frames, one frame that takes 50 ms.
void IdleWithSlowFrames(engine::Engine& engine, double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    engine.RunUntil([] { return false; }, 0.2);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

struct Room {
  engine::RealClock clock;
  engine::Engine engine{clock};
  audio::ClockedSource mic;
  std::vector<std::unique_ptr<audio::ClockedSink>> ears;
  std::vector<std::unique_ptr<voice::MumbleService>> clients;  // [0] talks, the rest listen

  bool Open(const testsupport::MumbleServer& server) {
    for (int i = 0; i <= kListeners; ++i) {
      ears.push_back(std::make_unique<audio::ClockedSink>());
      clients.push_back(std::make_unique<voice::MumbleService>(engine));
      auto& c = *clients.back();
      c.on_log = [](const std::string&) {};
      c.SetAudioDevices(i == 0 ? &mic : nullptr, ears.back().get());
      std::string name = i == 0 ? "talker" : "listener-" + std::to_string(i);
      if (!WaitOk(engine, [&](voice::Done d) { c.Initialise(server.ClientSettings(), d); }) ||
          !WaitOk(engine, [&](voice::Done d) { c.SignIn(name, "", d); }) ||
          !WaitOk(engine, [&](voice::Done d) { c.JoinChannel("bench", d); }))
        return false;
    }
    return true;
  }
  ~Room() {
    for (auto& c : clients) c->SetAudioDevices(nullptr, nullptr);
  }
};

void MouthToEar(Room& room, double ping_ms, bool slow_frames) {
  auto wait = [&](double seconds) { slow_frames ? IdleWithSlowFrames(room.engine, seconds) : Idle(room.engine, seconds); };
  auto& talker = *room.clients[0];
  talker.MuteInput(false);
  Idle(room.engine, 1.0);
  std::vector<double> clicks;
  for (int i = 0; i < 40; ++i) {
    clicks.push_back(room.mic.Click());
    wait(0.3);
  }
  wait(0.3);
  std::vector<double> delays;
  size_t missed = 0;
  for (int l = 1; l <= kListeners; ++l) {
    auto onsets = room.ears[l]->onsets();
    for (double click : clicks) {
      auto it = std::lower_bound(onsets.begin(), onsets.end(), click);
      if (it != onsets.end() && *it - click < 0.25) {
        delays.push_back((*it - click) * 1000);
      } else {
        ++missed;
      }
    }
  }
  talker.MuteInput(true);
  if (delays.empty()) {
    std::printf("voice mouth-to-ear: nothing heard\n");
    return;
  }
  const double floor_ms = audio::kFrameSeconds * 1000 + ping_ms;
  const char* how = slow_frames ? ", main thread with a 50 ms frame every 200 ms" : "";
  std::printf(
      "voice mouth-to-ear p50 through mumble-server, 1 talker 13 listeners%s (click into the microphone to "
      "the speaker's output, capture frame and device buffers included): %.1f ms (baseline one 20 ms "
      "capture frame + loopback ping: %.1f ms; goal under 60 ms)\n",
      how, Percentile(delays, 0.5), floor_ms);
  std::printf("voice mouth-to-ear p99 through mumble-server, 1 talker 13 listeners%s: %.1f ms (baseline %.1f ms; "
              "goal under 60 ms)\n",
              how, Percentile(delays, 0.99), floor_ms);
  std::printf("voice mouth-to-ear max through mumble-server, 1 talker 13 listeners%s: %.1f ms (%zu of %zu "
              "clicks heard)\n",
              how, *std::max_element(delays.begin(), delays.end()), delays.size(), delays.size() + missed);
}

void CpuPerTalker(Room& room, const OpusCost& bare) {
  auto& talker = *room.clients[0];
  // As in a game: voice activity detection with the room's settings, speech at the microphone.
  talker.EnableAutomaticVoiceActivityDetection();
  talker.SetVoiceActivityProperties({2000, 576, 43});
  room.mic.SetLoop(Syllables(60));
  talker.MuteInput(false);
  Idle(room.engine, 1.0);
  auto cpu = [&](size_t i) { return room.clients[i]->audio().cpu_seconds(); };
  auto wakes = [&](size_t i) { return room.clients[i]->audio().wake_ups(); };
  std::vector<double> before(room.clients.size());
  std::vector<uint64_t> wakes_before(room.clients.size());
  for (size_t i = 0; i < room.clients.size(); ++i) {
    before[i] = cpu(i);
    wakes_before[i] = wakes(i);
  }
  uint64_t sent = talker.voice_packets_sent();
  const double seconds = 20;  // long enough that a busy machine's noise averages out
  PeriodicBareOpus periodic(voice::OpusSettings{}, PeriodicBareOpus::Work::kEncodeDecode);
  PeriodicBareOpus periodic_encode(voice::OpusSettings{}, PeriodicBareOpus::Work::kEncode);
  PeriodicBareOpus periodic_decode(voice::OpusSettings{}, PeriodicBareOpus::Work::kDecode);
  auto start = std::chrono::steady_clock::now();
  Idle(room.engine, seconds);
  const double periodic_us = periodic.Stop();
  const double periodic_encode_us = periodic_encode.Stop();
  const double periodic_decode_us = periodic_decode.Stop();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double talker_pct = (cpu(0) - before[0]) / wall * 100;
  double listeners = 0;
  for (size_t i = 1; i < room.clients.size(); ++i) listeners += cpu(i) - before[i];
  double listener_pct = listeners / kListeners / wall * 100;
  const double talker_wakes = static_cast<double>(wakes(0) - wakes_before[0]) / wall;
  double listener_wakes = 0;
  for (size_t i = 1; i < room.clients.size(); ++i) listener_wakes += static_cast<double>(wakes(i) - wakes_before[i]);
  listener_wakes /= kListeners * wall;
  uint64_t packets = talker.voice_packets_sent() - sent;
  talker.MuteInput(true);
  const double bare_pct = PercentOfCore(bare.encode_decode_us);
  std::printf(
      "voice cpu per talker through mumble-server, 1 talker 13 listeners (talker's audio thread: capture, "
      "voice activity, Opus, send, %llu packets in %.0f s): %.2f %% of a core (baseline bare opus "
      "encode+decode in a tight loop, for reference: %.2f %%; ratio %.2f)\n",
      static_cast<unsigned long long>(packets), wall, talker_pct, bare_pct, talker_pct / bare_pct);
  std::printf(
      "voice cpu per talker against bare opus at the same 20 ms cadence (encode+decode of one frame every "
      "20 ms on a thread of its own, same window): %.2f %% of a core (baseline: %.2f %%; ratio %.2f, goal at "
      "most 1.2 as the goal was first put)\n",
      talker_pct, PercentOfCore(periodic_us), talker_pct / PercentOfCore(periodic_us));
  // The talker hears nobody here, so it decodes nothing: the same cadence's encode alone is the floor of
  // exactly the work it does, the honest baseline.
  std::printf(
      "voice cpu per talker against bare opus encode only at the same 20 ms cadence (the talker decodes "
      "nothing in this room; one encode every 20 ms on a thread of its own, same window): %.2f %% of a core "
      "(baseline: %.2f %%; ratio %.2f, goal at most 1.2)\n",
      talker_pct, PercentOfCore(periodic_encode_us), talker_pct / PercentOfCore(periodic_encode_us));
  std::printf(
      "voice cpu per listener through mumble-server, 1 talker 13 listeners (listener's audio thread: "
      "receive, jitter buffer, Opus, play): %.2f %% of a core (baseline bare opus decode: %.2f %%; at the "
      "same 20 ms cadence: %.2f %%)\n",
      listener_pct, PercentOfCore(bare.decode_us), PercentOfCore(periodic_decode_us));
  // Each wake-up of an audio thread costs tens of microseconds of CPU besides the work it does.
  std::printf(
      "voice wake-ups per talker through mumble-server, 1 talker 13 listeners (talker's audio thread, hearing "
      "nobody): %.1f per s (baseline one per 20 ms frame: 50.0 per s)\n",
      talker_wakes);
  std::printf(
      "voice wake-ups per listener through mumble-server, 1 talker 13 listeners (listener's audio thread): "
      "%.1f per s (baseline one per 20 ms frame: 50.0 per s)\n",
      listener_wakes);
}

}  // namespace

int main() {
  voice::OpusSettings settings;
  OpusCost bare = MeasureBareOpus(settings);
  std::printf("opus encode+decode per 20 ms frame (48 kHz mono, %d bit/s, complexity %d): %.1f us (%.2f %% of a "
              "core; baseline: none, this is the bare library)\n",
              settings.bitrate, settings.complexity, bare.encode_decode_us, PercentOfCore(bare.encode_decode_us));
  testsupport::MumbleServer server;
  Room room;
  if (!room.Open(server)) {
    std::printf("voice: could not set up the room of 14 clients\n");
    return 1;
  }
  Idle(room.engine, 0.5);
  double ping_ms = std::max(0.0, room.clients[0]->last_ping_rtt() * 1000);
  MouthToEar(room, ping_ms, false);
  MouthToEar(room, ping_ms, true);
  CpuPerTalker(room, bare);
  return 0;
}
