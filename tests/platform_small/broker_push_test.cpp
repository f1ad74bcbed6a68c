// The desktop push service against a real broker with the project's ACL.
#include "platform/push/broker_push.h"

#include <gtest/gtest.h>

#include "engine/clock.h"
#include "engine/engine.h"
#include "platform/realtime/mqtt_client.h"
#include "platform/realtime/server_publisher.h"
#include "tests/support/broker/broker.h"

namespace pu = platform::push;

namespace {

// One signed-in client for account 42 and a server publisher on the same broker. The order of the
// members matters: the publisher takes its login from the broker, and the client, declared after
// the engine it uses, is destroyed before it.
struct BrokerPush : ::testing::Test {
  testsupport::Broker broker;
  engine::RealClock clock;
  engine::Engine engine{clock};
  std::unique_ptr<realtime::MqttClient> client;
  realtime::ServerPublisher server{broker.server_user()};

  void SetUp() override {
    auto login = broker.AddAccount("42");
    realtime::ClientOptions o;
    o.client_id = "42";
    o.username = login.username;
    o.password = login.password;
    o.host = broker.host();
    o.port = broker.port();
    client = std::make_unique<realtime::MqttClient>(engine, o);
    client->Connect();
    // The tests attach the push service to this client, so it has to be connected before they
    // begin.
    ASSERT_TRUE(engine.RunUntil([&] { return client->state() == realtime::ConnectionState::Connected; }));
    ASSERT_TRUE(server.Connect());
  }
};

}  // namespace

// JSON objects are split into fields, and values in data become text: the number 3 reads as "3".
// Anything else stays whole in RawData with the topic as its sender, and a "from" field in the
// payload replaces the sender made from the topic.
TEST(PushPayload, ReadsJsonFieldsOrKeepsTheText) {
  auto m = pu::ParsePushPayload("push", R"({"message_id":"m1","data":{"title":"سلام","n":3}})");
  EXPECT_EQ(m.From, "/topics/push");
  EXPECT_EQ(m.MessageId, "m1");
  EXPECT_EQ(m.Data.at("title"), "سلام");
  EXPECT_EQ(m.Data.at("n"), "3");
  auto raw = pu::ParsePushPayload("Push", "plain text");
  EXPECT_EQ(raw.From, "Push");
  EXPECT_EQ(raw.RawData, "plain text");
  EXPECT_TRUE(raw.Data.empty());
  EXPECT_EQ(pu::ParsePushPayload("Push", R"({"from":"server"})").From, "server");
}

TEST_F(BrokerPush, TopicAndDeviceMessagesArriveAndTheTokenIsRegistered) {
  pu::BrokerPushService push(engine);
  std::vector<std::string> tokens;
  std::vector<pu::Message> messages;
  push.AddTokenReceived(
      [&](pu::PushService&, const pu::TokenReceivedEventArgs& a) { tokens.push_back(a.Token); });
  push.AddMessageReceived(
      [&](pu::PushService&, const pu::MessageReceivedEventArgs& a) { messages.push_back(a.message); });
  // Set before Attach, so the token is announced without a further call.
  push.SetTokenRegistrationOnInitEnabled(true);
  push.SubscribeAsync("push");
  push.Attach(*client, "42");
  ASSERT_TRUE(engine.RunUntil([&] { return push.activated() && !tokens.empty(); }));
  // The token is the device's own topic, so whoever holds it knows where to publish for this
  // account.
  EXPECT_EQ(tokens, std::vector<std::string>{"push/42"});

  // Subscriptions settle on the broker before the first publish counts.
  bool got_all = false, got_own = false;
  // Publishes again on each pass, since a message sent before the subscription is in place is
  // lost. Copies do no harm: the flags only record that each kind arrived once.
  ASSERT_TRUE(engine.RunUntil([&] {
    server.Publish("push/all", R"({"message_id":"b","data":{"kind":"all"}})");
    server.Publish("push/42", R"({"message_id":"d","data":{"kind":"own"}})");
    engine.Tick();
    for (auto& m : messages) {
      got_all |= m.MessageId == "b" && m.From == "/topics/push";
      got_own |= m.MessageId == "d" && m.Data.count("kind") && m.Data.at("kind") == "own";
    }
    return got_all && got_own;
  }));

  // Another account's device topic never reaches this device.
  messages.clear();
  server.Publish("push/43", R"({"message_id":"x"})");
  server.Publish("push/all", R"({"message_id":"after"})");
  // Waits for the marker as the last message rather than for any message, so those late copies
  // cannot end the wait early. The marker was published after the one for 43, which had its chance
  // to arrive first.
  ASSERT_TRUE(engine.RunUntil([&] { return !messages.empty() && messages.back().MessageId == "after"; }));
  for (auto& m : messages) EXPECT_NE(m.MessageId, "x");
}

// Registration can be held back until the player agrees: the service is active, but the token is
// announced only when the switch is turned on.
TEST_F(BrokerPush, WithoutAutomaticRegistrationNoTokenIsAnnounced) {
  pu::BrokerPushService push(engine);
  int tokens = 0;
  push.AddTokenReceived([&](pu::PushService&, const pu::TokenReceivedEventArgs&) { ++tokens; });
  push.Attach(*client, "42");
  ASSERT_TRUE(engine.RunUntil([&] { return push.activated(); }));
  // A few ticks so that an announcement waiting in the frame loop would show up.
  for (int i = 0; i < 5; ++i) engine.Tick();
  EXPECT_EQ(tokens, 0);
  push.SetTokenRegistrationOnInitEnabled(true);
  // No tick lies between the switch and this check, so the handler is called within the call
  // itself.
  EXPECT_EQ(tokens, 1);
  int late = 0;
  push.AddTokenReceived([&](pu::PushService&, const pu::TokenReceivedEventArgs&) { ++late; });
  ASSERT_TRUE(engine.RunUntil([&] { return late == 1; })) << "a later handler learns the token too";
  // The late handler got the token alone; the first one is not told a second time.
  EXPECT_EQ(tokens, 1);
}
