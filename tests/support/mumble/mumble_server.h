// A real mumble-server (murmurd) on loopback for tests: its own folder, port, self-signed certificate
// and database. Unregistered players may create temporary channels, as the game's rooms need.
#pragma once

#include "platform/voice/settings.h"

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace testsupport {

// Writes a self-signed RSA certificate and its key (PEM) naming `subject_alt_names` (openssl's
// syntax, e.g. "IP:127.0.0.1,DNS:localhost"). Throws when openssl fails.
void MakeSelfSignedCertificate(const std::string& cert_path, const std::string& key_path,
                               const std::string& subject_alt_names, const std::string& log_path);

// The admission limits of the deployed voice server (deploy/mumble-server.ini.in's autoban lines), as
// the fixture writes them into its own configuration.
std::string AdmissionLines();

class MumbleServer {
 public:
  struct Options {
    // Server password; empty for none.
    std::string password;
    // Lets every connected user create temporary channels (the server's default allows only
    // registered users).
    bool temporary_channels_for_all = true;
    // Opens the Ice interface the game server's voice gate drives (loopback port, write secret in a
    // mode-600 file), sets a server password no client knows (nobody gets in while the gate is away)
    // and keeps a free port for the night voice server the gate makes. Channels are then the gate's:
    // temporary_channels_for_all is ignored.
    bool gate = false;
  };

  MumbleServer();
  explicit MumbleServer(Options options);
  ~MumbleServer();
  MumbleServer(const MumbleServer&) = delete;
  MumbleServer& operator=(const MumbleServer&) = delete;

  std::string host() const { return "127.0.0.1"; }
  int port() const { return port_; }
  // The server's certificate (PEM), to be trusted by clients. It names 127.0.0.1, kCertName and
  // the build's voice domain.
  std::string cert_file() const { return dir_.file("cert.pem"); }
  // What a voice client needs to reach this server (`port` 0: the server's own; another one to aim
  // at a dead port).
  voice::Settings ClientSettings(int port = 0) const {
    voice::Settings s;
    s.host = host();
    s.port = port ? port : this->port();
    s.domain = kCertName;
    s.issuer = "mafia-test";
    s.trusted_cert_file = cert_file();
    return s;
  }
  // With Options::gate: the night voice server's port (the gate starts it), the Ice port, the file
  // holding the Ice secret, and the game server's flags that turn its gate on for this server.
  int night_port() const { return night_port_; }
  int ice_port() const { return ice_port_; }
  std::string ice_secret_file() const { return dir_.file("ice-secret"); }
  std::vector<std::string> GateArgs() const;
  // What a voice client needs to reach the night voice server.
  voice::Settings NightClientSettings() const { return ClientSettings(night_port_); }
  static constexpr const char* kCertName = "voice.mafia.test";
  const std::string& folder() const { return dir_.path(); }
  pid_t pid() const;
  bool Running();

  // Kills the server at once (SIGKILL), as a crash would.
  void Kill();
  // Starts it again on the same port with the same database; waits until it accepts.
  void Restart();
  // The server's own log so far.
  std::string Log() const;

 private:
  void WriteConfig();
  void MakeCertificate();
  // Starts the server and waits until it listens; false when its port was taken meanwhile.
  bool Boot();
  void BootOnSomePort();
  void AllowTemporaryChannels();
  void HandOverFolder();

  Options options_;
  TempDir dir_;
  int port_ = 0;
  int ice_port_ = 0, night_port_ = 0;
  std::string ice_secret_, server_password_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace testsupport
