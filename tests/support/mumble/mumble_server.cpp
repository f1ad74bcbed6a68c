#include "tests/support/mumble/mumble_server.h"

#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "mafia/build_settings.h"

namespace testsupport {

namespace {
std::string ServerBinary() {
  for (const char* p : {"/usr/sbin/murmurd", "/usr/sbin/mumble-server", "/usr/bin/murmurd"})
    if (access(p, X_OK) == 0) return p;
  throw std::runtime_error("mumble-server is not installed (murmurd not found)");
}

// Runs a short command to completion; false on a non-zero exit.
bool RunToEnd(std::vector<std::string> argv, const std::string& log) {
  ChildProcess p(std::move(argv), log);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (p.Running()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

constexpr const char* kServiceUser = "mumble-server";

std::string RandomHex(int bytes) {
  std::ifstream random("/dev/urandom", std::ios::binary);
  std::string out;
  static const char* kDigits = "0123456789abcdef";
  for (int i = 0; i < bytes; ++i) {
    unsigned char c = static_cast<unsigned char>(random.get());
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}
}  // namespace

std::string AdmissionLines() {
  // The deployed configuration's admission limits, so tests run against the same ones.
  std::istringstream in(ReadFile(SourceDir() + "/deploy/mumble-server.ini.in"));
  std::string line, out;
  while (std::getline(in, line))
    if (line.rfind("autoban", 0) == 0) out += line + "\n";
  if (out.empty()) throw std::runtime_error("deploy/mumble-server.ini.in has no autoban settings");
  return out;
}

void MakeSelfSignedCertificate(const std::string& cert_path, const std::string& key_path,
                               const std::string& subject_alt_names, const std::string& log_path) {
  bool ok = RunToEnd(
      {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key_path, "-out", cert_path,
       "-days", "30", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=" + subject_alt_names},
      log_path);
  if (!ok || !std::filesystem::exists(cert_path))
    throw std::runtime_error("openssl could not make a certificate: " + ReadFile(log_path));
}

MumbleServer::MumbleServer() : MumbleServer(Options{}) {}

MumbleServer::MumbleServer(Options options) : options_(std::move(options)), dir_("mafia-mumble") {
  port_ = FreeTcpUdpPort();
  if (options_.gate) {
    ice_port_ = FreeTcpPort();
    night_port_ = FreeTcpUdpPort();
    ice_secret_ = RandomHex(24);
    server_password_ = RandomHex(24);
    std::ofstream(dir_.file("ice-secret")) << ice_secret_ << "\n";
    chmod(dir_.file("ice-secret").c_str(), 0600);
  }
  MakeCertificate();
  WriteConfig();
  HandOverFolder();
  BootOnSomePort();
  if (options_.temporary_channels_for_all && !options_.gate) {
    // The default rights exist only once the server has created its database: boot once, amend,
    // boot again.
    process_->Stop();
    AllowTemporaryChannels();
    if (!Boot()) throw std::runtime_error("mumble-server lost its port on the second start:\n" + Log());
  }
}

MumbleServer::~MumbleServer() {
  if (process_) process_->Stop();
}

pid_t MumbleServer::pid() const { return process_ ? process_->pid() : -1; }

bool MumbleServer::Running() { return process_ && process_->Running(); }

void MumbleServer::MakeCertificate() {
  // Also the build's voice domain, so clients built with the default settings accept it too.
  std::string san = std::string("IP:127.0.0.1,DNS:localhost,DNS:") + kCertName;
  if (*mafia::build::kVoiceDomain) san += std::string(",DNS:") + mafia::build::kVoiceDomain;
  MakeSelfSignedCertificate(dir_.file("cert.pem"), dir_.file("key.pem"), san, dir_.file("openssl.log"));
}

void MumbleServer::WriteConfig() {
  std::ofstream ini(dir_.file("murmur.ini"));
  ini << "database=" << dir_.file("murmur.sqlite") << "\n"
      << "host=127.0.0.1\n"
      << "port=" << port_ << "\n"
      << "sslCert=" << dir_.file("cert.pem") << "\n"
      << "sslKey=" << dir_.file("key.pem") << "\n"
      << "serverpassword=" << (options_.gate && options_.password.empty() ? server_password_ : options_.password)
      << "\n"
      << "logfile=\n"
      << "pidfile=\n"
      << (options_.gate ? "ice=\"tcp -h 127.0.0.1 -p " + std::to_string(ice_port_) + "\"\n" : std::string("ice=\n"))
      << "icesecretread=" << ice_secret_ << "\n"
      << "icesecretwrite=" << ice_secret_ << "\n"
      // A user's last channel is not given back on its next sign-in: entering is the gate's to allow.
      << "rememberchannel=false\n"
      << "welcometext=\n"
      << "registerName=\n"
      << "bonjour=false\n"
      << "allowping=false\n"
      << "users=100\n"
      << "bandwidth=72000\n"
      << "opusthreshold=0\n"
      << "kdfiterations=1000\n"
      // Player names and room channel names are free text (Persian, spaces); the defaults allow
      // neither spaces in names nor many characters in channel names.
      << "username=.+\n"
      << "channelname=.+\n"
      << AdmissionLines();
  if (geteuid() == 0) ini << "uname=" << kServiceUser << "\n";
  ini.close();
  chmod(dir_.file("murmur.ini").c_str(), 0600);  // it holds the Ice secret
}

std::vector<std::string> MumbleServer::GateArgs() const {
  if (!options_.gate) throw std::logic_error("this mumble-server has no gate (Options::gate)");
  return {"--voice",         host() + ":" + std::to_string(port_),
          "--voice-ice",     "127.0.0.1:" + std::to_string(ice_port_),
          "--voice-ice-secret-file", ice_secret_file(),
          "--voice-night-port",      std::to_string(night_port_)};
}

void MumbleServer::HandOverFolder() {
  if (geteuid() != 0) return;
  // Started as root the server becomes mumble-server: the folder and all in it must be its own.
  passwd* pw = getpwnam(kServiceUser);
  if (!pw) throw std::runtime_error("user mumble-server is missing");
  for (auto& entry : std::filesystem::recursive_directory_iterator(dir_.path()))
    if (chown(entry.path().c_str(), pw->pw_uid, pw->pw_gid) != 0)
      throw std::runtime_error("cannot hand " + entry.path().string() + " to mumble-server");
  if (chown(dir_.path().c_str(), pw->pw_uid, pw->pw_gid) != 0)
    throw std::runtime_error("cannot hand the server folder to mumble-server");
}

bool MumbleServer::Boot() {
  size_t log_start = Log().size();
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{ServerBinary(), "-fg", "-ini", dir_.file("murmur.ini")},
      dir_.file("murmur.log"));
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Wait on the server's own line rather than probing the port: a probe shows up as a failed client.
  for (;;) {
    std::string log = Log();
    if (log.find("Server listening on", log_start) != std::string::npos) break;
    // Another test took the port between our check and the server's bind ("TCP Listen on ... failed").
    size_t listen = log.find("Listen on", log_start);
    if (listen != std::string::npos) {
      std::string line = log.substr(listen, log.find('\n', listen) - listen);
      if (line.find("failed") != std::string::npos) {
        process_->Stop();
        return false;
      }
    }
    if (!process_->Running()) throw std::runtime_error("mumble-server exited at start:\n" + log);
    if (std::chrono::steady_clock::now() > end)
      throw std::runtime_error("mumble-server did not start:\n" + log);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!WaitForTcp(port_, 10))
    throw std::runtime_error("mumble-server does not accept on its port:\n" + Log());
  return true;
}

void MumbleServer::BootOnSomePort() {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (Boot()) return;
    port_ = FreeTcpUdpPort();
    WriteConfig();
    HandOverFolder();
  }
  throw std::runtime_error("mumble-server found no free port:\n" + Log());
}

void MumbleServer::AllowTemporaryChannels() {
  sqlite3* db = nullptr;
  if (sqlite3_open(dir_.file("murmur.sqlite").c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open the mumble-server database");
  }
  // Root channel rule "auth may make temporary channels" becomes "all may", so unregistered players
  // can open their room's channel.
  const char* sql =
      "UPDATE acl SET group_name = 'all' WHERE server_id = 1 AND channel_id = 0 AND group_name = 'auth'";
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
  int changed = sqlite3_changes(db);
  std::string why = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  if (rc != SQLITE_OK || changed != 1)
    throw std::runtime_error("cannot amend the mumble-server rights: " + why);
}

void MumbleServer::Kill() {
  if (process_) process_->Stop(9, 5);
}

void MumbleServer::Restart() {
  if (Running()) process_->Stop();
  if (!Boot()) throw std::runtime_error("mumble-server could not take its port back:\n" + Log());
}

std::string MumbleServer::Log() const { return ReadFile(dir_.file("murmur.log")); }

}  // namespace testsupport
