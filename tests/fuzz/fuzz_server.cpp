// The game server's HTTP surface on hostile requests: path segments, query strings, form bodies and
// multipart bodies go over a real loopback connection into the real routes, handlers and store of an
// in-process mafia-server (with a real broker for its room publishing), signed in as one account.
// Every answer must be the JSON envelope, and no bad input may make a handler fail (status 500).
//
// Input: first line "<METHOD> <target>" (a target starting with '!' is sent without the account's
// token), second line the body's kind ("form", "multipart", "json" or anything else for none), then
// the body. Multipart bodies use the boundary "mafiafuzz".
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "server/app.h"
#include "tests/fuzz/http_wire.h"
#include "tests/support/broker/broker.h"
#include "tests/support/process.h"

namespace {

std::string FormBody(std::initializer_list<std::pair<std::string, std::string>> fields) {
  std::string out;
  for (const auto& [k, v] : fields) out += (out.empty() ? "" : "&") + k + "=" + v;
  return out;
}

std::string Request(std::string_view method, std::string_view target, std::string_view content_type,
                    std::string_view token, std::string_view body) {
  std::string r;
  r.append(method).append(" ").append(target).append(" HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  if (!token.empty()) r.append("Authorization: Bearer ").append(token).append("\r\n");
  if (!content_type.empty()) r.append("Content-Type: ").append(content_type).append("\r\n");
  r.append("Content-Length: ").append(std::to_string(body.size())).append("\r\nConnection: close\r\n\r\n");
  r.append(body);
  return r;
}

struct ServerStack {
  ServerStack() {
    auto admin = broker.admin();
    auto user = broker.server_user();
    // The server reads its broker logins from the environment, as mafia-server does.
    setenv("MAFIA_MQTT_ADMIN_USER", admin.username.c_str(), 1);
    setenv("MAFIA_MQTT_ADMIN_PASSWORD", admin.password.c_str(), 1);
    setenv("MAFIA_MQTT_SERVER_USER", user.username.c_str(), 1);
    setenv("MAFIA_MQTT_SERVER_PASSWORD", user.password.c_str(), 1);
    // Players' broker logins are tokens the server signs with the broker's key.
    setenv("MAFIA_MQTT_TOKEN_KEY", broker.token_key_hex().c_str(), 1);
    server::Config config;
    config.port = testsupport::FreeTcpPort();
    config.plain_http = true;
    config.data_dir = dir.path();
    config.broker_host = broker.host();
    config.broker_port = broker.port();
    config.threads = 8;
    config.time_scale = 50;
    port = config.port;
    app = std::make_unique<server::App>(config);
    std::string error;
    if (!app->Init(&error)) throw std::runtime_error("server: " + error);
    thread = std::thread([this] {
      std::string e;
      if (!app->Run(&e)) std::fprintf(stderr, "server: %s\n", e.c_str());
    });
    if (!testsupport::WaitForTcp(port, 20)) throw std::runtime_error("server did not listen");
    SignIn();
  }
  ~ServerStack() {
    app->Stop();
    thread.join();
  }

  void SignIn() {
    const std::string phone = "09120000001";
    fuzzing::Exchange(port, Request("POST", "/api/phone/register/1.0.0", "application/x-www-form-urlencoded", "",
                                    FormBody({{"phone_number", phone}, {"os", "Linux"}, {"os_version", "12"},
                                              {"device", "PC"}, {"market", "desktop"}})));
    std::string code;
    std::istringstream outbox(testsupport::ReadFile(dir.file("sms-outbox.jsonl")));
    for (std::string line; std::getline(outbox, line);) {
      auto entry = nlohmann::json::parse(line, nullptr, false);
      if (entry.is_object() && entry.value("phone", "") == phone) code = entry.value("code", "");
    }
    auto verified = fuzzing::Exchange(
        port, Request("POST", "/api/phone/verify", "application/x-www-form-urlencoded", "",
                      FormBody({{"phone_number", phone}, {"token", code}, {"app", "mafia-desktop"}})));
    auto body = nlohmann::json::parse(verified.body, nullptr, false);
    if (!body.is_object() || !body.contains("data")) throw std::runtime_error("sign-in failed: " + verified.body);
    token = body["data"].value("token", "");
    fuzzing::Exchange(port, Request("POST", "/api/auth/update", "application/x-www-form-urlencoded", token,
                                    FormBody({{"name", "fuzz"}, {"birthdate", "1375"}, {"gender", "male"}})));
  }

  testsupport::Broker broker;
  testsupport::TempDir dir;
  std::unique_ptr<server::App> app;
  std::thread thread;
  int port = 0;
  std::string token;
};

ServerStack& TheServer() {
  // Destroyed at exit, so the broker (a child process) stops with the fuzzer or the replay.
  static ServerStack stack;
  return stack;
}

std::string_view Line(std::string_view& rest) {
  size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ServerStack& s = TheServer();
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view first = Line(rest);
  std::string_view kind = Line(rest);
  size_t space = first.find(' ');
  if (space == std::string_view::npos) return 0;
  std::string_view method = first.substr(0, space);
  std::string_view target = first.substr(space + 1);
  // Only what can stand in a request line; the rest is the HTTP parser's, not ours.
  if (method != "GET" && method != "POST") return 0;
  if (target.empty() || target.find_first_of(std::string(" \r\n\0", 4)) != std::string_view::npos) return 0;
  bool anonymous = target[0] == '!';
  if (anonymous) target.remove_prefix(1);
  if (target.empty() || target[0] != '/') return 0;
  std::string_view content_type = kind == "form"        ? "application/x-www-form-urlencoded"
                                  : kind == "multipart" ? "multipart/form-data; boundary=mafiafuzz"
                                  : kind == "json"      ? "application/json"
                                                        : "";
  auto begin = std::chrono::steady_clock::now();
  std::string request = Request(method, target, content_type, anonymous ? "" : s.token, rest);
  auto answer = fuzzing::Exchange(s.port, request, 30000);
  // A loopback connect that fails is this machine's (ports, backlog), not the server's answer.
  for (int retry = 0; retry < 5 && answer.status == 0 && answer.error.rfind("connect", 0) == 0; ++retry) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    answer = fuzzing::Exchange(s.port, request, 30000);
  }
  if (answer.status == 0) {
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    auto probe = fuzzing::Exchange(s.port, Request("GET", "/api/games", "", s.token, ""));
    std::fprintf(stderr, "no answer from the server after %.1f s: %s (a plain request then got %d)\n", seconds,
                 answer.error.c_str(), probe.status);
    std::abort();
  }
  auto body = nlohmann::json::parse(answer.body, nullptr, false);
  if (!body.is_object() || !body.contains("status")) {
    std::fprintf(stderr, "answer %d is not the envelope: %s\n", answer.status, answer.body.c_str());
    std::abort();
  }
  if (answer.status >= 500) {
    std::fprintf(stderr, "a handler failed (%d): %s\n", answer.status, answer.body.c_str());
    std::abort();
  }
  return 0;
}
