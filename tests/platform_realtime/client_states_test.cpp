// Connection states from real connects, drops and refusals; what survives a broker restart.
#include <gtest/gtest.h>

#include "platform/realtime/server_publisher.h"
#include "platform/realtime/topics.h"
#include "tests/platform_realtime/realtime_test_support.h"

namespace realtimetest {
namespace {

using realtime::ConnectionState;
using S = realtime::ConnectionState;

// Adds nothing to the shared fixture; it only gives these tests their own suite name.
class ClientStatesTest : public RealtimeTest {};

// The room's whole life on one client: connect, lose the broker, get suspended, reconnect,
// exchange messages, close. Waits with Until let real network traffic happen while virtual time
// stands still; only engine.Advance and AdvanceUntil move the timers for retry and suspension.
TEST_F(ClientStatesTest, StatesInOrderAcrossABrokerRestartWithHandlersOnceAndPresenceAgain) {
  auto options = Options("301");
  options.suspended_after_seconds = 30;
  options.retry_seconds = 1;
  options.suspended_retry_seconds = 5;
  auto client = NewClient(options);
  EXPECT_EQ(client->state(), S::Initialized);
  // Registered before the first Connect, so the log also holds the very first Connecting.
  StateLog log(*client);
  auto& channel = client->GetChannel("room");

  // What the room does: reconnect on every drop, enter presence on every Connected, subscribe once.
  int connected_count = 0;
  // Connected is reached twice, but the channel handlers may be added just once. A second pair
  // would be free to count each message twice and spoil the exact counts checked near the end.
  bool subscribed = false;
  int states = 0, activities = 0;
  double dropped_at = -1, suspended_at = -1;
  client->OnStateChange([&](const realtime::StateChange& change) {
    // Both times come from the virtual clock, so their difference is the suspension delay and not
    // the time the test really took.
    if (change.current == S::Disconnected) dropped_at = clock.now();
    if (change.current == S::Suspended) suspended_at = clock.now();
    // Connect is called from inside the state handler, as the room does it. These calls are what
    // put a Connecting after Disconnected and after Suspended in the expected list.
    if (change.current == S::Disconnected || change.current == S::Suspended) client->Connect();
    if (change.current != S::Connected) return;
    ++connected_count;
    channel.PresenceEnter("Entered", nullptr);
    if (!subscribed) {
      channel.Subscribe("states", [&](const realtime::Message&) { ++states; });
      channel.Subscribe("activities", [&](const realtime::Message&) { ++activities; });
      subscribed = true;
    }
  });
  // A second account in the same room sees the presence of 301 from outside. It has no
  // reconnecting handler, so its return to Connected after the restart is the client's own doing.
  auto watcher = NewClient("302");
  std::vector<realtime::PresenceMessage> presence;
  watcher->GetChannel("room").PresenceSubscribe([&](const realtime::PresenceMessage& m) {
    if (m.client_id == "301") presence.push_back(m);
  });

  client->Connect();
  ConnectNow(*watcher);
  ASSERT_TRUE(Until([&] { return client->state() == S::Connected && presence.size() == 1; }));
  EXPECT_EQ(presence[0].action, realtime::presence::Action::Enter);

  broker.Kill();
  // Virtual time does not move here, so the client stays in Connecting and the suspension timer
  // cannot run out yet.
  ASSERT_TRUE(Until([&] { return log.Saw(S::Disconnected) && client->state() == S::Connecting; }));
  // Still down after the suspension delay (virtual time): Suspended, then the room connects again.
  ASSERT_TRUE(engine.AdvanceUntil([&] { return log.Saw(S::Suspended); }, 40.0)) << StatesText(log.states);
  // The delay counts from the drop, not from the later Connect: 30 seconds as set in the options,
  // within 0.1.
  EXPECT_NEAR(suspended_at - dropped_at, 30.0, 0.1);
  ASSERT_TRUE(Until([&] { return client->state() == S::Connecting; }));

  broker.Start();
  // The next retry is due within the retry interval (virtual); the connect itself takes real time.
  engine.Advance(options.suspended_retry_seconds);
  // The watcher must be back as well, or it could not report the second Enter awaited next.
  ASSERT_TRUE(Until([&] { return client->state() == S::Connected && watcher->state() == S::Connected; }))
      << StatesText(log.states);
  // Presence entered again (the restarted broker lost the retained one).
  ASSERT_TRUE(Until([&] { return presence.size() >= 2; }));
  EXPECT_EQ(presence.back().action, realtime::presence::Action::Enter);
  // One Connected before the restart and one after it; each entered presence once.
  EXPECT_EQ(connected_count, 2);

  realtime::ServerPublisher server(broker.server_user());
  std::string error;
  ASSERT_TRUE(server.Connect(&error)) << error;
  ASSERT_TRUE(server.Publish(realtime::topics::ServerToClient("room", "301", "states"), "{}"));
  // The client receives its own publish on the channel: activities reaches 1 here before the
  // server has sent any event of that name.
  channel.Publish("activities", "{}");
  ASSERT_TRUE(Until([&] { return states >= 1 && activities >= 1; }));
  // A marker after them: once it is in, anything duplicated would be too.
  ASSERT_TRUE(server.Publish(realtime::topics::ServerToClient("room", "301", "activities"), "{}"));
  ASSERT_TRUE(Until([&] { return activities >= 2; }));
  Settle();
  // The server's one message gives states 1; the client's own activity plus the server's marker
  // give activities 2. Handlers doubled by the reconnect would make these 2 and 4.
  EXPECT_EQ(states, 1);
  EXPECT_EQ(activities, 2);

  client->Close();
  ASSERT_TRUE(Until([&] { return client->state() == S::Closed; }));
  Settle();
  // The two Connecting entries after Disconnected and Suspended come from the handler's Connect
  // calls. Comparing the whole list also shows that no further state slipped in between.
  std::vector<S> expected = {S::Connecting, S::Connected, S::Disconnected, S::Connecting, S::Suspended,
                             S::Connecting, S::Connected, S::Closing,      S::Closed};
  EXPECT_EQ(StatesText(log.states), StatesText(expected));
}

// A broker that answers with a refusal leads to Failed, unlike one that cannot be reached, where
// the client goes on trying.
TEST_F(ClientStatesTest, ARefusedLoginIsFailedAndNotRetried) {
  broker.AddAccount("311", "right-token");
  auto options = Options("311", false);
  options.password = "wrong-token";
  auto client = NewClient(options);
  StateLog log(*client);
  client->Connect();
  ASSERT_TRUE(Until([&] { return client->state() == S::Failed; }));
  // Ten virtual seconds give a retry timer the chance to fire; the log must still hold only
  // Connecting and Failed.
  engine.Advance(10.0);
  EXPECT_EQ(client->state(), S::Failed);
  EXPECT_EQ(StatesText(log.states), StatesText({S::Connecting, S::Failed}));
  EXPECT_NE(log.reasons.back().find("refused"), std::string::npos) << log.reasons.back();
  // The reason may end up in logs or on screen, so it must not carry the password that was tried.
  EXPECT_EQ(log.reasons.back().find("wrong-token"), std::string::npos);

  // Unknown accounts are refused the same way.
  auto stranger = NewClient(Options("312", false));
  stranger->Connect();
  ASSERT_TRUE(Until([&] { return stranger->state() == S::Failed; }));
}

// Failed is not final: the same client object connects once Connect is called again, and the
// broker takes the new account without a restart.
TEST_F(ClientStatesTest, AnAccountAddedToTheRunningBrokerConnectsAtOnce) {
  auto options = Options("321", false);
  options.password = "fresh-token";
  auto early = NewClient(options);
  early->Connect();
  ASSERT_TRUE(Until([&] { return early->state() == S::Failed; }));

  broker.AddAccount("321", "fresh-token");  // the game server at sign-in
  early->Connect();
  ASSERT_TRUE(Until([&] { return early->state() == S::Connected; })) << realtime::StateName(early->state());
}

TEST_F(ClientStatesTest, AnUnreachableBrokerIsSuspendedAfterTheDelayWhileRetrying) {
  auto options = Options("331");
  options.suspended_after_seconds = 15;
  // Killed only after Options has added the account and read the host and port from the running
  // broker.
  broker.Kill();
  auto client = NewClient(options);
  StateLog log(*client);
  client->Connect();
  // One second short of the 15 second delay, so the state must still be Connecting. The next wait
  // may advance up to 5 more, to 19 at the latest.
  engine.Advance(14.0);
  EXPECT_EQ(client->state(), S::Connecting);
  ASSERT_TRUE(engine.AdvanceUntil([&] { return client->state() == S::Suspended; }, 5.0))
      << StatesText(log.states);
  broker.Start();
  // Retries go on by themselves.
  engine.Advance(options.suspended_retry_seconds);
  ASSERT_TRUE(Until([&] { return client->state() == S::Connected; }));
  // No handler calls Connect here, so the client goes straight from Suspended to Connected with no
  // Connecting between them, unlike in the restart test.
  EXPECT_EQ(StatesText(log.states), StatesText({S::Connecting, S::Suspended, S::Connected}));
}

// Close on a client that never connected still passes through Closing and Closed, so code waiting
// for Closed is not left hanging.
TEST_F(ClientStatesTest, ClosingBeforeConnectingEndsClosed) {
  auto client = NewClient("341");
  StateLog log(*client);
  client->Close();
  ASSERT_TRUE(Until([&] { return log.states.size() == 2; }));
  EXPECT_EQ(StatesText(log.states), StatesText({S::Closing, S::Closed}));
  // And it can connect again.
  ConnectNow(*client);
}

// The state itself changes inside Connect, but handlers run on the next tick. Callers can
// therefore finish their own work after Connect before a handler runs.
TEST_F(ClientStatesTest, StateChangesAreDeliveredFromTheFrameLoopNotFromTheCall) {
  auto client = NewClient("351");
  StateLog log(*client);
  client->Connect();
  EXPECT_EQ(client->state(), S::Connecting);
  EXPECT_TRUE(log.states.empty());
  engine.Tick();
  ASSERT_FALSE(log.states.empty());
  // Only the first entry is compared, so further states delivered by the same tick do no harm.
  EXPECT_EQ(log.states[0], S::Connecting);
}

}  // namespace
}  // namespace realtimetest
