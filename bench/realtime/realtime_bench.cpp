// Publish-to-handler latency of the room channel path: the game server's publisher (its own thread)
// to a realtime client handler on the frame loop (real clock), against two bare libmosquitto
// clients on the same broker in the same run. One message in flight at a time, ~600 bytes, QoS 1.
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "engine/clock.h"
#include "engine/engine.h"
#include "platform/realtime/mqtt_client.h"
#include "platform/realtime/server_publisher.h"
#include "platform/realtime/topics.h"
#include "tests/support/broker/broker.h"

namespace {

constexpr int kMessages = 2000;
constexpr int kWarmup = 100;
constexpr size_t kPayloadBytes = 600;

using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

std::string Payload() {
  std::string body = R"({"status":true,"data":{"state":"talking","actionTime":45,"speakerID":3,"players":[)";
  while (body.size() < kPayloadBytes - 40) body += R"({"name":"بازیکن","connection":"1234"},)";
  body.pop_back();
  body += R"(]},"provider":null,"error":null})";
  return body;
}

struct Percentiles {
  double p50, p99;
};

Percentiles Summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))]; };
  return {at(0.50), at(0.99)};
}

// The layer under test: ServerPublisher -> broker -> MqttClient handler on the engine's frame loop.
std::vector<double> MeasureRealtime(testsupport::Broker& broker, const std::string& payload) {
  engine::RealClock clock;
  engine::Engine engine(clock);
  realtime::ClientOptions options;
  options.client_id = options.username = "9001";
  options.password = broker.AddAccount("9001").password;
  options.host = broker.host();
  options.port = broker.port();
  realtime::MqttClient client(engine, options);

  std::atomic<int> received{0};
  std::vector<Clock::time_point> sent(kMessages + kWarmup);
  std::vector<double> latencies;
  client.GetChannel("bench").Subscribe("states", [&](const realtime::Message&) {
    int i = received.load();
    if (i >= kWarmup) latencies.push_back(Micros(Clock::now() - sent[i]));
    received.store(i + 1);
  });
  client.Connect();
  engine.RunUntil([&] { return client.state() == realtime::ConnectionState::Connected; }, 10);
  engine.RunUntil([] { return false; }, 0.2);  // let the subscription settle

  realtime::ServerPublisher server(broker.server_user());
  if (!server.Connect()) {
    std::fprintf(stderr, "server publisher could not connect\n");
    return {};
  }
  std::string topic = realtime::topics::ServerToClient("bench", "9001", "states");
  std::thread publisher([&] {
    for (int i = 0; i < kMessages + kWarmup; ++i) {
      while (received.load() < i) std::this_thread::yield();
      sent[i] = Clock::now();
      server.Publish(topic, payload);
    }
  });
  engine.RunUntil([&] { return received.load() >= kMessages + kWarmup; }, 120);
  publisher.join();
  return latencies;
}

// Baseline: a bare threaded publisher and a bare receiver blocking in poll on its socket.
struct Bare {
  std::atomic<int> received{0};
  std::vector<Clock::time_point> sent;
  std::vector<double> latencies;
  bool connected = false;
};

std::vector<double> MeasureBare(testsupport::Broker& broker, const std::string& payload) {
  Bare bare;
  bare.sent.resize(kMessages + kWarmup);
  auto login = broker.AddAccount("9002");
  mosquitto* rx = mosquitto_new("bare-rx", true, &bare);
  mosquitto* tx = mosquitto_new("bare-tx", true, nullptr);
  for (auto* m : {rx, tx}) {
    mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_int_option(m, MOSQ_OPT_TCP_NODELAY, 1);
  }
  mosquitto_username_pw_set(rx, login.username.c_str(), login.password.c_str());
  mosquitto_username_pw_set(tx, broker.server_user().username.c_str(), broker.server_user().password.c_str());
  mosquitto_connect_callback_set(rx, [](mosquitto* m, void* obj, int rc) {
    static_cast<Bare*>(obj)->connected = rc == 0;
    mosquitto_subscribe(m, nullptr, "rooms/bench/to/9002/#", 1);
  });
  mosquitto_message_callback_set(rx, [](mosquitto*, void* obj, const mosquitto_message*) {
    auto* b = static_cast<Bare*>(obj);
    int i = b->received.load();
    if (i >= kWarmup) b->latencies.push_back(Micros(Clock::now() - b->sent[i]));
    b->received.store(i + 1);
  });
  mosquitto_connect(rx, broker.host().c_str(), broker.port(), 30);
  mosquitto_connect(tx, broker.host().c_str(), broker.port(), 30);
  auto settle_until = Clock::now() + std::chrono::milliseconds(300);
  while (Clock::now() < settle_until) {
    mosquitto_loop(rx, 5, 1);
    mosquitto_loop(tx, 5, 1);
  }

  // The publisher owns its client alone: it writes straight from its thread and reads its
  // acknowledgements between messages, with no network thread in between.
  std::string topic = realtime::topics::ServerToClient("bench", "9002", "states");
  std::thread publisher([&] {
    for (int i = 0; i < kMessages + kWarmup; ++i) {
      while (bare.received.load() < i) {
        pollfd p{mosquitto_socket(tx), POLLIN, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) mosquitto_loop_read(tx, 1);
        std::this_thread::yield();
      }
      bare.sent[i] = Clock::now();
      mosquitto_publish(tx, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                        false);
    }
  });
  auto end = Clock::now() + std::chrono::seconds(120);
  while (bare.received.load() < kMessages + kWarmup && Clock::now() < end) {
    pollfd p{mosquitto_socket(rx), POLLIN, 0};
    if (mosquitto_want_write(rx)) p.events |= POLLOUT;
    poll(&p, 1, 100);
    if (p.revents & POLLIN) mosquitto_loop_read(rx, 1);
    if (p.revents & POLLOUT) mosquitto_loop_write(rx, 1);
    mosquitto_loop_misc(rx);
  }
  publisher.join();
  mosquitto_disconnect(tx);
  mosquitto_disconnect(rx);
  mosquitto_destroy(tx);
  mosquitto_destroy(rx);
  return bare.latencies;
}

}  // namespace

int main() {
  mosquitto_lib_init();
  testsupport::Broker broker;
  std::string payload = Payload();

  auto bare = MeasureBare(broker, payload);
  auto layer = MeasureRealtime(broker, payload);
  if (bare.size() < kMessages || layer.size() < kMessages) {
    std::fprintf(stderr, "incomplete run: bare %zu, realtime %zu of %d\n", bare.size(), layer.size(),
                 kMessages);
    return 1;
  }
  Percentiles b = Summarise(bare), r = Summarise(layer);
  std::printf("messages: %d of %zu bytes, QoS 1, one in flight, loopback broker\n", kMessages,
              payload.size());
  std::printf("realtime layer  (server publisher -> frame-loop handler): p50 %8.1f us   p99 %8.1f us\n",
              r.p50, r.p99);
  std::printf("bare libmosquitto (publish -> receive, baseline):        p50 %8.1f us   p99 %8.1f us\n", b.p50,
              b.p99);
  std::printf("ratio to baseline:                                       p50 %8.2f      p99 %8.2f\n",
              r.p50 / b.p50, r.p99 / b.p99);
  return 0;
}
