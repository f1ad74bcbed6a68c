// Voice figures: Opus cost per 20 ms frame, and the delay from A's microphone to B's speaker through a
// real mumble-server on loopback (real clock, one frame loop for both clients).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "engine/clock.h"
#include "engine/engine.h"
#include "platform/audio/analysis.h"
#include "platform/audio/device.h"
#include "platform/audio/format.h"
#include "platform/voice/mumble_service.h"
#include "platform/voice/opus_codec.h"
#include "tests/support/mumble/mumble_server.h"

namespace {

using audio::kFrameSamples;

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

void OpusCost(int complexity) {
  voice::OpusSettings settings;
  settings.complexity = complexity;
  voice::OpusFrameEncoder enc(settings);
  voice::OpusFrameDecoder dec;
  const size_t frames = 3000;
  auto signal = SpeechLike(frames);
  std::vector<int16_t> out(kFrameSamples);
  size_t bytes = 0;
  auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < frames; ++i) {
    std::span<const int16_t> frame(signal.data() + i * kFrameSamples, kFrameSamples);
    std::string packet = enc.Encode(frame);
    bytes += packet.size();
    dec.Decode(packet, out);
  }
  double us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / frames;
  std::printf(
      "opus encode+decode per 20 ms frame (48 kHz mono, %d bit/s, complexity %d): %.1f us  (%.0f bit/s "
      "actual)\n",
      settings.bitrate, complexity, us, bytes * 8.0 / (frames * 0.020));
}

// A microphone that is silent except for short bursts on request, noting when each burst starts.
class BurstMic final : public audio::CaptureDevice {
 public:
  explicit BurstMic(engine::Engine& e) : engine_(e) {}
  std::string name() const override { return "burst"; }
  bool Read(std::span<int16_t> frame) override {
    if (burst_left_ == 0 && armed_) {
      armed_ = false;
      burst_left_ = 5;
      onsets.push_back(engine_.now());
    }
    for (size_t i = 0; i < frame.size(); ++i) {
      frame[i] = burst_left_ > 0 ? static_cast<int16_t>(8000 * std::sin(phase_)) : 0;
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

// A speaker that notes when sound starts after silence.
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

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(std::ceil(p * v.size())) - 1;
  return v[std::min(i, v.size() - 1)];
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

void MouthToEar() {
  testsupport::MumbleServer server;
  engine::RealClock clock;
  engine::Engine engine(clock);
  voice::MumbleService a(engine), b(engine);
  a.on_log = b.on_log = [](const std::string&) {};
  BurstMic mic(engine);
  OnsetSpeaker speaker(engine);
  a.SetAudioDevices(&mic, nullptr);
  b.SetAudioDevices(nullptr, &speaker);
  voice::Settings s;
  s.host = server.host();
  s.port = server.port();
  s.domain = testsupport::MumbleServer::kCertName;
  s.trusted_cert_file = server.cert_file();
  for (auto* v : {&a, &b}) {
    if (!WaitOk(engine, [&](voice::Done d) { v->Initialise(s, d); }) ||
        !WaitOk(engine, [&](voice::Done d) { v->SignIn(v == &a ? "mouth" : "ear", "", d); }) ||
        !WaitOk(engine, [&](voice::Done d) { v->JoinChannel("bench", d); })) {
      std::printf("mouth-to-ear: could not set up the two clients\n");
      return;
    }
  }
  a.MuteInput(false);
  engine.RunUntil([] { return false; }, 0.5);
  const int bursts = 60;
  for (int i = 0; i < bursts; ++i) {
    mic.Arm();
    size_t heard = speaker.onsets.size();
    engine.RunUntil([&] { return speaker.onsets.size() > heard; }, 2);
    engine.RunUntil([] { return false; }, 0.25);  // let the burst and its tail pass
  }
  std::vector<double> delays;
  size_t j = 0;
  for (double onset : mic.onsets) {
    while (j < speaker.onsets.size() && speaker.onsets[j] < onset) ++j;
    if (j < speaker.onsets.size()) delays.push_back((speaker.onsets[j] - onset) * 1000);
  }
  if (delays.empty()) {
    std::printf("mouth-to-ear: nothing heard\n");
    return;
  }
  std::printf(
      "mouth-to-ear through mumble-server on loopback (capture frame -> playback frame, %zu of %d bursts): "
      "p50 %.1f ms, p99 %.1f ms, max %.1f ms; control ping %.2f ms\n",
      delays.size(), bursts, Percentile(delays, 0.50), Percentile(delays, 0.99),
      *std::max_element(delays.begin(), delays.end()), a.last_ping_rtt() * 1000);
}

}  // namespace

int main() {
  OpusCost(voice::OpusSettings{}.complexity);
  OpusCost(9);
  MouthToEar();
  return 0;
}
