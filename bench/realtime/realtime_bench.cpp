// Publish-to-handler latency of the room channel path: the game server's publisher (its own thread)
// to a realtime client handler on the frame loop (real clock) holding the message's record, against
// two bare libmosquitto clients on the same broker in the same run. One message in flight at a time,
// QoS 1: a ~600-byte message, and a 12-seat "states" message (~3.7 kB) as the server sends each step. The two halves are also measured against the bare other half, to show which
// side adds what. The four pairings take turns in rounds, so a busy moment of the machine falls on all.
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/records/states_message.h"
#include "engine/clock.h"
#include "engine/engine.h"
#include "foundation/records/records.h"
#include "platform/realtime/mqtt_client.h"
#include "platform/realtime/server_publisher.h"
#include "platform/realtime/topics.h"
#include "tests/support/broker/broker.h"

namespace {

constexpr int kRounds = 4;
constexpr int kMessagesPerRound = 1000;
constexpr int kWarmup = 50;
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

// What one round shares between the sending thread and the receiving loop.
struct Round {
  std::atomic<int> received{0};
  std::vector<Clock::time_point> sent = std::vector<Clock::time_point>(kMessagesPerRound + kWarmup);
  std::vector<double> latencies;
  void Arrived() {
    int i = received.load();
    if (i >= kWarmup) latencies.push_back(Micros(Clock::now() - sent[i]));
    received.store(i + 1);
  }
  bool Done() const { return received.load() >= kMessagesPerRound + kWarmup; }
};

// ---- receivers: each runs its loop on the calling thread until the round is done ----

class Receiver {
 public:
  virtual ~Receiver() = default;
  virtual std::string Topic() const = 0;
  virtual void Run(Round& round) = 0;
};

// The layer under test: a MqttClient on the engine's frame loop; the handler gets the mapped record.
class ClientReceiver : public Receiver {
 public:
  ClientReceiver(testsupport::Broker& broker, const std::string& id) : id_(id), engine_(clock_) {
    realtime::ClientOptions options;
    options.client_id = options.username = id;
    options.password = broker.AddAccount(id).password;
    options.host = broker.host();
    options.port = broker.port();
    client_ = std::make_unique<realtime::MqttClient>(engine_, options);
    client_->GetChannel("bench").Subscribe("states", [this](const realtime::Message& m) {
      // What a room handler reads first: the step of the record.
      if (round_ && m.record && m.record->data && m.record->data->state) round_->Arrived();
    });
    client_->Connect();
    engine_.RunUntil([&] { return client_->state() == realtime::ConnectionState::Connected; }, 10);
    engine_.RunUntil([] { return false; }, 0.2);  // let the subscription settle
  }
  std::string Topic() const override { return realtime::topics::ServerToClient("bench", id_, "states"); }
  void Run(Round& round) override {
    round_ = &round;
    engine_.RunUntil([&] { return round.Done(); }, 60);
    round_ = nullptr;
  }

 private:
  std::string id_;
  engine::RealClock clock_;
  engine::Engine engine_;
  std::unique_ptr<realtime::MqttClient> client_;
  Round* round_ = nullptr;
};

// Baseline: a bare receiver blocking in poll on its socket.
class BareReceiver : public Receiver {
 public:
  BareReceiver(testsupport::Broker& broker, const std::string& id) : id_(id) {
    auto login = broker.AddAccount(id);
    rx_ = mosquitto_new(("bare-rx-" + id).c_str(), true, this);
    mosquitto_int_option(rx_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_int_option(rx_, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_username_pw_set(rx_, login.username.c_str(), login.password.c_str());
    filter_ = "rooms/bench/to/" + id + "/#";
    mosquitto_connect_callback_set(rx_, [](mosquitto* m, void* obj, int) {
      mosquitto_subscribe(m, nullptr, static_cast<BareReceiver*>(obj)->filter_.c_str(), 1);
    });
    mosquitto_message_callback_set(rx_, [](mosquitto*, void* obj, const mosquitto_message*) {
      auto* self = static_cast<BareReceiver*>(obj);
      if (self->round_) self->round_->Arrived();
    });
    mosquitto_connect(rx_, broker.host().c_str(), broker.port(), 30);
    auto settle_until = Clock::now() + std::chrono::milliseconds(300);
    while (Clock::now() < settle_until) mosquitto_loop(rx_, 5, 1);
  }
  ~BareReceiver() override {
    mosquitto_disconnect(rx_);
    mosquitto_destroy(rx_);
  }
  std::string Topic() const override { return realtime::topics::ServerToClient("bench", id_, "states"); }
  void Run(Round& round) override {
    round_ = &round;
    auto end = Clock::now() + std::chrono::seconds(60);
    while (!round.Done() && Clock::now() < end) {
      pollfd p{mosquitto_socket(rx_), POLLIN, 0};
      if (mosquitto_want_write(rx_)) p.events |= POLLOUT;
      poll(&p, 1, 100);
      if (p.revents & POLLIN) mosquitto_loop_read(rx_, 1);
      if (p.revents & POLLOUT) mosquitto_loop_write(rx_, 1);
      mosquitto_loop_misc(rx_);
    }
    round_ = nullptr;
  }

 private:
  std::string id_;
  std::string filter_;
  mosquitto* rx_ = nullptr;
  Round* round_ = nullptr;
};

// ---- senders: each sends one round's messages from a thread of its own, one in flight ----

class Sender {
 public:
  virtual ~Sender() = default;
  virtual void Send(Round& round, const std::string& topic, const std::string& payload) = 0;
};

// The game server's publisher (its connection keeps a network thread).
class ServerSender : public Sender {
 public:
  explicit ServerSender(testsupport::Broker& broker) : server_(broker.server_user()) {
    if (!server_.Connect()) std::fprintf(stderr, "server publisher could not connect\n");
  }
  void Send(Round& round, const std::string& topic, const std::string& payload) override {
    for (int i = 0; i < kMessagesPerRound + kWarmup; ++i) {
      while (round.received.load() < i) std::this_thread::yield();
      round.sent[i] = Clock::now();
      server_.Publish(topic, payload);
    }
  }

 private:
  realtime::ServerPublisher server_;
};

// Baseline: the sending thread owns its client alone, writes straight from that thread and reads its
// acknowledgements between messages.
class BareSender : public Sender {
 public:
  explicit BareSender(testsupport::Broker& broker) {
    tx_ = mosquitto_new("bare-tx", true, nullptr);
    mosquitto_int_option(tx_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_int_option(tx_, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_username_pw_set(tx_, broker.server_user().username.c_str(), broker.server_user().password.c_str());
    mosquitto_connect(tx_, broker.host().c_str(), broker.port(), 30);
    auto settle_until = Clock::now() + std::chrono::milliseconds(200);
    while (Clock::now() < settle_until) mosquitto_loop(tx_, 5, 1);
  }
  ~BareSender() override {
    mosquitto_disconnect(tx_);
    mosquitto_destroy(tx_);
  }
  void Send(Round& round, const std::string& topic, const std::string& payload) override {
    for (int i = 0; i < kMessagesPerRound + kWarmup; ++i) {
      while (round.received.load() < i) {
        pollfd p{mosquitto_socket(tx_), POLLIN, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) mosquitto_loop_read(tx_, 1);
        std::this_thread::yield();
      }
      round.sent[i] = Clock::now();
      mosquitto_publish(tx_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, false);
    }
  }

 private:
  mosquitto* tx_ = nullptr;
};

std::vector<double> RunRound(Sender& sender, Receiver& receiver, const std::string& payload) {
  Round round;
  round.latencies.reserve(kMessagesPerRound);
  std::string topic = receiver.Topic();
  std::thread sending([&] { sender.Send(round, topic, payload); });
  receiver.Run(round);
  sending.join();
  return round.latencies;
}

void Line(const char* name, const char* what, double value, const char* baseline_name, double baseline) {
  std::printf("%s %s: %.1f µs (baseline %s: %.1f µs)\n", name, what, value, baseline_name, baseline);
}

}  // namespace

int main() {
  mosquitto_lib_init();
  testsupport::Broker broker;

  BareSender bare_sender(broker);
  ServerSender server_sender(broker);
  BareReceiver bare_receiver(broker, "9002");
  ClientReceiver client_receiver(broker, "9001");

  struct Pairing {
    Sender& sender;
    Receiver& receiver;
    std::vector<double> latencies;
  };
  struct Load {
    std::string payload;
    std::string name;
    bool halves;  // also each half against the bare other half
  };
  const Load loads[] = {{Payload(), "", true},
                        {bench::StatesMessage(), ", 12-seat states message", false}};
  const char* kBare = "bare libmosquitto publish -> receive";
  for (const Load& load : loads) {
    Pairing pairings[] = {
        {bare_sender, bare_receiver, {}},      // baseline
        {server_sender, client_receiver, {}},  // the layer: server publisher -> room client handler
        {bare_sender, client_receiver, {}},    // the room client's half
        {server_sender, bare_receiver, {}},    // the server publisher's half
    };
    const int used = load.halves ? 4 : 2;
    for (int r = 0; r < kRounds; ++r)
      for (int i = 0; i < used; ++i) {
        auto got = RunRound(pairings[i].sender, pairings[i].receiver, load.payload);
        pairings[i].latencies.insert(pairings[i].latencies.end(), got.begin(), got.end());
      }
    for (int i = 0; i < used; ++i)
      if (pairings[i].latencies.size() < static_cast<size_t>(kRounds * kMessagesPerRound)) {
        std::fprintf(stderr, "incomplete run: %zu of %d messages\n", pairings[i].latencies.size(),
                     kRounds * kMessagesPerRound);
        return 1;
      }
    Percentiles bare = Summarise(pairings[0].latencies), layer = Summarise(pairings[1].latencies);
    std::printf("messages: %d of %zu bytes per pairing, QoS 1, one in flight, loopback broker\n",
                kRounds * kMessagesPerRound, load.payload.size());
    std::string name = "realtime publish -> handler" + load.name;
    Line(name.c_str(), "p50", layer.p50, kBare, bare.p50);
    Line(name.c_str(), "p99", layer.p99, kBare, bare.p99);
    std::printf("%s ratio to bare libmosquitto: p50 %.2f, p99 %.2f\n", name.c_str(), layer.p50 / bare.p50,
                layer.p99 / bare.p99);
    if (!load.halves) continue;
    Percentiles client = Summarise(pairings[2].latencies), server = Summarise(pairings[3].latencies);
    const char* kClient = "realtime room client half (bare publisher -> frame-loop handler with the record)";
    const char* kServer = "realtime server publisher half (server publisher -> bare receiver)";
    Line(kClient, "p50", client.p50, kBare, bare.p50);
    Line(kClient, "p99", client.p99, kBare, bare.p99);
    Line(kServer, "p50", server.p50, kBare, bare.p50);
    Line(kServer, "p99", server.p99, kBare, bare.p99);
  }
  return 0;
}
