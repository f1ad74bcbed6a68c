// The voice session against a hostile server: each input is everything a voice server sends after
// the TLS handshake, written on a real loopback TLS connection to the real MumbleService, which
// initialises, signs in and joins a room's channel as the game does while it reads the stream
// (framing, every control message into its handler, tunnelled voice into the playback path).
// A fresh service per input, on a virtual clock; the connection ends when the server hangs up.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <google/protobuf/stubs/logging.h>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "engine/clock.h"
#include "engine/engine.h"
#include "platform/voice/mumble_service.h"
#include "tests/support/process.h"

namespace {

// libprotobuf logs every message it cannot parse; fuzzing sends little else.
const bool kQuietProtobuf = [] {
  google::protobuf::SetLogHandler([](google::protobuf::LogLevel, const char*, int, const std::string&) {});
  return true;
}();

// One TLS connection per script: accepts, writes the script, then hangs up.
class HostileServer {
 public:
  HostileServer() {
    // A client that hangs up while the script is still being written must not kill the process.
    signal(SIGPIPE, SIG_IGN);
    std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
                      dir_.file("key.pem") + " -out " + dir_.file("cert.pem") +
                      " -days 30 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) std::abort();
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(ctx_, dir_.file("cert.pem").c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(ctx_, dir_.file("key.pem").c_str(), SSL_FILETYPE_PEM);
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(listener_, 8);
    thread_ = std::thread([this] { Serve(); });
  }
  int port() const { return port_; }
  std::string cert_file() const { return dir_.file("cert.pem"); }

  // The next connection gets `script`.
  void Arm(std::string script) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = std::move(script);
    done_ = false;
  }
  bool done() const { return done_; }

 private:
  // In pieces, so the client sees frames split across reads.
  static void Write(SSL* ssl, std::string_view bytes) {
    while (!bytes.empty()) {
      size_t n = std::min<size_t>(bytes.size(), 4096);
      if (SSL_write(ssl, bytes.data(), static_cast<int>(n)) <= 0) return;
      bytes.remove_prefix(n);
    }
  }
  // Frame by frame with a pause between, as a server answers over time: the client's reactions to
  // one message (a sign-in completed, a join asked for) come before the next one is read.
  static void WriteFrames(SSL* ssl, std::string_view bytes) {
    for (int frames = 0; bytes.size() >= 6 && frames < 64; ++frames) {
      uint32_t length = (uint32_t(uint8_t(bytes[2])) << 24) | (uint32_t(uint8_t(bytes[3])) << 16) |
                        (uint32_t(uint8_t(bytes[4])) << 8) | uint32_t(uint8_t(bytes[5]));
      size_t n = std::min<size_t>(bytes.size(), 6 + static_cast<size_t>(length));
      Write(ssl, bytes.substr(0, n));
      bytes.remove_prefix(n);
      std::this_thread::sleep_for(std::chrono::microseconds(frames < 16 ? 1000 : 100));
    }
    Write(ssl, bytes);
  }
  // Reads the client's frames until an Authenticate (kind 2), the client hangs up or 50 ms pass.
  static void AwaitAuthenticate(SSL* ssl, int fd) {
    std::string in;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (std::chrono::steady_clock::now() < end) {
      for (size_t at = 0; at + 6 <= in.size();) {
        if (in[at] == 0 && in[at + 1] == 2) {
          if (std::getenv("MAFIA_FUZZ_LOG")) std::fprintf(stderr, "server: the client signs in\n");
          return;
        }
        uint32_t length = (uint32_t(uint8_t(in[at + 2])) << 24) | (uint32_t(uint8_t(in[at + 3])) << 16) |
                          (uint32_t(uint8_t(in[at + 4])) << 8) | uint32_t(uint8_t(in[at + 5]));
        at += 6 + length;
      }
      if (SSL_pending(ssl) == 0) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
      }
      char buf[4096];
      int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) return;
      in.append(buf, static_cast<size_t>(n));
    }
  }

  void Serve() {
    while (true) {
      int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // each frame leaves when written
      std::string script;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        script = script_;
      }
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) {
        // As a real server: its first frame (the Version) at once, the rest once the client has
        // signed in (its Authenticate arrived), so the answers meet a client that asked for them.
        size_t first = script.size();
        if (script.size() >= 6) {
          uint32_t length = (uint32_t(uint8_t(script[2])) << 24) | (uint32_t(uint8_t(script[3])) << 16) |
                            (uint32_t(uint8_t(script[4])) << 8) | uint32_t(uint8_t(script[5]));
          first = std::min<size_t>(script.size(), 6 + static_cast<size_t>(length));
        }
        Write(ssl, std::string_view(script).substr(0, first));
        if (first < script.size()) {
          AwaitAuthenticate(ssl, fd);
          WriteFrames(ssl, std::string_view(script).substr(first));
        }
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      close(fd);
      done_ = true;
    }
  }

  testsupport::TempDir dir_;
  SSL_CTX* ctx_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::string script_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

HostileServer& TheServer() {
  static HostileServer* server = new HostileServer();  // its thread runs to the process's end
  return *server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HostileServer& server = TheServer();
  server.Arm(std::string(reinterpret_cast<const char*>(data), size));

  engine::VirtualClock clock;
  engine::Engine engine(clock);
  voice::MumbleService service(engine);
  bool lost = false;
  service.on_connection_lost = [&] { lost = true; };
  voice::Settings settings;
  settings.host = "127.0.0.1";
  settings.port = server.port();
  settings.trusted_cert_file = server.cert_file();
  // The game's order: initialise, sign in, join the room's channel; each step once the one before it
  // succeeded.
  const bool verbose = std::getenv("MAFIA_FUZZ_LOG") != nullptr;
  auto say = [verbose](const char* step, const voice::Outcome& o) {
    if (verbose) std::fprintf(stderr, "%s: %s\n", step, o.ok ? "ok" : o.error.c_str());
  };
  service.Initialise(settings, [&](const voice::Outcome& init) {
    say("initialise", init);
    if (!init.ok) return;
    service.SignIn("fuzz", "", [&](const voice::Outcome& signed_in) {
      say("sign-in", signed_in);
      if (!signed_in.ok) return;
      service.JoinChannel("room-00ab", [&](const voice::Outcome& joined) {
        say("join", joined);
        if (joined.ok) service.MuteInput(false);
      });
    });
  });
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  bool seen_done = false;
  int frames_after = 0;
  while (std::chrono::steady_clock::now() < end) {
    engine.Tick();
    if (!seen_done) {
      seen_done = server.done();
      if (!seen_done) std::this_thread::sleep_for(std::chrono::microseconds(50));
      continue;
    }
    // The server has hung up: the client reads what is left and notices.
    if ((!service.connected() && ++frames_after > 2) || lost || frames_after > 200) break;
    if (service.connected()) ++frames_after;
  }
  if (std::getenv("MAFIA_FUZZ_LOG"))
    std::fprintf(stderr, "joined %d, voice packets %llu, streams %zu\n", service.active_channel_count(),
                 static_cast<unsigned long long>(service.voice_packets_received()), service.active_streams());
  (void)service.channel_names();
  service.Shutdown();
  engine.Tick();
  return 0;
}
