// A real mafia-server for tests and benchmarks: started on a free loopback port with a temporary data
// folder, talking to a real broker (its own unless one is given). With TLS it sits behind the front
// (nginx, as deployed), which holds the public port and passes requests to the server's loopback
// HTTP port. It can be killed and started again
// on the same folder and port. Accounts are signed in through the real endpoints, the code read from
// the server's SMS outbox.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/realtime/endpoint.h"
#include "tests/support/broker/broker.h"
#include "tests/support/process.h"
#include "tests/support/server/front.h"

namespace testsupport {

struct GameServerOptions {
  bool tls = false;          // HTTPS through the front, with the certificate its setup makes
  FrontLimits front_limits;  // generous unless a test is about them
  double time_scale = 1.0;   // --time-scale
  Broker* broker = nullptr;  // none: the fixture starts its own
  std::vector<std::string> extra_args;
};

struct HttpResult {
  int status = 0;  // 0: no answer (connection failed)
  std::string body;
};

struct Account {
  int64_t id = 0;
  std::string token;
  std::string phone;
  std::string name;
  std::string connection() const { return std::to_string(id); }
};

class GameServer {
 public:
  explicit GameServer(GameServerOptions options = {});
  ~GameServer();
  GameServer(const GameServer&) = delete;
  GameServer& operator=(const GameServer&) = delete;

  // "http://127.0.0.1:PORT/" or "https://127.0.0.1:PORT/" (ends with "/", like the client's base).
  const std::string& base() const { return base_; }
  int port() const { return port_; }
  // The CA that signed the server's certificate (empty for plain HTTP).
  std::string ca_file() const;
  const std::string& data_dir() const { return dir_.path(); }
  std::string outbox_path() const { return dir_.file("sms-outbox.jsonl"); }
  Broker& broker() { return *broker_; }
  std::string Log() const;

  // SIGKILL of the game server, no goodbye (the front stays); Start() brings it back on the same
  // folder and port.
  void Kill();
  void Start();
  void Restart() {
    Kill();
    Start();
  }
  bool running();
  // The server process (CPU time of a benchmark's run); -1 when not running.
  int pid() const;

  // Requests as the client makes them (path without a leading "/"; the token as the bearer, "" sends
  // "Bearer " with nothing after it).
  HttpResult Get(const std::string& path, const std::string& token = "") const;
  HttpResult PostForm(const std::string& path, const std::multimap<std::string, std::string>& fields,
                      const std::string& token = "") const;
  HttpResult PostFile(const std::string& path, const std::string& field, const std::string& filename,
                      const std::string& content_type, const std::string& bytes, const std::string& token) const;

  // The last code the outbox holds for `phone` ("" when none).
  std::string LastCode(const std::string& phone) const;
  // A phone number no other account of this process used.
  static std::string NewPhone();

  // Registers a new number, reads the code from the outbox, verifies it and (with a name) completes
  // the profile. Throws std::runtime_error when a step fails.
  Account SignIn(const std::string& name = "بازیکن", const std::string& phone = "");

 private:
  GameServerOptions options_;
  std::unique_ptr<Broker> own_broker_;
  Broker* broker_ = nullptr;
  TempDir dir_;
  int port_ = 0;          // the public port: the front's with TLS, else the server's own
  int backend_port_ = 0;  // the server's loopback HTTP port
  bool started_once_ = false;
  std::string base_;
  std::unique_ptr<ChildProcess> process_;
  std::unique_ptr<Front> front_;
};

}  // namespace testsupport
