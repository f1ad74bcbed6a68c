// The broker's ACL as the realtime clients meet it. Each refusal is shown next to a message that
// the same receiver does get, so "nothing arrived" cannot be a slow broker.
#include <gtest/gtest.h>

#include <mutex>

#include "platform/realtime/server_publisher.h"
#include "platform/realtime/threaded_connection.h"
#include "platform/realtime/topics.h"
#include "tests/platform_realtime/realtime_test_support.h"

namespace realtimetest {
namespace {

using realtime::Message;
using realtime::detail::ThreadedConnection;
namespace topics = realtime::topics;

// Sets two accounts of one broker against each other: 401 listens in "room" through the client
// library, while 402 uses a bare ThreadedConnection, which lets a test name topics and filters
// directly. SetUp subscribes 401 before connecting it, and its handlers fill the activities and
// states vectors that the tests read. A test first lets 402 try something it has no right to, then
// has a permitted message sent to the same receiver, waits for it with Until and checks that
// nothing else came.
class ClientAclTest : public RealtimeTest {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server.Connect(&error)) << error;
    victim = NewClient("401");
    auto& channel = victim->GetChannel("room");
    channel.Subscribe("activities", [&](const Message& m) { activities.push_back(m); });
    channel.Subscribe("states", [&](const Message& m) { states.push_back(m); });
    ConnectNow(*victim);
    // 402 is a valid account with its own login, so what is refused later is the topic and not the
    // connection.
    attacker_login = broker.AddAccount("402");
    attacker = std::make_unique<ThreadedConnection>(attacker_login, "attacker");
    ASSERT_TRUE(attacker->Connect(&error, 5.0)) << error;
  }

  realtime::ServerPublisher server{broker.server_user()};
  std::unique_ptr<realtime::MqttClient> victim;
  std::vector<Message> activities, states;
  realtime::BrokerEndpoint attacker_login;
  std::unique_ptr<ThreadedConnection> attacker;
};

TEST_F(ClientAclTest, PublishingAsAnotherClientIsRefused) {
  std::string error;
  EXPECT_FALSE(attacker->Publish(topics::FromClient("room", "401", "activities"), "{\"forged\":1}", false,
                                 &error, 5.0));
  // The fragment leaves out the first letter and the ending, so "Not authorized" and
  // "Unauthorised" both match, while a timeout or a lost connection would not pass as a refusal.
  EXPECT_NE(error.find("uthori"), std::string::npos) << error;
  // Its own topic works, and the victim sees that one only.
  ASSERT_TRUE(
      attacker->Publish(topics::FromClient("room", "402", "activities"), "{\"own\":1}", false, &error, 5.0))
      << error;
  ASSERT_TRUE(Until([&] { return activities.size() == 1; }));
  Settle();
  ASSERT_EQ(activities.size(), 1u);
  EXPECT_EQ(activities[0].client_id, "402");
  EXPECT_EQ(activities[0].data, "{\"own\":1}");
}

TEST_F(ClientAclTest, PublishingOnTheServersTopicsIsRefused) {
  std::string error;
  for (std::string topic : {topics::ServerToClient("room", "401", "states"), topics::PushForClient("401"),
                            topics::PushAll(), topics::Presence("room", "401")}) {
    EXPECT_FALSE(attacker->Publish(topic, "{\"forged\":1}", false, &error, 5.0)) << topic;
    EXPECT_NE(error.find("uthori"), std::string::npos) << topic << ": " << error;
  }
  // This is the first topic refused above, now sent by the server's user: the refusal depends on
  // who publishes, not on the topic.
  ASSERT_TRUE(server.Publish(topics::ServerToClient("room", "401", "states"), "{\"real\":1}"));
  ASSERT_TRUE(Until([&] { return states.size() == 1; }));
  Settle();
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].data, "{\"real\":1}");
}

TEST_F(ClientAclTest, ReadingAnotherClientsTopicsGetsNothing) {
  std::mutex mutex;
  std::vector<std::string> stolen;
  auto steal = [&](const std::string& topic, const std::string&) {
    std::lock_guard lock(mutex);
    stolen.push_back(topic);
  };
  std::string error;
  // The filters run from 401's exact topics to wildcards that merely include them. A filter that
  // is too wide has to be refused as a whole, not accepted and then thinned out on delivery.
  for (std::string filter : {topics::ServerToClientFilter("room", "401"), std::string("rooms/room/to/+/#"),
                             std::string("rooms/#"), std::string("#"), topics::PushForClient("401")}) {
    EXPECT_FALSE(attacker->Subscribe(filter, steal, true, &error, 5.0)) << filter;
  }
  ASSERT_TRUE(server.Publish(topics::ServerToClient("room", "401", "states"), "{\"secret\":\"mafia\"}"));
  ASSERT_TRUE(server.Publish(topics::PushForClient("401"), "{}"));
  ASSERT_TRUE(Until([&] { return states.size() == 1; }));
  // The attacker's own copy arrives on its own topic, after the victim's: proof its reading works.
  std::vector<std::string> own;
  ASSERT_TRUE(attacker->Subscribe(
      topics::ServerToClientFilter("room", "402"),
      [&](const std::string& topic, const std::string&) {
        std::lock_guard lock(mutex);
        own.push_back(topic);
      },
      true, &error, 5.0))
      << error;
  ASSERT_TRUE(server.Publish(topics::ServerToClient("room", "402", "states"), "{}"));
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The lock lasts for one pass, so the handler can get in between passes to add its topic.
  // Leaving by break releases it too, which the lock taken after the loop needs, as std::mutex is
  // not recursive.
  while (std::chrono::steady_clock::now() < end) {
    std::lock_guard lock(mutex);
    if (!own.empty()) break;
  }
  std::lock_guard lock(mutex);
  EXPECT_EQ(own.size(), 1u);
  // GoogleTest evaluates the streamed part only on failure, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(stolen.empty()) << stolen.front();
}

}  // namespace
}  // namespace realtimetest
