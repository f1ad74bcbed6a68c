/*
 * Runs many MQTT connections on a fixed set of polling threads. Connect does the TCP connect on
 * the caller's thread, then hands the shared State to one Loop, whose thread does the socket work
 * from then on. Subscribe and Publish only queue packets and wake that thread, and callbacks run
 * on it. State is held by both the PolledMqtt and its Loop, so the owner can go away first and
 * leave the teardown to the network thread.
 */
#include "tests/support/wire_player/polled_mqtt.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/realtime/mosquitto_library.h"

namespace wireplayer {

namespace {
constexpr int kKeepaliveSeconds = 30;
// A thousand connections come to 125 per thread.
constexpr int kLoopThreads = 8;
}  // namespace

// The mutex guards answered, connected, handler and filters, which callers and the network thread
// both touch. libmosquitto holds a raw pointer to this object, so it has to outlive mosq.
struct PolledMqtt::State {
  realtime::BrokerEndpoint endpoint;
  mosquitto* mosq = nullptr;
  std::mutex mutex;
  std::condition_variable changed;
  bool answered = false;
  bool connected = false;
  Handler handler;
  std::vector<std::string> filters;  // subscribed again after a reconnect (clean sessions)
  std::chrono::steady_clock::time_point last_reconnect{};
  std::atomic<bool> closing{false};
  std::function<void()> wake;  // the owning network thread's
};

namespace {

// One of a few threads, each polling the sockets of the connections given to it. A connection is
// only ever read, written and kept alive by its own thread; other threads just queue publishes
// (libmosquitto locks its packet queues) and wake it through the eventfd.
class Loop {
 public:
  Loop() : wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), thread_([this] { Run(); }) {}
  ~Loop() {
    // Set before the wake, so that the thread finds it when poll() returns.
    stop_ = true;
    Wake();
    thread_.join();
    close(wake_);
  }
  void Add(std::shared_ptr<PolledMqtt::State> s) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      adding_.push_back(std::move(s));
    }
    Wake();
  }
  void Wake() {
    // An eventfd adds up its writes, so several wakes before the next poll() cost a single round.
    uint64_t one = 1;
    if (write(wake_, &one, sizeof one) < 0) {
    }
  }

 private:
  void Run() {
    std::vector<std::shared_ptr<PolledMqtt::State>> conns;
    std::vector<pollfd> fds;
    while (!stop_) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& s : adding_) conns.push_back(std::move(s));
        adding_.clear();
      }
      // A closed connection is disconnected and destroyed here, on the thread that drives it.
      for (size_t i = 0; i < conns.size();) {
        if (conns[i]->closing) {
          mosquitto_disconnect(conns[i]->mosq);
          mosquitto_loop_write(conns[i]->mosq, 1);
          mosquitto_destroy(conns[i]->mosq);
          conns[i]->mosq = nullptr;
          // The last connection fills the gap and i stays put, so the one moved in is checked for
          // closing as well.
          conns[i] = std::move(conns.back());
          conns.pop_back();
        } else {
          ++i;
        }
      }
      // Rebuilt each round, with the eventfd at index 0 and connection i at index i + 1. The list
      // of connections must not change between here and the loop that reads revents.
      fds.assign(1, pollfd{wake_, POLLIN, 0});
      for (auto& c : conns) {
        short events = POLLIN;
        if (mosquitto_want_write(c->mosq)) events |= POLLOUT;
        // A lost connection has a negative socket, which poll() skips.
        fds.push_back(pollfd{mosquitto_socket(c->mosq), events, 0});
      }
      // The timeout bounds the wait on quiet sockets, so keepalives and reconnect attempts still
      // get their turn.
      poll(fds.data(), fds.size(), 500);
      if (fds[0].revents & POLLIN) {
        // Reading resets the counter; left unread, it would make every later poll() return at
        // once.
        uint64_t count;
        if (read(wake_, &count, sizeof count) < 0) {
        }
      }
      for (size_t i = 0; i < conns.size(); ++i) {
        mosquitto* m = conns[i]->mosq;
        if (mosquitto_socket(m) < 0) {
          // The broker went away: try again once a second, as libmosquitto's own loop would.
          auto now = std::chrono::steady_clock::now();
          if (now - conns[i]->last_reconnect >= std::chrono::seconds(1)) {
            conns[i]->last_reconnect = now;
            mosquitto_reconnect(m);
          }
          continue;
        }
        const short got = fds[i + 1].revents;
        if (got & (POLLIN | POLLHUP | POLLERR)) mosquitto_loop_read(m, 1);
        // Asked again because packets may have been queued since the poll set was built, by the
        // read just done or by another thread.
        if ((got & POLLOUT) || mosquitto_want_write(m)) mosquitto_loop_write(m, 1);
        mosquitto_loop_misc(m);
      }
    }
    for (auto& c : conns) {
      mosquitto_disconnect(c->mosq);
      mosquitto_destroy(c->mosq);
      c->mosq = nullptr;
    }
  }

  int wake_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::shared_ptr<PolledMqtt::State>> adding_;
  // Declared last so that the eventfd, flag and mutex exist before Run() starts using them.
  std::thread thread_;
};

struct Loops {
  Loop loops[kLoopThreads];
  std::atomic<unsigned> next{0};
  Loop& Pick() { return loops[next++ % kLoopThreads]; }
};

Loops& SharedLoops() {
  static Loops loops;
  return loops;
}

// The first answer subscribes to nothing, since Subscribe sends that request itself; later ones
// repeat the stored filters. A refused login also counts as answered, which ends the wait in
// Connect with connected false.
void OnConnect(mosquitto* m, void* self, int rc, int, const mqtt5__property*) {
  auto* s = static_cast<PolledMqtt::State*>(self);
  std::lock_guard<std::mutex> lock(s->mutex);
  if (rc == 0 && s->answered)
    for (const auto& filter : s->filters) mosquitto_subscribe_v5(m, nullptr, filter.c_str(), 1, 0, nullptr);
  s->answered = true;
  s->connected = rc == 0;
  s->changed.notify_all();
}

// The handler runs with the State's mutex held, so it must not call Subscribe or destroy its own
// PolledMqtt: both take the same mutex.
void OnMessage(mosquitto*, void* self, const mosquitto_message* m, const mqtt5__property*) {
  auto* s = static_cast<PolledMqtt::State*>(self);
  // Under the lock, so that once the owner has cleared the handler it is never called again.
  std::lock_guard<std::mutex> lock(s->mutex);
  if (s->handler)
    s->handler(m->topic, std::string(static_cast<const char*>(m->payload), static_cast<size_t>(m->payloadlen)));
}

}  // namespace

PolledMqtt::PolledMqtt(realtime::BrokerEndpoint endpoint) : state_(std::make_shared<State>()) {
  state_->endpoint = std::move(endpoint);
}

// Taking the lock waits out a handler that is still running. After that the handler's captures may
// be destroyed, although the network thread closes the socket later.
PolledMqtt::~PolledMqtt() {
  if (!state_->mosq) return;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->handler = nullptr;
  }
  state_->closing = true;
  state_->wake();
}

bool PolledMqtt::Connect() {
  realtime::detail::EnsureMosquittoLibrary();
  static std::atomic<unsigned> counter{0};
  // A broker drops the older of two clients with the same id, so the process id and a counter keep
  // them apart.
  const std::string id = "wire-player-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  mosquitto* m = mosquitto_new(id.c_str(), true, state_.get());
  if (!m) return false;
  mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  mosquitto_int_option(m, MOSQ_OPT_TCP_NODELAY, 1);
  mosquitto_username_pw_set(m, state_->endpoint.username.c_str(), state_->endpoint.password.c_str());
  mosquitto_connect_v5_callback_set(m, &OnConnect);
  mosquitto_message_v5_callback_set(m, &OnMessage);
  // Every packet is only queued by the caller; the owning network thread alone does the I/O.
  mosquitto_threaded_set(m, true);
  if (mosquitto_connect(m, state_->endpoint.host.c_str(), state_->endpoint.port, kKeepaliveSeconds) !=
      MOSQ_ERR_SUCCESS) {
    // mosq is still null in the State, so the destructor, Subscribe and Publish all return early.
    mosquitto_destroy(m);
    return false;
  }
  state_->mosq = m;
  Loop& loop = SharedLoops().Pick();
  state_->wake = [&loop] { loop.Wake(); };
  // The network thread may use the State at once, so mosq and wake have to be set before this.
  loop.Add(state_);
  std::unique_lock<std::mutex> lock(state_->mutex);
  // After a timeout the connection stays with its loop until this object is destroyed.
  state_->changed.wait_for(lock, std::chrono::seconds(5), [&] { return state_->answered; });
  return state_->connected;
}

bool PolledMqtt::Subscribe(const std::string& filter, Handler handler) {
  if (!state_->mosq) return false;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // There is one handler per connection: a second Subscribe adds its filter but replaces the
    // handler for all of them. It is stored before the request goes out, so the first message
    // finds it.
    state_->handler = std::move(handler);
    state_->filters.push_back(filter);
  }
  bool ok = mosquitto_subscribe_v5(state_->mosq, nullptr, filter.c_str(), 1, 0, nullptr) == MOSQ_ERR_SUCCESS;
  state_->wake();
  return ok;
}

// True means the packet was queued, not that the broker has acknowledged it.
bool PolledMqtt::Publish(const std::string& topic, const std::string& payload, bool retain) {
  if (!state_->mosq) return false;
  bool ok = mosquitto_publish_v5(state_->mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                 payload.data(), 1, retain, nullptr) == MOSQ_ERR_SUCCESS;
  state_->wake();
  return ok;
}

}  // namespace wireplayer
