/*
 * Runs the setup script once to get a mosquitto configuration, passwords and a token key, then
 * starts mosquitto on that configuration and waits for its port. Folder, port and credentials are
 * fixed in the constructor and outlive the process, so Kill followed by Start brings back a broker
 * that earlier endpoints still fit. Accounts are either added through the admin login or merely
 * signed with the key.
 */
#include "tests/support/broker/broker.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/realtime/broker_admin.h"
#include "platform/realtime/broker_token.h"

namespace testsupport {

namespace {
std::string Program(const std::string& name, const std::string& sbin_path) {
  return access(sbin_path.c_str(), X_OK) == 0 ? sbin_path : name;
}

// The split is at the first '=', so a value may hold more of them: "A=b=c" gives "b=c" under "A".
// Lines without one are skipped, and a repeated key keeps its last value.
std::map<std::string, std::string> ReadCredentials(const std::string& path) {
  std::map<std::string, std::string> out;
  std::istringstream in(ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}
}  // namespace

std::string RandomPassword() {
  static std::mt19937_64 rng{std::random_device{}()};
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 32; ++i) out += hex[rng() % 16];
  return out;
}

Broker::Broker() : dir_("mafia-broker") {
  port_ = FreeTcpPort();
  // The deployment's own generator, so the tests run the configuration that ships.
  {
    ChildProcess setup({"bash", SourceDir() + "/deploy/broker-setup.sh", dir_.path(), std::to_string(port_)},
                       dir_.file("setup.log"), {{"MAFIA_BROKER_AUTH_PLUGIN", MAFIA_BROKER_AUTH_PLUGIN}});
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The wait ends after 30 s even if the script still runs, and no exit status is read: failure
    // shows below as a missing password or key.
    while (setup.Running() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto credentials = ReadCredentials(dir_.file("broker-credentials"));
  std::string setup_log = ReadFile(dir_.file("setup.log"));
  // Indexing the map yields an empty string for an absent key, so absent and empty values fail
  // alike.
  if (credentials["MQTT_ADMIN_PASSWORD"].empty() || credentials["MQTT_SERVER_PASSWORD"].empty())
    throw std::runtime_error("broker-setup.sh failed: " + setup_log);
  admin_ = {host_, port_, credentials["MQTT_ADMIN_USER"], credentials["MQTT_ADMIN_PASSWORD"]};
  server_ = {host_, port_, credentials["MQTT_SERVER_USER"], credentials["MQTT_SERVER_PASSWORD"]};
  token_key_hex_ = credentials["MQTT_TOKEN_KEY"];
  // Checked once here because SignedAccount dereferences the parsed key without a test.
  if (!realtime::broker_token::KeyFromHex(token_key_hex_)) throw std::runtime_error("broker-setup.sh wrote no token key");
  Start();
}

Broker::~Broker() {
  if (process_) process_->Stop(15, 5.0);
}

realtime::BrokerEndpoint Broker::account(const std::string& id, const std::string& password) const {
  return {host_, port_, id, password};
}

realtime::BrokerEndpoint Broker::SignedAccount(const std::string& id) const {
  return account(id, realtime::broker_token::Issue(*realtime::broker_token::KeyFromHex(token_key_hex_), id));
}

realtime::BrokerEndpoint Broker::AddAccount(const std::string& id, std::string password) {
  if (password.empty()) password = RandomPassword();
  realtime::BrokerAdmin admin(admin_);
  std::string error;
  if (!admin.SetAccount(id, password, &error))
    throw std::runtime_error("adding account " + id + ": " + error);
  return account(id, password);
}

void Broker::RemoveAccount(const std::string& id) {
  realtime::BrokerAdmin admin(admin_);
  std::string error;
  if (!admin.RemoveAccount(id, &error)) throw std::runtime_error("removing account " + id + ": " + error);
}

void Broker::Kill() {
  if (process_) process_->Stop(9, 5.0);
  // With the pointer cleared, running() is false and the destructor has nothing left to stop.
  process_.reset();
}

void Broker::Start() {
  // A running broker is left alone, so calling this twice starts no second process on the port.
  if (process_ && process_->Running()) return;
  process_ =
      std::make_unique<ChildProcess>(std::vector<std::string>{Program("mosquitto", "/usr/sbin/mosquitto"),
                                                              "-c", dir_.file("mosquitto.conf")},
                                     dir_.file("stderr.log"));
  // The listener may still be held by the killed broker's socket for a moment.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  // Each pass either replaces an exited process after a 50 ms pause or probes the port, so two
  // failed binds cost two pauses and end in a third launch. A live process that does not accept
  // yet is probed again, not replaced.
  while (std::chrono::steady_clock::now() < end) {
    if (!process_->Running()) {
      // Bind raced with the old socket: try again.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      process_ =
          std::make_unique<ChildProcess>(std::vector<std::string>{Program("mosquitto", "/usr/sbin/mosquitto"),
                                                                  "-c", dir_.file("mosquitto.conf")},
                                         dir_.file("stderr.log"));
      continue;
    }
    if (WaitForTcp(port_, 0.2)) return;
  }
  throw std::runtime_error("mosquitto did not start on port " + std::to_string(port_) + ": " + Log());
}

bool Broker::running() { return process_ && process_->Running(); }

std::string Broker::Log() const {
  return ReadFile(dir_.file("mosquitto.log")) + ReadFile(dir_.file("stderr.log"));
}

}  // namespace testsupport
