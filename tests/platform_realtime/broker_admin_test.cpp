// Accounts through the dynamic security plugin on a running broker, and the server's publisher.
#include "platform/realtime/broker_admin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/realtime/server_publisher.h"
#include "platform/realtime/threaded_connection.h"
#include "platform/realtime/topics.h"
#include "tests/support/broker/broker.h"

namespace {

using realtime::BrokerAdmin;
using realtime::BrokerEndpoint;
using realtime::ServerPublisher;
using realtime::detail::ThreadedConnection;

bool CanLogIn(const BrokerEndpoint& endpoint, std::string* error = nullptr) {
  ThreadedConnection connection(endpoint, "login-check");
  return connection.Connect(error, 5.0);
}

// Messages collected from a network thread.
struct Inbox {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> messages;
  auto handler() {
    return [this](const std::string& topic, const std::string& payload) {
      std::lock_guard lock(mutex);
      messages.emplace_back(topic, payload);
    };
  }
  size_t size() {
    std::lock_guard lock(mutex);
    return messages.size();
  }
  bool WaitFor(size_t n, double seconds = 5.0) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return size() >= n;
  }
};

class BrokerAdminTest : public ::testing::Test {
 protected:
  testsupport::Broker broker;
};

TEST_F(BrokerAdminTest, AccountAddedAtRunTimeLogsInAtOnceAndCanBeReplacedAndRemoved) {
  BrokerAdmin admin(broker.admin());
  std::string error;
  EXPECT_FALSE(CanLogIn(broker.account("4711", "first-token")));

  ASSERT_TRUE(admin.SetAccount("4711", "first-token", &error)) << error;
  EXPECT_TRUE(CanLogIn(broker.account("4711", "first-token"), &error)) << error;
  EXPECT_FALSE(CanLogIn(broker.account("4711", "wrong-token")));

  // A new sign-in replaces the token: the old one stops working.
  ASSERT_TRUE(admin.SetAccount("4711", "second-token", &error)) << error;
  EXPECT_TRUE(CanLogIn(broker.account("4711", "second-token")));
  EXPECT_FALSE(CanLogIn(broker.account("4711", "first-token")));

  ASSERT_TRUE(admin.RemoveAccount("4711", &error)) << error;
  EXPECT_FALSE(CanLogIn(broker.account("4711", "second-token")));
  // Removing what is not there is not an error; adding it back works.
  EXPECT_TRUE(admin.RemoveAccount("4711", &error)) << error;
  ASSERT_TRUE(admin.SetAccount("4711", "third-token", &error)) << error;
  EXPECT_TRUE(CanLogIn(broker.account("4711", "third-token")));

  // The broker keeps hashes only and logs no token.
  std::string stored = testsupport::ReadFile(broker.data_dir() + "/dynamic-security.json");
  std::string log = broker.Log();
  for (const char* token : {"first-token", "second-token", "third-token"}) {
    EXPECT_EQ(stored.find(token), std::string::npos) << token;
    EXPECT_EQ(log.find(token), std::string::npos) << token;
  }
}

TEST_F(BrokerAdminTest, AccountsSurviveABrokerRestart) {
  auto login = broker.AddAccount("808");
  broker.Restart();
  EXPECT_TRUE(CanLogIn(login));
}

TEST_F(BrokerAdminTest, RefusesNamesThatAreNotAccountIds) {
  BrokerAdmin admin(broker.admin());
  for (std::string name : {std::string(""), broker.admin().username, broker.server_user().username,
                           std::string("12a"), std::string("1/2"), std::string("+"), std::string("#"),
                           std::string("%u"), std::string("123456789012345678901")}) {
    std::string error;
    EXPECT_FALSE(admin.SetAccount(name, "pw", &error)) << name;
    EXPECT_FALSE(error.empty()) << name;
    EXPECT_FALSE(admin.RemoveAccount(name, &error)) << name;
  }
  // The administrating and server users are untouched.
  EXPECT_TRUE(CanLogIn(broker.admin()));
  EXPECT_TRUE(CanLogIn(broker.server_user()));
  std::string error;
  EXPECT_FALSE(admin.SetAccount("55", "", &error));
}

TEST_F(BrokerAdminTest, WrongAdminPasswordIsReported) {
  auto endpoint = broker.admin();
  endpoint.password = "not-it";
  BrokerAdmin admin(endpoint);
  std::string error;
  EXPECT_FALSE(admin.SetAccount("9", "pw", &error));
  EXPECT_NE(error.find("refused"), std::string::npos) << error;
}

// A refused login stops the connection's thread; asking again tries again and is refused again, not
// left without an answer.
TEST_F(BrokerAdminTest, ARefusedLoginIsTriedAgainOnEveryConnect) {
  auto login = broker.AddAccount("41");
  login.password = "wrong";
  ThreadedConnection connection(login, "refused");
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string error;
    EXPECT_FALSE(connection.Connect(&error, 5.0));
    EXPECT_NE(error.find("refused"), std::string::npos) << "attempt " << attempt << ": " << error;
  }
  EXPECT_FALSE(connection.connected());
}

// Each publishing thread writes its own packets: many at once all arrive, each thread's in its order.
TEST_F(BrokerAdminTest, PublishesFromManyThreadsAtOnceAllArrive) {
  auto login = broker.AddAccount("42");
  ThreadedConnection account(login, "account");
  Inbox inbox;
  std::string error;
  ASSERT_TRUE(account.Connect(&error, 5.0)) << error;
  ASSERT_TRUE(account.Subscribe(realtime::topics::ServerToClientFilter("room2", "42"), inbox.handler(), true,
                                &error, 5.0))
      << error;
  ServerPublisher server(broker.server_user());
  ASSERT_TRUE(server.Connect(&error)) << error;
  constexpr int kThreads = 6, kEach = 50;
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        if (server.Publish(realtime::topics::ServerToClient("room2", "42", "states"),
                           std::to_string(t * 1000 + i) + std::string(3000, ' ')))
          ++taken;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(taken.load(), kThreads * kEach);
  ASSERT_TRUE(inbox.WaitFor(kThreads * kEach));
  std::lock_guard lock(inbox.mutex);
  std::vector<int> next(kThreads, 0);
  for (const auto& [topic, payload] : inbox.messages) {
    int n = std::stoi(payload);
    ASSERT_EQ(n % 1000, next[n / 1000]) << "thread " << n / 1000 << " out of order";
    ++next[n / 1000];
  }
}

TEST_F(BrokerAdminTest, ServerPublisherReachesTheAccountAndIsRefusedOnClientTopics) {
  auto login = broker.AddAccount("31");
  ThreadedConnection account(login, "account");
  Inbox inbox;
  std::string error;
  ASSERT_TRUE(account.Connect(&error, 5.0)) << error;
  ASSERT_TRUE(account.Subscribe(realtime::topics::ServerToClientFilter("room1", "31"), inbox.handler(), true,
                                &error, 5.0))
      << error;

  ServerPublisher server(broker.server_user());
  ASSERT_TRUE(server.Connect(&error)) << error;
  EXPECT_TRUE(server.Publish(realtime::topics::ServerToClient("room1", "31", "states"), "{\"status\":true}"));
  ASSERT_TRUE(inbox.WaitFor(1));
  {
    std::lock_guard lock(inbox.mutex);
    EXPECT_EQ(inbox.messages[0].first, "rooms/room1/to/31/states");
    EXPECT_EQ(inbox.messages[0].second, "{\"status\":true}");
  }
  // The server writes on "to" topics only; a client's own topic refuses it (v5: not authorised).
  EXPECT_FALSE(
      server.Publish(realtime::topics::FromClient("room1", "31", "activities"), "{}", false, &error));
  EXPECT_NE(error.find("uthori"), std::string::npos) << error;
}

TEST_F(BrokerAdminTest, ServerPublisherWatchesPresenceAndSurvivesABrokerRestart) {
  ServerPublisher server(broker.server_user());
  Inbox presence;
  server.Subscribe(realtime::topics::PresenceFilter("+"), presence.handler());
  std::string error;
  ASSERT_TRUE(server.Connect(&error)) << error;

  auto login = broker.AddAccount("77");
  ThreadedConnection account(login, "account");
  ASSERT_TRUE(account.Connect(&error, 5.0)) << error;
  ASSERT_TRUE(account.Publish(realtime::topics::Presence("r", "77"), "x", true, &error, 5.0)) << error;
  ASSERT_TRUE(presence.WaitFor(1));

  broker.Restart();
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!(server.connected() && account.connected()) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(server.connected());
  ASSERT_TRUE(account.connected());
  // The subscription came back with the connection.
  ASSERT_TRUE(account.Publish(realtime::topics::Presence("r", "77"), "y", true, &error, 5.0)) << error;
  ASSERT_TRUE(presence.WaitFor(2));
  std::lock_guard lock(presence.mutex);
  EXPECT_EQ(presence.messages.back().second, "y");
}

}  // namespace
