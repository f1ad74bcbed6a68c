// The broker's auth plugin: accounts log in with a token signed for their own id and nothing else,
// only presence is kept retained, and an account's payloads are capped by the broker itself. Each
// refusal sits next to a message the same receiver does get, so "nothing arrived" is not slowness.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/realtime/broker_token.h"
#include "platform/realtime/threaded_connection.h"
#include "platform/realtime/topics.h"
#include "tests/support/broker/broker.h"

namespace {

using realtime::detail::ThreadedConnection;
namespace topics = realtime::topics;
namespace token = realtime::broker_token;

// Records what a connection receives.
struct Inbox {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, std::string>> messages;

  ThreadedConnection::MessageHandler Handler() {
    return [this](const std::string& topic, const std::string& payload) {
      std::lock_guard lock(mutex);
      messages.emplace_back(topic, payload);
      changed.notify_all();
    };
  }
  bool WaitForTopic(const std::string& topic, double seconds = 5) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
      for (auto& [t, p] : messages)
        if (t == topic) return true;
      return false;
    });
  }
  bool Has(const std::string& topic) {
    std::lock_guard lock(mutex);
    for (auto& [t, p] : messages)
      if (t == topic) return true;
    return false;
  }
};

bool CanLogIn(const realtime::BrokerEndpoint& login) {
  ThreadedConnection connection(login, "login-check");
  std::string error;
  return connection.Connect(&error, 5.0);
}

class BrokerPluginTest : public ::testing::Test {
 protected:
  testsupport::Broker broker;
};

TEST_F(BrokerPluginTest, OnlyATokenSignedForTheUserLogsIn) {
  EXPECT_TRUE(CanLogIn(broker.SignedAccount("501")));
  auto key = *token::KeyFromHex(broker.token_key_hex());
  std::string for_other = token::Issue(key, "502");
  std::string tampered = token::Issue(key, "501");
  tampered.back() = tampered.back() == '0' ? '1' : '0';
  std::string other_key = token::Issue(std::string(32, 'k'), "501");
  for (const std::string& password : {for_other, tampered, other_key, std::string(64, 'a'), std::string()})
    EXPECT_FALSE(CanLogIn(broker.account("501", password))) << password;
  // The system users are not accounts: a token cannot stand in for their passwords.
  EXPECT_FALSE(CanLogIn(broker.account(broker.server_user().username, token::Issue(key, broker.server_user().username))));
  EXPECT_TRUE(CanLogIn(broker.server_user()));
}

TEST_F(BrokerPluginTest, SignedAccountsGetTheRoomAcls) {
  std::string error;
  ThreadedConnection me(broker.SignedAccount("601"), "me");
  ASSERT_TRUE(me.Connect(&error, 5.0)) << error;
  EXPECT_TRUE(me.Publish(topics::FromClient("r", "601", "activities"), "{}", false, &error, 5.0)) << error;
  EXPECT_TRUE(me.Publish(topics::Presence("r", "601"), "{}", true, &error, 5.0)) << error;
  for (const std::string& topic : {topics::FromClient("r", "602", "activities"), topics::Presence("r", "602"),
                                   topics::ServerToClient("r", "601", "states"), topics::PushAll(),
                                   std::string("$CONTROL/dynamic-security/v1")})
    EXPECT_FALSE(me.Publish(topic, "{}", false, &error, 5.0)) << topic;
}

TEST_F(BrokerPluginTest, OnlyPresenceIsRetained) {
  std::string error;
  // An account made through dynamic security gets the same rules as a signed one.
  for (const auto& login : {broker.AddAccount("701"), broker.SignedAccount("702")}) {
    const std::string& id = login.username;
    ThreadedConnection player(login, "player");
    ASSERT_TRUE(player.Connect(&error, 5.0)) << error;
    std::string gesture = topics::FromClient("room", id, "activities");
    std::string other = "rooms/room/from/" + id + "/anything";
    EXPECT_FALSE(player.Publish(gesture, "{\"parked\":1}", true, &error, 5.0)) << id;
    EXPECT_FALSE(player.Publish(other, "{\"parked\":1}", true, &error, 5.0)) << id;
    ASSERT_TRUE(player.Publish(topics::Presence("room", id), "{\"action\":\"enter\",\"data\":\"Entered\"}", true,
                               &error, 5.0))
        << error;
    // The same gesture, live, still goes through.
    EXPECT_TRUE(player.Publish(gesture, "{\"live\":1}", false, &error, 5.0)) << error;

    // A later subscriber gets the presence, and no retained gesture.
    Inbox inbox;
    ThreadedConnection later(broker.server_user(), "later");
    ASSERT_TRUE(later.Connect(&error, 5.0)) << error;
    ASSERT_TRUE(later.Subscribe("rooms/room/#", inbox.Handler(), true, &error, 5.0)) << error;
    EXPECT_TRUE(inbox.WaitForTopic(topics::Presence("room", id))) << id;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(inbox.Has(gesture)) << id;
    EXPECT_FALSE(inbox.Has(other)) << id;
  }
}

TEST_F(BrokerPluginTest, PayloadsOfAccountsAreCapped) {
  std::string error;
  ThreadedConnection player(broker.SignedAccount("801"), "player");
  ASSERT_TRUE(player.Connect(&error, 5.0)) << error;
  std::string gesture = topics::FromClient("room", "801", "activities");
  EXPECT_TRUE(player.Publish(gesture, std::string(16384, 'x'), false, &error, 5.0)) << error;
  EXPECT_FALSE(player.Publish(gesture, std::string(16385, 'x'), false, &error, 5.0));
  EXPECT_FALSE(player.Publish(gesture, std::string(100 * 1024, 'x'), false, &error, 5.0));
  EXPECT_FALSE(player.Publish(topics::Presence("room", "801"), std::string(2048, 'x'), true, &error, 5.0));
  // The game server's user sends rosters and states larger than any gesture.
  ThreadedConnection server(broker.server_user(), "server");
  ASSERT_TRUE(server.Connect(&error, 5.0)) << error;
  EXPECT_TRUE(server.Publish(topics::ServerToClient("room", "801", "connected"), std::string(200 * 1024, 'x'), false,
                             &error, 5.0))
      << error;
}

}  // namespace
