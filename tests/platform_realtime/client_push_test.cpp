// Push over the broker: the device's own channel "Push" and the broadcast topic "push".
#include <gtest/gtest.h>

#include "platform/realtime/server_publisher.h"
#include "platform/realtime/topics.h"
#include "tests/platform_realtime/realtime_test_support.h"

namespace realtimetest {
namespace {

// Takes a client through push setup and checks which pushes reach it. Activation comes first;
// after it the client can subscribe to its own pushes through the channel "Push" and to the
// broadcast through the topic "push". Both kinds arrive at the one OnPushMessage handler, which
// tells them apart by the channel field. Each setup call reports through its own callback, and the
// tests rely on those results coming in call order.
class ClientPushTest : public RealtimeTest {};

TEST_F(ClientPushTest, ActivatedDeviceGetsItsOwnAndBroadcastPushOnly) {
  auto client = NewClient("501");
  std::vector<realtime::PushMessage> got;
  client->OnPushMessage([&](const realtime::PushMessage& m) { got.push_back(m); });
  std::vector<std::string> steps;
  // Builds one callback per step. A failure adds its error to the name, as in "device:reason", so
  // the comparison of steps below also shows why a step failed.
  auto record = [&](const char* what) {
    return [&steps, what](const realtime::Result& r) {
      steps.push_back(std::string(what) + (r.ok ? "" : ":" + r.error));
    };
  };
  // As the home screen does it: on Connected, activate, then subscribe the device on "Push".
  client->OnStateChange([&](const realtime::StateChange& change) {
    if (change.current != realtime::ConnectionState::Connected) return;
    // The three calls are issued back to back without waiting for results, so activation has to
    // count for the two subscriptions behind it.
    client->ActivatePush(record("activated"));
    client->GetChannel("Push").PushSubscribeDevice(record("device"));
    client->PushSubscribeTopic("push", record("topic"));
  });
  client->Connect();
  ASSERT_TRUE(Until([&] { return steps.size() == 3; }));
  EXPECT_EQ(steps, (std::vector<std::string>{"activated", "device", "topic"}));

  realtime::ServerPublisher server(broker.server_user());
  std::string error;
  ASSERT_TRUE(server.Connect(&error)) << error;
  // Sent first, so if it leaked to 501 it would show up as got[0] and fail the checks on content.
  ASSERT_TRUE(server.Publish(realtime::topics::PushForClient("502"), "{\"for\":\"someone else\"}"));
  ASSERT_TRUE(server.Publish(realtime::topics::PushForClient("501"), "{\"for\":\"me\"}"));
  ASSERT_TRUE(server.Publish(realtime::topics::PushAll(), "{\"for\":\"all\"}"));
  ASSERT_TRUE(Until([&] { return got.size() == 2; }));
  Settle();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].channel, "Push");
  EXPECT_EQ(got[0].data, "{\"for\":\"me\"}");
  // The two channel names differ only in the case of the first letter, so comparisons must be
  // case-sensitive.
  EXPECT_EQ(got[1].channel, "push");
  EXPECT_EQ(got[1].data, "{\"for\":\"all\"}");
}

TEST_F(ClientPushTest, PushNeedsActivationAndTheRightNames) {
  auto client = NewClient("511");
  ConnectNow(*client);
  std::vector<realtime::Result> results;
  auto record = [&](const realtime::Result& r) { results.push_back(r); };
  client->GetChannel("Push").PushSubscribeDevice(record);  // before activation
  client->PushSubscribeTopic("push", record);
  client->ActivatePush(record);
  client->GetChannel("room").PushSubscribeDevice(record);  // not the push channel
  client->PushSubscribeTopic("news", record);
  ASSERT_TRUE(Until([&] { return results.size() == 5; }));
  // The first two calls are valid in form and fail only for coming before ActivatePush; the last
  // two come after it and fail for their names.
  EXPECT_FALSE(results[0].ok);
  EXPECT_FALSE(results[1].ok);
  EXPECT_TRUE(results[2].ok);
  EXPECT_FALSE(results[3].ok);
  EXPECT_FALSE(results[4].ok);

  auto offline = NewClient("512");
  bool refused = false;
  offline->ActivatePush([&](const realtime::Result& r) { refused = !r.ok; });
  ASSERT_TRUE(Until([&] { return refused; }));
}

}  // namespace
}  // namespace realtimetest
