// A libmosquitto connection with its own network thread, for callers that block: the game server's
// broker administration and its publisher. The client side of the room never uses this; it is polled
// by the frame loop instead.
//
// The network thread is our own, not mosquitto_loop_start's: with libmosquitto's thread every publish
// is only queued and the network thread woken to write it, a thread hop on every message's way to the
// players. Here a publishing thread writes its packet itself. libmosquitto is never entered by two
// threads at once (io_mutex_), and message handlers run after the read, outside that lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/realtime/endpoint.h"

struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;

namespace realtime::detail {

class ThreadedConnection {
 public:
  using MessageHandler = std::function<void(const std::string& topic, const std::string& payload)>;

  ThreadedConnection(BrokerEndpoint endpoint, std::string client_id_prefix);
  ~ThreadedConnection();
  ThreadedConnection(const ThreadedConnection&) = delete;
  ThreadedConnection& operator=(const ThreadedConnection&) = delete;

  // Connects and waits for the broker's answer. After a drop the network thread reconnects by
  // itself and subscribes again; a refused login stops it until Connect is called again.
  bool Connect(std::string* error, double timeout_seconds);
  bool connected() const;

  // QoS 1; waits for the broker's acknowledgement and fails on a refusing reason code. Called from
  // the network thread itself (inside a message handler) it cannot wait and reports the queueing.
  bool Publish(const std::string& topic, const std::string& payload, bool retain, std::string* error,
               double timeout_seconds);

  // Many publishes in flight at once: all are handed to the broker first, then their
  // acknowledgements are awaited together. Returns, per message, whether the broker took it (a refusal
  // or a missing acknowledgement counts as not taken).
  std::vector<bool> PublishMany(const std::vector<std::pair<std::string, std::string>>& messages,
                                double timeout_seconds);

  // Kept for every later reconnection. With `wait`, blocks until the broker granted or refused it.
  bool Subscribe(const std::string& filter, MessageHandler handler, bool wait, std::string* error,
                 double timeout_seconds);

 private:
  static void OnConnect(mosquitto*, void* self, int rc, int flags, const ::mqtt5__property*);
  static void OnDisconnect(mosquitto*, void* self, int rc, const ::mqtt5__property*);
  static void OnPublish(mosquitto*, void* self, int mid, int reason, const ::mqtt5__property*);
  static void OnSubscribe(mosquitto*, void* self, int mid, int count, const int* granted,
                          const ::mqtt5__property*);
  static void OnMessage(mosquitto*, void* self, const mosquitto_message* message, const ::mqtt5__property*);

  bool OnNetworkThread() const;
  // The network thread: reads, writes, keepalive, reconnection after drops, message dispatch.
  void NetworkLoop();
  void RunHandlers();
  // Under io_mutex_: a write the publishing thread left for the network thread to finish.
  void WakeIfWriting();
  void StopNetworkThread();
  // The broker's answer to `mid` (PUBACK or SUBACK reason), waiting up to the timeout.
  bool AwaitAnswer(std::unique_lock<std::mutex>& lock, int mid, double timeout_seconds, int* reason);
  // Under mutex_: the answer to `mid` will not be waited for.
  void Abandon(int mid);
  void AnswerArrived(int mid, int reason);
  void DropRefusedLocked(int mid, int reason);

  BrokerEndpoint endpoint_;
  std::unique_ptr<mosquitto, void (*)(mosquitto*)> mosq_;
  // Lock order: io_mutex_, then libmosquitto's own locks, then mutex_ (the callbacks take it). So
  // mutex_ is never held while calling into libmosquitto, nor while taking io_mutex_.
  std::mutex io_mutex_;  // one thread in libmosquitto at a time
  mutable std::mutex mutex_;
  std::mutex connect_mutex_;  // one Connect at a time; callbacks never take it
  std::condition_variable changed_;
  std::thread network_;
  int wake_fd_ = -1;       // an eventfd: a write is waiting, or the thread should stop
  bool stopping_ = false;  // under mutex_
  bool loop_running_ = false;
  // Received and not yet handled: taken by the callback during a read, handled after it.
  std::vector<std::pair<std::string, std::string>> arrived_;
  bool connected_ = false;
  bool refused_ = false;
  int connack_count_ = 0;
  int last_connack_ = -1;
  std::atomic<std::thread::id> network_thread_{};
  std::map<int, int> answers_;  // mid -> reason, not yet claimed
  std::set<int> abandoned_;     // mids whose answer nobody waits for
  // Filters and their handlers, in the order given; every reconnection subscribes them again. A
  // filter the broker refuses is dropped, so its handler sees nothing of other filters' messages.
  std::vector<std::pair<std::string, MessageHandler>> subscriptions_;
  std::map<int, std::string> subscribing_;  // mid -> filter
};

}  // namespace realtime::detail
