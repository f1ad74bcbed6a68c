// Presence on retained topics: enter, update, what a late subscriber sees, and the last will.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "platform/realtime/presence_codec.h"
#include "platform/realtime/server_publisher.h"
#include "platform/realtime/topics.h"
#include "tests/platform_realtime/realtime_test_support.h"

namespace realtimetest {
namespace {

using realtime::PresenceMessage;
using realtime::presence::Action;

// Follows members entering, updating and leaving a room, as watchers in the same room see it.
// Presence is a retained message on a topic per member, so the broker keeps the latest state and
// hands it to whoever subscribes later. A leave comes about in different ways: through the MQTT
// will when the connection breaks, or from the client when it is closed or destroyed. The tests
// wait for each step to reach the watcher before causing the next, since they identify events by
// their index in seen.
class ClientPresenceTest : public RealtimeTest {};

TEST_F(ClientPresenceTest, EnterAndUpdateReachWatchersAndCompleteOnTheBroker) {
  auto watcher = NewClient("201");
  auto player = NewClient("202");
  std::vector<PresenceMessage> seen;
  watcher->GetChannel("room").PresenceSubscribe([&](const PresenceMessage& m) { seen.push_back(m); });
  ConnectNow(*watcher);
  ConnectNow(*player);

  std::vector<std::string> completions;
  auto& channel = player->GetChannel("room");
  channel.PresenceEnter("Entered",
                        [&](const realtime::Result& r) { completions.push_back(r.ok ? "enter" : r.error); });
  // Sent without waiting for the enter to complete; completions and deliveries must still keep the
  // order of the calls.
  channel.PresenceUpdate(
      "Updated", [&](const realtime::Result& r) { completions.push_back(r.ok ? "update" : r.error); });
  ASSERT_TRUE(Until([&] { return seen.size() == 2 && completions.size() == 2; }));
  EXPECT_EQ(completions, (std::vector<std::string>{"enter", "update"}));
  EXPECT_EQ(seen[0].client_id, "202");
  EXPECT_EQ(seen[0].channel, "room");
  EXPECT_EQ(seen[0].action, Action::Enter);
  EXPECT_EQ(seen[0].data, "Entered");
  EXPECT_EQ(seen[1].action, Action::Update);
  EXPECT_EQ(seen[1].data, "Updated");

  // A member who subscribes later sees who is there now.
  auto late = NewClient("203");
  std::vector<PresenceMessage> late_seen;
  late->GetChannel("room").PresenceSubscribe([&](const PresenceMessage& m) { late_seen.push_back(m); });
  ConnectNow(*late);
  // One message, not two: both were retained on 202's single presence topic, where "Updated"
  // replaced "Entered".
  ASSERT_TRUE(Until([&] { return late_seen.size() == 1; }));
  EXPECT_EQ(late_seen[0].client_id, "202");
  EXPECT_EQ(late_seen[0].data, "Updated");

  // Entering while not connected completes with the reason.
  auto offline = NewClient("204");
  realtime::Result result;
  bool done = false;
  offline->GetChannel("room").PresenceEnter("Entered", [&](const realtime::Result& r) {
    result = r;
    done = true;
  });
  ASSERT_TRUE(Until([&] { return done; }));
  EXPECT_FALSE(result.ok);
}

TEST_F(ClientPresenceTest, AClientWhoseConnectionDiesLeavesThroughItsWill) {
  auto watcher = NewClient("211");
  std::vector<PresenceMessage> seen;
  watcher->GetChannel("room").PresenceSubscribe([&](const PresenceMessage& m) { seen.push_back(m); });
  ConnectNow(*watcher);

  // The game server watches the same topics.
  realtime::ServerPublisher server(broker.server_user());
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> server_seen;
  // The "+" stands in the room's place, so one subscription covers the presence of every room. It
  // is made before Connect, and so before the player exists.
  server.Subscribe(realtime::topics::PresenceFilter("+"),
                   [&](const std::string& topic, const std::string& payload) {
                     // The publisher's handler fills server_seen while the test polls it, so both
                     // sides take the mutex.
                     std::lock_guard lock(mutex);
                     server_seen.emplace_back(topic, payload);
                   });
  std::string error;
  ASSERT_TRUE(server.Connect(&error)) << error;

  auto player = NewClient("212");
  // MQTT carries the will inside the CONNECT packet, so the room has to be known by then; created
  // later, it could not be named in the will of this connection.
  player->GetChannel("room");  // made before connecting: its presence is the will's
  ConnectNow(*player);
  player->GetChannel("room").PresenceEnter("Entered", nullptr);
  // The enter must have arrived before the socket is cut, otherwise there might be nothing to
  // leave and seen[1] would not be the Leave.
  ASSERT_TRUE(Until([&] { return seen.size() == 1; }));

  // The process "dies": its socket goes without an MQTT goodbye.
  ASSERT_GE(player->socket(), 0);
  ::shutdown(player->socket(), SHUT_RDWR);
  // The socket is already shut down in both directions, so the destructor can no longer get a
  // goodbye through it. The Leave that follows has to come from the broker.
  player.reset();
  ASSERT_TRUE(Until([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen[1].client_id, "212");
  EXPECT_EQ(seen[1].action, Action::Leave);
  EXPECT_TRUE(seen[1].decode_error.empty());

  ASSERT_TRUE(Until([&] {
    std::lock_guard lock(mutex);
    return server_seen.size() == 2;
  }));
  std::lock_guard lock(mutex);
  // The topic is spelled out instead of built with topics::Presence, so a change of the layout on
  // the wire fails here.
  EXPECT_EQ(server_seen[0].first, "rooms/room/presence/212");
  auto entered = realtime::presence::Decode(server_seen[0].second);
  ASSERT_TRUE(entered);
  EXPECT_EQ(entered->data, "Entered");
  // The will's payload has to decode like any other presence, since subscribers receive it as an
  // ordinary message.
  auto left = realtime::presence::Decode(server_seen[1].second);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->action, Action::Leave);
}

TEST_F(ClientPresenceTest, ACleanCloseLeavesPresenceToo) {
  auto watcher = NewClient("221");
  std::vector<PresenceMessage> seen;
  watcher->GetChannel("room").PresenceSubscribe([&](const PresenceMessage& m) { seen.push_back(m); });
  ConnectNow(*watcher);
  auto player = NewClient("222");
  ConnectNow(*player);
  // This room was not known at connect time, and a normal MQTT disconnect discards the will
  // anyway, so the Leave has to be published by the client while closing.
  player->GetChannel("room").PresenceEnter("Entered", nullptr);  // channel made after connecting
  ASSERT_TRUE(Until([&] { return seen.size() == 1; }));
  player->Close();
  ASSERT_TRUE(
      Until([&] { return seen.size() == 2 && player->state() == realtime::ConnectionState::Closed; }));
  EXPECT_EQ(seen[1].action, Action::Leave);
  EXPECT_EQ(seen[1].client_id, "222");

  // Dropping the client object without closing it leaves as well.
  auto other = NewClient("223");
  ConnectNow(*other);
  other->GetChannel("room").PresenceEnter("Entered", nullptr);
  // The same watcher goes on counting: 0 and 1 are the enter and leave of 222, 2 and 3 those of
  // 223.
  ASSERT_TRUE(Until([&] { return seen.size() == 3; }));
  other.reset();
  ASSERT_TRUE(Until([&] { return seen.size() == 4; }));
  EXPECT_EQ(seen[3].action, Action::Leave);
  EXPECT_EQ(seen[3].client_id, "223");
}

TEST_F(ClientPresenceTest, AMalformedPresenceIsReportedAndTheNextIsRead) {
  auto watcher = NewClient("231");
  std::vector<PresenceMessage> seen;
  watcher->GetChannel("room").PresenceSubscribe([&](const PresenceMessage& m) { seen.push_back(m); });
  ConnectNow(*watcher);
  // Another member writing junk on its own presence topic (the broker allows its own topic).
  auto other = broker.AddAccount("232");
  realtime::ClientOptions options = Options("232", false);
  options.password = other.password;
  auto junk_writer = NewClient(options);
  ConnectNow(*junk_writer);
  realtime::ServerPublisher raw(other);
  std::string error;
  ASSERT_TRUE(raw.Connect(&error)) << error;
  // ServerPublisher is only a blocking client here; the ACL is the account's.
  ASSERT_TRUE(raw.Publish(realtime::topics::Presence("room", "232"), "{oops", true, &error)) << error;
  // The raw Publish has already returned success, so the junk is ahead of this enter and must be
  // seen[0].
  junk_writer->GetChannel("room").PresenceEnter("Entered", nullptr);
  ASSERT_TRUE(Until([&] { return seen.size() == 2; }));
  // The malformed presence still reaches the handler, with decode_error set, so a watcher has to
  // test that field before using action or data.
  EXPECT_FALSE(seen[0].decode_error.empty());
  EXPECT_TRUE(seen[1].decode_error.empty());
  EXPECT_EQ(seen[1].data, "Entered");
}

}  // namespace
}  // namespace realtimetest
