// The realtime client over MQTT (libmosquitto), polled by the engine's frame loop: it is an I/O
// source, so its socket is waited on with every other one and all of its callbacks run on the main
// thread from step(). No thread of its own, no busy polling.
//
// Mapping onto the broker (topics.h): channel R's events from the server arrive on
// rooms/R/to/<id>/<event>, "activities" of every client on rooms/R/from/+/activities (own ones
// included), presence on the retained rooms/R/presence/<id>; the channel "Push" is push/<id> and the
// push topic "push" is push/all. The last will clears the presence of the first room channel made
// before connecting, so a dropped client leaves presence by itself.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/io_source.h"
#include "mafia/build_settings.h"
#include "platform/realtime/api_key.h"
#include "platform/realtime/client.h"

struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;

namespace realtime {

struct ClientOptions {
  // app-id "." key-id ":" secret; checked for its form, the secret is not sent anywhere.
  std::string key = mafia::build::kRealtimeKey;
  // The decimal text of the stored "Id": this client's name in every topic.
  std::string client_id;
  // This client watches no network state of its own; it must stay off.
  bool automatic_network_state_monitoring = false;
  // The broker login: the stored "Id" and the stored "token" (the caller reads the store).
  std::string username;
  std::string password;
  std::string host = mafia::build::kRealtimeHost;
  int port = mafia::build::kRealtimePort;
  // Short, so a silently dropped connection is noticed (and its will fires) within seconds.
  int keepalive_seconds = 5;
  double suspended_after_seconds = 120;
  double retry_seconds = 1;
  double suspended_retry_seconds = 5;
  double attempt_timeout_seconds = 10;  // real time, like the keepalive
  // Larger payloads reach handlers as a decode failure without their data.
  size_t max_payload_bytes = 64 * 1024;
};

class MqttChannel;

class MqttClient final : public Client, public engine::IoSource {
 public:
  // Registers with the engine as an I/O source until destroyed. Throws Error for unusable options.
  MqttClient(engine::Engine& engine, ClientOptions options);
  ~MqttClient() override;
  MqttClient(const MqttClient&) = delete;
  MqttClient& operator=(const MqttClient&) = delete;

  // Client
  ConnectionState state() const override { return state_; }
  int OnStateChange(std::function<void(const StateChange&)> listener) override;
  void RemoveStateListener(int id) override;
  Channel& GetChannel(const std::string& name) override;
  void Connect() override;
  void Close() override;
  void ActivatePush(Completion done) override;
  void PushSubscribeTopic(const std::string& topic, Completion done) override;
  void OnPushMessage(std::function<void(const PushMessage&)> handler) override;

  // engine::IoSource
  void collect(std::vector<pollfd>& fds, double& max_wait) override;
  void step(std::span<const pollfd> polled) override;

  const ClientOptions& options() const { return options_; }
  const ApiKey& key() const { return key_; }
  // The socket being polled (-1 when there is none).
  int socket() const;

 private:
  friend class MqttChannel;

  // What libmosquitto reported during a loop call; handled once the call has returned, so a handler
  // may close or even destroy the client.
  struct Event {
    enum Kind { Connack, Disconnect, Puback, Suback, Message } kind = Connack;
    int code = 0;  // reason code / mid
    int mid = 0;
    std::string topic;
    std::string payload;
    size_t payload_size = 0;
    static Event Of(Kind kind, int code, int mid = 0) {
      Event e;
      e.kind = kind;
      e.code = code;
      e.mid = mid;
      return e;
    }
  };
  struct Filter {
    bool granted = false;
    std::vector<Completion> waiting;  // told at the next grant or refusal
  };

  static void OnConnectCb(mosquitto*, void*, int, int, const ::mqtt5__property*);
  static void OnDisconnectCb(mosquitto*, void*, int, const ::mqtt5__property*);
  static void OnPublishCb(mosquitto*, void*, int, int, const ::mqtt5__property*);
  static void OnSubscribeCb(mosquitto*, void*, int, int, const int*, const ::mqtt5__property*);
  static void OnMessageCb(mosquitto*, void*, const mosquitto_message*, const ::mqtt5__property*);

  double now() const { return engine_.now(); }
  void SetState(ConnectionState next, std::string reason = "");
  void Defer(std::function<void()> fn) { deferred_.push_back(std::move(fn)); }
  void StartAttempt();
  void AttemptFailed(const std::string& reason);
  void Dropped(const std::string& reason);
  void FailPending(const std::string& reason);
  void ApplyWill();
  void LeavePresence();
  void HandleEvents();
  void HandleMessage(Event& event);
  void RunTimers();
  void FlushDeferred();

  // Subscriptions kept across reconnections.
  void AddFilter(const std::string& filter, Completion done);
  void RemoveFilter(const std::string& filter);
  int SubscribeFilter(const std::string& filter);  // the mid, 0 when it could not be sent
  void LinkReady();
  // QoS 1; `done` learns the broker's answer.
  void PublishRaw(const std::string& topic, const std::string& payload, bool retain, Completion done);

  engine::Engine& engine_;
  ClientOptions options_;
  ApiKey key_;
  std::unique_ptr<mosquitto, void (*)(mosquitto*)> mosq_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  ConnectionState state_ = ConnectionState::Initialized;
  bool attempt_active_ = false;
  double attempt_started_ = 0;
  double next_retry_at_ = 0;
  double down_since_ = 0;
  bool suspended_reported_ = false;
  double closing_started_ = 0;
  std::string last_reason_;

  std::vector<Event> events_;
  std::deque<std::function<void()>> deferred_;
  std::map<int, std::function<void(const StateChange&)>> state_listeners_;
  int next_listener_id_ = 1;

  std::vector<std::unique_ptr<MqttChannel>> channels_;  // in creation order
  std::map<std::string, Filter> filters_;
  std::map<int, std::string> suback_filters_;  // mid -> filter
  // The MQTT session is up (CONNACK received); Connected follows once the kept subscriptions are.
  bool link_up_ = false;
  std::set<int> resubscribing_;
  std::map<int, Completion> publish_waiters_;  // mid -> completion (may be empty)

  bool push_activated_ = false;
  std::vector<std::function<void(const PushMessage&)>> push_handlers_;
};

std::unique_ptr<Client> CreateClient(engine::Engine& engine, ClientOptions options);

}  // namespace realtime
