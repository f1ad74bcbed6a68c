// The one place tests get an MQTT broker from: mosquitto started with the configuration that
// deploy/broker-setup.sh writes (the auth plugin for signed account tokens and the room ACLs, dynamic
// security for the system users), on a free loopback port in a temporary folder, stopped by its pid.
#pragma once

#include <memory>
#include <string>

#include "platform/realtime/endpoint.h"
#include "tests/support/process.h"

namespace testsupport {

class Broker {
 public:
  // Writes the configuration and starts the broker; throws when it does not come up.
  Broker();
  ~Broker();
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;

  const std::string& host() const { return host_; }
  int port() const { return port_; }
  const std::string& data_dir() const { return dir_.path(); }

  // The plugin's administrating user and the game server's user, with this run's passwords.
  realtime::BrokerEndpoint admin() const { return admin_; }
  realtime::BrokerEndpoint server_user() const { return server_; }
  // Endpoint for logging in as an account (nothing is created).
  realtime::BrokerEndpoint account(const std::string& id, const std::string& password) const;

  // The key the auth plugin checks account tokens with (hex, as in the credentials file).
  const std::string& token_key_hex() const { return token_key_hex_; }
  // A login for the account with a token signed as the game server signs it (nothing is stored).
  realtime::BrokerEndpoint SignedAccount(const std::string& id) const;

  // Adds or replaces the account through the dynamic security plugin, as the game server does at
  // sign-in; throws on failure. An empty password picks a random one. Returns the login.
  realtime::BrokerEndpoint AddAccount(const std::string& id, std::string password = "");
  void RemoveAccount(const std::string& id);

  // SIGKILL: the broker vanishes without a goodbye to its clients.
  void Kill();
  // Starts it again on the same port with the same accounts (kept in the plugin's file); retained
  // messages are gone, as after any restart.
  void Start();
  void Restart() {
    Kill();
    Start();
  }
  bool running();

  // The broker's log so far.
  std::string Log() const;

 private:
  TempDir dir_;
  std::string host_ = "127.0.0.1";
  int port_ = 0;
  realtime::BrokerEndpoint admin_;
  realtime::BrokerEndpoint server_;
  std::string token_key_hex_;
  std::unique_ptr<ChildProcess> process_;
};

// A random printable password (hex), for accounts made in tests.
std::string RandomPassword();

}  // namespace testsupport
