// HTTP on libcurl's multi interface, pumped by the frame loop: no thread, no busy polling.
//
//   platform::http::Response r = co_await client.Send(request);   // inside an engine routine
//   client.Send(request, [](platform::http::Response r) { ... });  // from anywhere on the main thread
//
// Answers are delivered on the main thread during the I/O step. A routine that ends while its request
// is in flight (its owner destroyed, a scene change) removes the transfer: the answer is never read.
#pragma once

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/io_source.h"
#include "engine/routine.h"
#include "mafia/build_settings.h"
#include "platform/http/request.h"

namespace engine {
class Engine;
}

namespace platform::http {

struct ClientOptions {
  // Trusted besides the system's CAs (the local server's own certificate). Empty: system CAs only.
  std::string extra_ca_file = mafia::build::kExtraCaFile;
  long max_redirects = 10;
};

class SendAwaiter;

class Client final : public engine::IoSource {
 public:
  using TransferId = uint64_t;
  using Callback = std::function<void(Response)>;

  // Registers with the engine's frame loop; the engine must outlive the client.
  explicit Client(engine::Engine& engine, ClientOptions options = {});
  // Abandons every transfer in flight; no callback runs afterwards.
  ~Client() override;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Starts the transfer; `done` runs once, on the main thread, in a later I/O step.
  TransferId Send(Request request, Callback done);
  // For co_await inside a routine.
  [[nodiscard]] SendAwaiter Send(Request request);
  // Removes the transfer; its callback never runs. Unknown or finished ids are ignored.
  void Cancel(TransferId id);

  size_t in_flight() const { return transfers_.size() + finished_.size(); }
  const ClientOptions& options() const { return options_; }

  void collect(std::vector<pollfd>& fds, double& max_wait) override;
  void step(std::span<const pollfd> polled) override;

 private:
  struct Transfer;
  friend class SendAwaiter;

  static int OnSocket(void* easy, int fd, int what, void* client, void* socket_data);
  static int OnTimer(void* multi, long timeout_ms, void* client);
  void Configure(Transfer& t);
  void CollectFinished();
  void Fail(std::unique_ptr<Transfer> t, std::string error);

  engine::Engine& engine_;
  ClientOptions options_;
  void* multi_ = nullptr;  // CURLM*
  TransferId next_id_ = 1;
  std::map<TransferId, std::unique_ptr<Transfer>> transfers_;
  std::deque<std::unique_ptr<Transfer>> finished_;  // waiting for delivery
  std::map<int, int> sockets_;                      // fd -> CURL_POLL_* that curl asked for
  std::optional<std::chrono::steady_clock::time_point> timer_;
  // Lets an awaiter outliving the client (at shutdown) see that it is gone.
  std::shared_ptr<Client*> self_;
};

// co_await client.Send(request) -> Response.
class SendAwaiter : engine::ExternalAwaiter {
 public:
  SendAwaiter(Client& client, Request request) : client_(client.self_), request_(std::move(request)) {}
  SendAwaiter(SendAwaiter&& o) noexcept
      : client_(std::move(o.client_)),
        request_(std::move(o.request_)),
        id_(std::exchange(o.id_, 0)),
        result_(std::move(o.result_)) {}
  SendAwaiter(const SendAwaiter&) = delete;
  ~SendAwaiter() { Abandon(); }

  bool await_ready() const noexcept { return false; }
  template <class P>
  void await_suspend(std::coroutine_handle<P> h) {
    engine::Waker waker = Suspend(h);
    Start(std::move(waker));
  }
  Response await_resume() { return std::move(*result_); }

 private:
  void Start(engine::Waker waker);
  void Abandon();

  std::weak_ptr<Client*> client_;
  Request request_;
  Client::TransferId id_ = 0;
  std::optional<Response> result_;
};

}  // namespace platform::http
