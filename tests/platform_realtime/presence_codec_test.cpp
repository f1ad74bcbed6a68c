/*
 * Checks the text form of presence records: Enter and Update survive encoding and decoding with
 * their data, and Leave is the empty payload.
 */
#include "platform/realtime/presence_codec.h"

#include <gtest/gtest.h>

namespace {

using realtime::presence::Action;

TEST(PresenceCodec, RoundTripsEnterAndUpdateAndLeaveIsTheEmptyPayload) {
  for (auto record : {realtime::presence::Record{Action::Enter, "Entered"},
                      realtime::presence::Record{Action::Update, "Updated"},
                      realtime::presence::Record{Action::Enter, "وارد شد"}}) {
    auto back = realtime::presence::Decode(realtime::presence::Encode(record));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->action, record.action);
    EXPECT_EQ(back->data, record.data);
  }
  // Leave carries nothing, so its data is dropped and cannot be read back.
  EXPECT_EQ(realtime::presence::Encode({Action::Leave, "ignored"}), "");
  auto left = realtime::presence::Decode("");
  ASSERT_TRUE(left);
  EXPECT_EQ(left->action, Action::Leave);
}

// A leave written out as JSON is refused too; the empty payload is its only form.
TEST(PresenceCodec, RefusesWhatIsNotAPresenceRecord) {
  for (const char* bad : {"Entered", "{", "[]", "{\"action\":\"jump\"}", "{\"action\":3}", "{\"data\":\"x\"}",
                          "{\"action\":\"leave\"}"})
    EXPECT_FALSE(realtime::presence::Decode(bad)) << bad;
}

}  // namespace
