// A server that speaks TLS but sends garbage: the client drops the connection and carries on. And one
// that sends a good hello a byte at a time: the client puts the TLS records together across reads.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/clock.h"
#include "platform/voice/framing.h"
#include "platform/voice/messages.h"
#include "tests/platform_voice/voice_client.h"

namespace {

// Accepts one TLS client, sends `script` (with `trickle`, one byte per TCP write, 2 ms apart) and waits
// for the client to hang up.
class HostileServer {
 public:
  explicit HostileServer(std::string script, bool trickle = false)
      : script_(std::move(script)), trickle_(trickle) {
    testsupport::MakeSelfSignedCertificate(dir_.file("cert.pem"), dir_.file("key.pem"), "IP:127.0.0.1",
                                           dir_.file("openssl.log"));
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(listener_, 1);
    thread_ = std::thread([this] { Serve(); });
  }
  ~HostileServer() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  int port() const { return port_; }
  std::string cert_file() const { return dir_.file("cert.pem"); }
  bool client_hung_up() const { return hung_up_; }

 private:
  void Serve() {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(ctx, cert_file().c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(ctx, dir_.file("key.pem").c_str(), SSL_FILETYPE_PEM);
    pollfd p{listener_, POLLIN, 0};
    while (!stop_ && poll(&p, 1, 50) == 0) {
    }
    if (!stop_) {
      int fd = accept(listener_, nullptr, nullptr);
      SSL* ssl = SSL_new(ctx);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) {
        if (trickle_) {
          // The records are made in memory and go out one byte per write.
          BIO* out = BIO_new(BIO_s_mem());
          SSL_set0_wbio(ssl, out);
          SSL_write(ssl, script_.data(), static_cast<int>(script_.size()));
          char byte;
          while (!stop_ && BIO_read(out, &byte, 1) == 1) {
            send(fd, &byte, 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        } else {
          SSL_write(ssl, script_.data(), static_cast<int>(script_.size()));
        }
        char buf[4096];
        pollfd q{fd, POLLIN, 0};
        while (!stop_) {
          if (poll(&q, 1, 50) <= 0) continue;
          if (SSL_read(ssl, buf, sizeof buf) <= 0) {
            hung_up_ = true;
            break;
          }
        }
      }
      SSL_free(ssl);
      close(fd);
    }
    SSL_CTX_free(ctx);
  }

  testsupport::TempDir dir_;
  std::string script_;
  bool trickle_ = false;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> hung_up_{false};
  std::thread thread_;
};

std::string VersionFrame() {
  mafia::mumble::Version v;
  v.set_version(0x010304);
  return voice::mumble::EncodeFrame(0, v.SerializeAsString());
}

// Starts the client's voice sign-in against `server`; `done` turns true with its outcome in `init`.
void StartAgainst(const HostileServer& server, voicetest::VoiceClient& a, bool& done, voice::Outcome& init) {
  voice::Settings s;
  s.host = "127.0.0.1";
  s.port = server.port();
  s.trusted_cert_file = server.cert_file();
  a.service.Initialise(s, [&done, &init](const voice::Outcome& o) {
    init = o;
    done = true;
  });
}

TEST(VoiceHostileServer, GarbageFromTheServerEndsTheConnectionCleanly) {
  struct Case {
    const char* what;
    std::string script;
  };
  const Case cases[] = {
      {"an oversized frame", std::string("\x00\x05\x7f\xff\xff\xff", 6) + std::string(64, 'x')},
      {"a valid hello, then an unparsable message and an oversized frame",
       VersionFrame() + voice::mumble::EncodeFrame(5, std::string("\xff\xff\xff\xff", 4)) +
           std::string("\x00\x01\xff\xff\xff\xff", 6)},
      {"a tunnelled voice packet that lies about its length",
       VersionFrame() + voice::mumble::EncodeFrame(1, std::string("\x80\x01\x02\x9f\xff", 5)) +
           std::string("\x00\x09\x10\x00\x00\x00", 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostileServer server(c.script);
    engine::RealClock clock;
    engine::Engine engine(clock);
    voicetest::VoiceClient a(engine);
    bool done = false;
    voice::Outcome init;
    StartAgainst(server, a, done, init);
    ASSERT_TRUE(engine.RunUntil([&] { return done && server.client_hung_up(); }, 10));
    // Before the hello the initialisation fails; after it, the connection just closes.
    std::string said = init.error;
    for (auto& line : a.log) said += "\n" + line;
    EXPECT_NE(said.find("malformed"), std::string::npos) << said;
    EXPECT_FALSE(a.service.connected());
  }
}

TEST(VoiceHostileServer, AHelloThatTricklesInAByteAtATimeIsPutTogether) {
  // A record split over a hundred reads: the client must keep decrypting as the rest of it comes,
  // however many of its reads find only part of one.
  HostileServer server(VersionFrame() + VersionFrame(), /*trickle=*/true);
  engine::RealClock clock;
  engine::Engine engine(clock);
  voicetest::VoiceClient a(engine);
  bool done = false;
  voice::Outcome init;
  StartAgainst(server, a, done, init);
  ASSERT_TRUE(engine.RunUntil([&] { return done; }, 10));
  EXPECT_TRUE(init.ok) << init.error;
}

}  // namespace
