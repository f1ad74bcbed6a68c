/*
 * Checks that topic names and their parser agree, and that filters and level names keep to the
 * scheme. Builders make the topics and Parse takes them apart again into origin, room, client and
 * event.
 */
#include "platform/realtime/topics.h"

#include <gtest/gtest.h>

namespace {

namespace topics = realtime::topics;
using topics::Origin;

// Parts a topic does not have read back as empty: presence has no event, and a push to all has
// neither room nor client.
TEST(Topics, EveryTopicReadsBackAsWhatMadeIt) {
  struct Case {
    std::string topic;
    Origin origin;
    std::string room, client, event;
  } cases[] = {
      {topics::ServerToClient("R1", "42", "states"), Origin::Server, "R1", "42", "states"},
      {topics::FromClient("R1", "42", "activities"), Origin::Client, "R1", "42", "activities"},
      {topics::Presence("R1", "42"), Origin::Presence, "R1", "42", ""},
      {topics::PushForClient("42"), Origin::Push, "", "42", ""},
      {topics::PushAll(), Origin::Push, "", "", ""},
  };
  for (auto& c : cases) {
    auto parsed = topics::Parse(c.topic);
    ASSERT_TRUE(parsed) << c.topic;
    EXPECT_EQ(parsed->origin, c.origin) << c.topic;
    EXPECT_EQ(parsed->room, c.room) << c.topic;
    EXPECT_EQ(parsed->client, c.client) << c.topic;
    EXPECT_EQ(parsed->event, c.event) << c.topic;
  }
  // In MQTT '+' stands for one level and '#' for all that remain.
  EXPECT_EQ(topics::ServerToClientFilter("R1", "42"), "rooms/R1/to/42/#");
  EXPECT_EQ(topics::FromAnyClientFilter("R1", "activities"), "rooms/R1/from/+/activities");
  EXPECT_EQ(topics::PresenceFilter("R1"), "rooms/R1/presence/+");
}

// Missing, empty and surplus levels are all refused.
TEST(Topics, TopicsOutsideTheSchemeAreNotRead) {
  for (const char* bad : {"", "rooms", "rooms/R", "rooms/R/to/42", "rooms/R/to/42/a/b", "rooms/R/sideways/42/x",
                          "rooms//to/42/x", "rooms/R/presence/42/extra", "push", "push/", "push/a/b", "other/R/to/1/x"})
    EXPECT_FALSE(topics::Parse(bad)) << bad;
  // A separator or wildcard inside a name would change which topics it matches.
  for (const char* level : {"", "a/b", "+", "#"}) EXPECT_FALSE(topics::IsValidLevel(level)) << level;
  EXPECT_TRUE(topics::IsValidLevel("room-7"));
}

}  // namespace
