/*
 * Runs the game server binary in its own temporary folder, with a broker and an optional TLS
 * front, and talks to it over HTTP. The constructor picks the ports and calls Start, which returns
 * once the server accepts connections. Ports and folder then stay the same, so Kill followed by
 * Start brings the server back at the same address with the same data. SignIn chains the form
 * posts into a whole registration and reads the sign-in code from the outbox file.
 */
#include "tests/support/server/game_server.h"

#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {
std::unique_ptr<httplib::Client> NewClient(const std::string& base, const std::string& ca_file) {
  std::string origin = base.substr(0, base.size() - 1);  // without the final "/"
  auto client = std::make_unique<httplib::Client>(origin);
  if (!ca_file.empty()) {
    // The front's certificate comes from a local authority the system does not know, so that
    // authority's file is given. Without TLS the path is empty and this is skipped.
    client->set_ca_cert_path(ca_file.c_str());
    client->enable_server_certificate_verification(true);
  }
  client->set_connection_timeout(10);
  client->set_read_timeout(30);
  client->set_keep_alive(false);
  return client;
}

httplib::Headers Headers(const std::string& token) {
  return {{"Access-Control-Allow-Origin", "*"}, {"Accept", "application/json"}, {"Authorization", "Bearer " + token}};
}

HttpResult From(const httplib::Result& result) {
  // A request that got no answer, such as a refused connection, gives a default HttpResult instead
  // of an exception.
  if (!result) return {};
  return {result->status, result->body};
}
}  // namespace

GameServer::GameServer(GameServerOptions options) : options_(std::move(options)), dir_("mafia-server") {
  if (options_.broker) {
    // A broker passed in stays the caller's and must outlive this object, since each Start reads
    // its address and passwords again.
    broker_ = options_.broker;
  } else {
    own_broker_ = std::make_unique<Broker>();
    broker_ = own_broker_.get();
  }
  // Something outside the fixtures may hold a picked port; a first start may move to another one.
  for (int attempt = 0;; ++attempt) {
    port_ = FreeTcpPort();
    // Without TLS both ports are the same and clients reach the server directly; with TLS port_
    // belongs to the front.
    backend_port_ = options_.tls ? FreeTcpPort() : port_;
    base_ = std::string(options_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/";
    try {
      Start();
      return;
    } catch (const std::exception&) {
      // Only a taken port is worth another try, five attempts in all (0 to 4); any other failure
      // goes straight to the test.
      if (attempt == 4 || Log().find("cannot listen on") == std::string::npos) throw;
      // The log is appended to, so the old message would make the next attempt look like a taken
      // port too.
      std::filesystem::remove(dir_.file("server.log"));
    }
  }
}

GameServer::~GameServer() {
  // The front goes first, so it is not left passing requests to a server that is shutting down.
  front_.reset();
  if (process_) process_->Stop(15, 5.0);
}

std::string GameServer::ca_file() const { return options_.tls ? dir_.file("front/tls/ca.pem") : ""; }

std::string GameServer::Log() const { return ReadFile(dir_.file("server.log")); }

void GameServer::Kill() {
  // SIGKILL gives the server no chance to save or say goodbye, as in a crash. The front and the
  // data folder stay for the next Start.
  if (process_) process_->Stop(9, 5.0);
  process_.reset();
}

bool GameServer::running() { return process_ && process_->Running(); }

void GameServer::Start() {
  if (running()) return;
  std::vector<std::string> argv = {MAFIA_SERVER_BINARY,
                                   "--port",
                                   std::to_string(backend_port_),
                                   "--data",
                                   dir_.path(),
                                   "--broker-host",
                                   broker_->host(),
                                   "--broker-port",
                                   std::to_string(broker_->port()),
                                   "--time-scale",
                                   std::to_string(options_.time_scale),
                                   "--threads",
                                   "64",
                                   // Every test client comes from 127.0.0.1: the per-address limit is
                                   // set by the tests about it (a later flag wins).
                                   "--sign-ins-per-address",
                                   "100000000"};
  // TLS ends at the front; the server speaks plain HTTP on loopback and names the front's address in
  // its answers.
  argv.push_back("--http");
  if (options_.tls) {
    for (const char* a : {"--public-base", base_.c_str(), "--trusted-proxy", "127.0.0.1"}) argv.push_back(a);
  }
  // Added last, so a test can override the flags above.
  for (const auto& a : options_.extra_args) argv.push_back(a);
  auto server = broker_->server_user();
  // Broker passwords reach the server through its environment, never its command line.
  std::map<std::string, std::string> env = {{"MAFIA_MQTT_SERVER_USER", server.username},
                                            {"MAFIA_MQTT_SERVER_PASSWORD", server.password},
                                            {"MAFIA_MQTT_TOKEN_KEY", broker_->token_key_hex()}};
  // One deadline covers all tries: the inner loop watches a single process, the outer one starts
  // another when it has ended.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    process_ = std::make_unique<ChildProcess>(argv, dir_.file("server.log"), env);
    while (process_->Running() && std::chrono::steady_clock::now() < end) {
      // Asks the backend port, because the front accepts connections even with no server behind
      // it.
      if (WaitForTcp(backend_port_, 0.2)) {
        // From here on the ports are fixed, since clients and the front rely on them; later starts
        // wait for a taken port instead of throwing.
        started_once_ = true;
        // Built on the first start only; a restart finds the front still running.
        if (options_.tls && !front_)
          front_ = std::make_unique<Front>(dir_.file("front"), port_, backend_port_, options_.front_limits);
        return;
      }
    }
    // On a first start a taken port is someone else's: the constructor picks another.
    if (!started_once_ && Log().find("cannot listen on") != std::string::npos)
      throw std::runtime_error("mafia-server could not take its port: " + Log());
    // The port may still be held by the killed server for a moment: try again.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  throw std::runtime_error("mafia-server did not start: " + Log());
}

int GameServer::pid() const { return process_ ? static_cast<int>(process_->pid()) : -1; }

HttpResult GameServer::Get(const std::string& path, const std::string& token) const {
  auto client = NewClient(base_, ca_file());
  // Callers give paths without the leading slash, as in "api/auth/update".
  return From(client->Get(("/" + path).c_str(), Headers(token)));
}

HttpResult GameServer::PostForm(const std::string& path, const std::multimap<std::string, std::string>& fields,
                                const std::string& token) const {
  auto client = NewClient(base_, ca_file());
  // The multimap lets a form repeat a field name.
  httplib::Params params(fields.begin(), fields.end());
  return From(client->Post(("/" + path).c_str(), Headers(token), params));
}

HttpResult GameServer::PostFile(const std::string& path, const std::string& field, const std::string& filename,
                                const std::string& content_type, const std::string& bytes,
                                const std::string& token) const {
  auto client = NewClient(base_, ca_file());
  httplib::MultipartFormDataItems items = {{field, bytes, filename, content_type}};
  // No Content-Type here: httplib writes the multipart one with its boundary.
  httplib::Headers headers = {{"Accept", "application/json"},
                              {"X-Requested-With", "XMLHttpRequest"},
                              {"Authorization", "Bearer " + token}};
  return From(client->Post(("/" + path).c_str(), headers, items));
}

std::string GameServer::LastCode(const std::string& phone) const {
  std::istringstream in(ReadFile(outbox_path()));
  std::string line, code;
  while (std::getline(in, line)) {
    // The outbox holds one JSON object per line. Parsing without exceptions turns a broken line
    // into a value that is no object, and the next check skips it.
    auto entry = nlohmann::json::parse(line, nullptr, false);
    // Keeps overwriting, so the last matching line wins: the newest code when a phone asked more
    // than once.
    if (entry.is_object() && entry.value("phone", "") == phone) code = entry.value("code", "");
  }
  return code;
}

std::string GameServer::NewPhone() {
  // Shared by all servers in the process, so two of them do not get the same number until the
  // counter wraps at 100000.
  static std::atomic<int> counter{0};
  int n = counter++;
  char buffer[16];
  // Pid 41234 and counter 0 give 09123400000. The pid part keeps parallel test processes apart
  // unless their last four digits agree.
  std::snprintf(buffer, sizeof buffer, "09%04d%05d", static_cast<int>(getpid() % 10000), n % 100000);
  return buffer;
}

Account GameServer::SignIn(const std::string& name, const std::string& phone_in) {
  Account account;
  account.phone = phone_in.empty() ? NewPhone() : phone_in;
  account.name = name;
  // Looks at both the HTTP status and the body's own "status" field, so a 200 that reports a
  // failure also throws, naming the step.
  auto check = [](const HttpResult& r, const char* step) {
    auto body = nlohmann::json::parse(r.body, nullptr, false);
    if (r.status != 200 || !body.is_object() || !body.value("status", false))
      throw std::runtime_error(std::string(step) + " failed: " + std::to_string(r.status) + " " + r.body);
    return body;
  };
  check(PostForm("api/phone/register/1.0.0",
                 {{"phone_number", account.phone}, {"os", "Linux"}, {"os_version", "Debian 12"}, {"device", "PC"},
                  {"market", "desktop"}}),
        "register");
  // Read right after registering, so the server must have written the code to the outbox before it
  // answered.
  std::string code = LastCode(account.phone);
  if (code.empty()) throw std::runtime_error("no code in the outbox for " + account.phone);
  auto verified = check(PostForm("api/phone/verify",
                                 {{"phone_number", account.phone}, {"token", code}, {"app", "mafia-desktop"}}),
                        "verify");
  account.token = verified["data"].value("token", "");
  account.id = verified["data"].value("id", 0);
  // An empty name leaves the new account without a profile. This step comes last because it needs
  // the token from verify.
  if (!name.empty())
    check(PostForm("api/auth/update",
                   {{"name", name}, {"birthdate", "1375"}, {"gender", "male"},
                    {"avatar", base_ + "static/avatars/avatar-1.png"}},
                   account.token),
          "profile");
  return account;
}

}  // namespace testsupport
