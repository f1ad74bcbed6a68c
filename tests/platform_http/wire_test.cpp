// What goes over the wire byte for byte: a header value ending in a blank keeps it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "engine/engine.h"
#include "platform/http/client.h"

namespace {

// Accepts one connection, keeps the request head exactly as received, answers 200.
class RawListener {
 public:
  RawListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(fd_, 1);
    thread_ = std::thread([this] {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      std::string head;
      while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
      }
      head_ = head;
      const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
      [[maybe_unused]] auto w = write(c, answer, sizeof answer - 1);
      close(c);
      done_ = true;
    });
  }
  ~RawListener() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  int port() const { return port_; }
  bool done() const { return done_; }
  const std::string& head() const { return head_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string head_;
  std::atomic<bool> done_{false};
};

TEST(HttpWire, EmptyBearerKeepsItsTrailingBlankAndNothingIsAdded) {
  engine::VirtualClock clock;
  engine::Engine engine(clock);
  platform::http::Client client(engine, {.extra_ca_file = ""});
  RawListener listener;
  bool answered = false;
  client.Send(
      platform::http::Request::Get("http://127.0.0.1:" + std::to_string(listener.port()) + "/api/games",
                                   {{"Access-Control-Allow-Origin", "*"}, {"Authorization", "Bearer "}}),
      [&](platform::http::Response r) { answered = r.ok(); });
  ASSERT_TRUE(engine.RunUntil([&] { return answered; }));
  ASSERT_TRUE(listener.done());
  std::string expected = "GET /api/games HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(listener.port()) +
                         "\r\nAccess-Control-Allow-Origin: *\r\nAuthorization: Bearer \r\n\r\n";
  EXPECT_EQ(listener.head(), expected);
}

}  // namespace
