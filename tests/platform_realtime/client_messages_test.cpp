// Named messages through a real broker: own echo, who sent what, bad payloads, handler removal.
#include <gtest/gtest.h>

#include "foundation/records/records.h"
#include "platform/realtime/server_publisher.h"
#include "platform/realtime/topics.h"
#include "tests/platform_realtime/realtime_test_support.h"

namespace realtimetest {
namespace {

using realtime::Message;
using realtime::Sender;

// Sends named messages between library clients and from the server's user, and checks what the
// handlers are given. The usual order is to subscribe on a channel, connect, publish, then wait
// with Until for the expected count. Where a surplus message would be the failure, the count is
// read again after Settle. Handlers write into locals of the test, and messages are told apart by
// their position in those vectors, so the order of publishing matters.
class ClientMessagesTest : public RealtimeTest {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server.Connect(&error)) << error;
  }
  realtime::ServerPublisher server{broker.server_user()};
};

TEST_F(ClientMessagesTest, ActivitiesComeBackToTheirSenderAndNameIt) {
  auto alice = NewClient("101");
  auto bob = NewClient("102");
  std::vector<Message> alice_got, bob_got;
  alice->GetChannel("room7").Subscribe("activities", [&](const Message& m) { alice_got.push_back(m); });
  bob->GetChannel("room7").Subscribe("activities", [&](const Message& m) { bob_got.push_back(m); });
  ConnectNow(*alice);
  ConnectNow(*bob);

  std::vector<realtime::Result> results;
  const std::string like = R"({"status":true,"data":{"response":"Like"}})";
  alice->GetChannel("room7").Publish("activities", like,
                                     [&](const realtime::Result& r) { results.push_back(r); });
  // The publish result and the two deliveries are separate events, so the wait covers them
  // together and assumes no order among them.
  ASSERT_TRUE(Until([&] { return alice_got.size() == 1 && bob_got.size() == 1 && results.size() == 1; }));
  EXPECT_TRUE(results[0].ok) << results[0].error;
  for (auto* got : {&alice_got, &bob_got}) {
    const Message& m = got->front();
    EXPECT_EQ(m.channel, "room7");
    EXPECT_EQ(m.name, "activities");
    EXPECT_EQ(m.data, like);
    EXPECT_EQ(m.sender, Sender::Client);
    // The payload says nothing about its sender, so the id has to come from the delivery itself
    // and not from what the sender wrote.
    EXPECT_EQ(m.client_id, "101");
    EXPECT_TRUE(m.ok()) << m.decode_error;
  }

  // The server's copy for one recipient reaches that recipient only, marked as the server's.
  const std::string announcement = R"({"status":true,"data":{"state":"Killed"}})";
  ASSERT_TRUE(server.Publish(realtime::topics::ServerToClient("room7", "102", "activities"), announcement));
  // Each side now expects exactly two messages: 101 has the Like and then n, 102 has the Like and
  // then the announcement. A server copy that reached the wrong client would make a third.
  ASSERT_TRUE(server.Publish(realtime::topics::ServerToClient("room7", "101", "activities"), "{\"n\":1}"));
  ASSERT_TRUE(Until([&] { return alice_got.size() == 2 && bob_got.size() == 2; }));
  Settle();
  ASSERT_EQ(bob_got.size(), 2u);
  EXPECT_EQ(bob_got[1].sender, Sender::Server);
  EXPECT_EQ(bob_got[1].client_id, "");
  EXPECT_EQ(bob_got[1].data, announcement);
  ASSERT_EQ(alice_got.size(), 2u);
  EXPECT_EQ(alice_got[1].data, "{\"n\":1}");
}

TEST_F(ClientMessagesTest, EachEventReachesItsOwnHandlersOncePerMessage) {
  auto alice = NewClient("111");
  auto& channel = alice->GetChannel("r1");
  int states = 0, speakers = 0, speakers_second = 0, other_room = 0;
  // The message is read once: both handlers of "speakers" hold the very same record.
  std::vector<std::shared_ptr<const Models::Response::General>> speaker_records;
  channel.Subscribe("states", [&](const Message&) { ++states; });
  channel.Subscribe("speakers", [&](const Message& m) {
    ++speakers;
    speaker_records.push_back(m.record);
  });
  channel.Subscribe("speakers", [&](const Message& m) {
    ++speakers_second;
    speaker_records.push_back(m.record);
  });
  alice->GetChannel("r2").Subscribe("states", [&](const Message&) { ++other_room; });
  ConnectNow(*alice);
  // Two "states" and one "speakers" should give states == 2 and 1 for each of the two speakers
  // handlers. The message for r2 then has to raise other_room alone, which shows that equal event
  // names in different rooms stay apart.
  for (const char* event : {"states", "speakers", "states"})
    ASSERT_TRUE(server.Publish(realtime::topics::ServerToClient("r1", "111", event),
                               R"({"status":true,"data":{"response":"All"}})"));
  ASSERT_TRUE(server.Publish(realtime::topics::ServerToClient("r2", "111", "states"), "{}"));
  ASSERT_TRUE(Until([&] { return states == 2 && speakers == 1 && speakers_second == 1 && other_room == 1; }));
  Settle();
  EXPECT_EQ(states, 2);
  EXPECT_EQ(speakers, 1);
  EXPECT_EQ(speakers_second, 1);
  EXPECT_EQ(other_room, 1);
  ASSERT_EQ(speaker_records.size(), 2u);
  // Both pointers are checked with ASSERT because the next line dereferences them; a record that
  // was not read ends the test here instead of crashing it.
  ASSERT_TRUE(speaker_records[0] && speaker_records[0]->data);
  EXPECT_EQ(speaker_records[0]->data->response, "All");
  // Comparing shared_ptrs compares addresses, so two separately decoded records with equal
  // contents would fail here.
  EXPECT_EQ(speaker_records[0], speaker_records[1]);
}

TEST_F(ClientMessagesTest, BadPayloadsReachTheHandlerAsDecodeFailuresAndTheNextMessageIsFine) {
  auto options = Options("121");
  // The limit is 65536 bytes. The padded object below has 102408 (6 + 102400 + 2) and the run of
  // brackets 300000, so both exceed it, while the other payloads stay far below and fail for their
  // content.
  options.max_payload_bytes = 64 * 1024;
  auto alice = NewClient(options);
  std::vector<Message> got;
  alice->GetChannel("r").Subscribe("states", [&](const Message& m) { got.push_back(m); });
  ConnectNow(*alice);

  struct Case {
    std::string payload;
    // The expected text also fixes the order of the checks: 300000 opening brackets are no JSON
    // object either, yet the error must be "too large", so size is judged before parsing. "[{}]"
    // is valid JSON and fails only because its top level is an array.
    std::string error_part;
  } cases[] = {
      {"not json", "not a JSON object"},
      {"{\"status\":tru", "not a JSON object"},
      {"[{}]", "not a JSON object"},
      {"", "not a JSON object"},
      {std::string("{\"a\":\"\xfe\xff\"}"), "not UTF-8"},
      {std::string("{\"a\":\"") + std::string(100 * 1024, 'x') + "\"}", "too large"},
      {std::string(300000, '['), "too large"},
  };
  const std::string good = R"({"status":true,"data":{"state":"talking"}})";
  for (auto& c : cases) {
    // Clearing per case keeps the indexes meaningful: got[0] is this case's bad payload and got[1]
    // the good message sent right after it.
    got.clear();
    std::string topic = realtime::topics::ServerToClient("r", "121", "states");
    ASSERT_TRUE(server.Publish(topic, c.payload));
    ASSERT_TRUE(server.Publish(topic, good));
    ASSERT_TRUE(Until([&] { return got.size() == 2; })) << c.error_part;
    EXPECT_NE(got[0].decode_error.find(c.error_part), std::string::npos) << got[0].decode_error;
    EXPECT_FALSE(got[0].ok());
    EXPECT_FALSE(got[0].record);
    // An oversized payload is dropped, not handed on in part, so a handler has to look at
    // decode_error before it reads anything into empty data.
    if (c.error_part == "too large") {
      EXPECT_EQ(got[0].data, "");
    }
    EXPECT_TRUE(got[1].ok()) << got[1].decode_error;
    EXPECT_EQ(got[1].data, good);
    ASSERT_TRUE(got[1].record && got[1].record->data);
    EXPECT_EQ(got[1].record->data->state, "talking");
  }
  // After seven bad payloads the client is still connected: a payload that cannot be decoded is
  // the message's failure, not the connection's.
  EXPECT_EQ(alice->state(), realtime::ConnectionState::Connected);
}

TEST_F(ClientMessagesTest, GarbageFromAnotherClientIsADecodeFailureNamingThatClient) {
  auto alice = NewClient("131");
  auto mallory = NewClient("132");
  std::vector<Message> got;
  alice->GetChannel("r").Subscribe("activities", [&](const Message& m) { got.push_back(m); });
  ConnectNow(*alice);
  ConnectNow(*mallory);
  // The length is given because the first byte is NUL; without it the std::string would end there
  // and be empty, which is another case.
  mallory->GetChannel("r").Publish("activities", std::string("\x00\x01{", 3));
  mallory->GetChannel("r").Publish("activities", "{}");
  ASSERT_TRUE(Until([&] { return got.size() == 2; }));
  EXPECT_FALSE(got[0].ok());
  // The sender is known even though its payload could not be read, so a handler can still tell
  // whom the garbage came from.
  EXPECT_EQ(got[0].client_id, "132");
  EXPECT_TRUE(got[1].ok());
}

TEST_F(ClientMessagesTest, UnsubscribeRemovesEveryHandlerEvenFromInsideAHandler) {
  auto alice = NewClient("141");
  auto& channel = alice->GetChannel("r");
  int first = 0, second = 0, presence = 0;
  channel.Subscribe("states", [&](const Message&) {
    ++first;
    // Runs while the channel is handing out this very message. The other "states" handler has not
    // had its turn yet and must no longer get one, which is why second stays 0 even for the first
    // message.
    channel.Unsubscribe();
  });
  channel.Subscribe("states", [&](const Message&) { ++second; });
  channel.PresenceSubscribe([&](const realtime::PresenceMessage&) { ++presence; });
  ConnectNow(*alice);
  std::string topic = realtime::topics::ServerToClient("r", "141", "states");
  ASSERT_TRUE(server.Publish(topic, "{}"));
  ASSERT_TRUE(Until([&] { return first == 1; }));
  ASSERT_TRUE(server.Publish(topic, "{}"));
  // Proof that the second would have arrived: a new handler subscribed now gets later ones (sent
  // until one arrives, since the broker takes the new subscription on another connection's time).
  int later = 0;
  channel.Subscribe("states", [&](const Message&) { ++later; });
  for (int i = 0; i < 200 && later == 0; ++i) {
    ASSERT_TRUE(server.Publish(topic, "{}"));
    Until([&] { return later >= 1; }, 0.05);
  }
  // At least one, not exactly one: the loop may have sent several messages before the first
  // arrived, and those can still come in.
  ASSERT_GE(later, 1);
  Settle();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(presence, 0);
}

TEST_F(ClientMessagesTest, AHandlerMayDestroyItsClient) {
  auto alice = NewClient("171");
  int calls = 0;
  alice->GetChannel("r").Subscribe("states", [&](const Message&) {
    ++calls;
    alice.reset();  // the room leaving on a message
  });
  // Registered after the handler that destroys the client, so for the first message it would be
  // next in line. calls == 1 therefore rules out both this handler and the second message.
  alice->GetChannel("r").Subscribe("states", [&](const Message&) { ++calls; });
  ConnectNow(*alice);
  std::string topic = realtime::topics::ServerToClient("r", "171", "states");
  ASSERT_TRUE(server.Publish(topic, "{}"));
  ASSERT_TRUE(server.Publish(topic, "{}"));
  ASSERT_TRUE(Until([&] { return alice == nullptr; }));
  Settle();
  EXPECT_EQ(calls, 1);
}

TEST_F(ClientMessagesTest, PublishingReportsWhatDidNotGo) {
  auto alice = NewClient("151");
  std::vector<realtime::Result> results;
  auto record = [&](const realtime::Result& r) { results.push_back(r); };
  alice->GetChannel("r").Publish("activities", "{}", record);  // not connected yet
  alice->GetChannel("r").Publish("a/b", "{}", record);
  alice->GetChannel("r").Publish("#", "{}", record);
  // Refused publishes report through their callback as well, so a caller that counts completions
  // gets one for each call, in call order here.
  ASSERT_TRUE(Until([&] { return results.size() == 3; }));
  for (auto& r : results) EXPECT_FALSE(r.ok);
  EXPECT_NE(results[0].error.find("not connected"), std::string::npos) << results[0].error;
  // A bad name in GetChannel or Subscribe throws at once, unlike a failed Publish, which answers
  // through its callback.
  EXPECT_THROW(alice->GetChannel("bad/name"), realtime::Error);
  EXPECT_THROW(alice->GetChannel(""), realtime::Error);
  EXPECT_THROW(alice->GetChannel("r").Subscribe("x/#", [](const Message&) {}), realtime::Error);
}

TEST_F(ClientMessagesTest, UnusableOptionsAreRefusedAtCreation) {
  // Each case starts from fresh options and spoils one field, so the exception can be put down to
  // that field. NewClient itself throws; no connection is tried.
  auto bad_key = Options("161", false);
  bad_key.key = "no-key-form";
  EXPECT_THROW(NewClient(bad_key), realtime::Error);
  // "1/2" and "+" would act as a level separator and a wildcard inside an MQTT topic. "abc" and
  // "all" show that harmless characters are not enough either.
  for (const char* id : {"", "1/2", "+", "abc", "all"}) {
    auto bad_id = Options("161", false);
    bad_id.client_id = id;
    EXPECT_THROW(NewClient(bad_id), realtime::Error) << id;
  }
  auto monitoring = Options("161", false);
  monitoring.automatic_network_state_monitoring = true;
  EXPECT_THROW(NewClient(monitoring), realtime::Error);
}

}  // namespace
}  // namespace realtimetest
