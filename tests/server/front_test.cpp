// The front before the game server (nginx, as deployed): idle and slow connections do not hold up
// anyone, requests over the limits are refused in the envelope the client reads, and the client's
// address reaches the server's sign-in limits without a client being able to name another one.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "tests/server/server_test_support.h"

namespace servertest {
namespace {

using testsupport::GameServer;
using testsupport::GameServerOptions;

// A connection that sent the first three bytes of a TLS hello and then nothing more.
int StalledConnection(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  const char hello[3] = {0x16, 0x03, 0x01};
  if (write(fd, hello, sizeof hello) != 3) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(FrontTest, StalledConnectionsDoNotHoldUpANormalRequest) {
  GameServerOptions options;
  options.tls = true;
  GameServer server(options);
  auto account = server.SignIn("صبور");
  std::vector<int> stalled;
  for (int i = 0; i < 64; ++i) {
    int fd = StalledConnection(server.port());
    ASSERT_GE(fd, 0);
    stalled.push_back(fd);
  }
  auto begin = std::chrono::steady_clock::now();
  auto games = server.Get("api/games", account.token);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  EXPECT_EQ(games.status, 200) << games.body;
  EXPECT_TRUE(Parse(games).data.has_value());
  // The stalled connections would time out after 10 s; an answer well before that was not queued
  // behind them.
  EXPECT_LT(seconds, 5.0);
  for (int fd : stalled) close(fd);
}

TEST(FrontTest, RequestsOverTheRateAreRefusedInTheEnvelope) {
  GameServerOptions options;
  options.tls = true;
  options.front_limits.requests_per_second = 1;
  options.front_limits.burst = 3;
  GameServer server(options);
  int refused = 0;
  for (int i = 0; i < 12; ++i) {
    auto r = server.Get("api/games", "");
    if (r.status == 429) {
      ++refused;
      EXPECT_NE(RefusalText(r).find("بیش از حد مجاز"), std::string::npos) << r.body;
    } else {
      EXPECT_EQ(r.status, 200) << r.body;
    }
  }
  EXPECT_GT(refused, 0);
}

TEST(FrontTest, TheServerSeesTheClientsAddressAndNoOtherName) {
  GameServerOptions options;
  options.tls = true;
  options.extra_args = {"--sign-ins-per-address", "3"};
  GameServer server(options);
  httplib::Client client(server.base().substr(0, server.base().size() - 1));
  client.set_ca_cert_path(server.ca_file().c_str());
  client.enable_server_certificate_verification(true);
  int answered = 0, limited = 0;
  for (int i = 0; i < 6; ++i) {
    // Each call names another address; the front replaces the header with the real one.
    httplib::Headers headers = {{"X-Real-IP", "198.51.100." + std::to_string(i)}};
    auto r = client.Post("/api/phone/register/1.0.0", headers, httplib::Params{{"phone_number", GameServer::NewPhone()}});
    ASSERT_TRUE(r);
    auto body = nlohmann::json::parse(r->body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << r->body;
    if (body.value("status", false))
      ++answered;
    else if (body["error"].value("message", "").find("بیش از حد مجاز") != std::string::npos)
      ++limited;
  }
  EXPECT_EQ(answered, 3);
  EXPECT_EQ(limited, 3);
}

}  // namespace
}  // namespace servertest
