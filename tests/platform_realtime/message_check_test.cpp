/*
 * Checks the gate for arriving record payloads: what is accepted must be a UTF-8 JSON object
 * within a byte limit. The check answers with an error text, empty when the payload is good, and
 * the reader returns the same text together with the parsed record. The tests hold the two against
 * each other and against ParseGeneral, so that a faster reader cannot drift from the check. The
 * last step is RecordOf, which gives handlers the record of a message whether it was read on
 * arrival or made by hand.
 */
#include "platform/realtime/message_check.h"

#include <gtest/gtest.h>

#include "foundation/records/json_mapping.h"

namespace {

// An empty error text means accepted. Leading white space, nesting and letters outside ASCII are
// all allowed.
TEST(MessageCheck, AcceptsJsonObjectsWithinTheLimit) {
  for (const char* ok : {"{}", " {\"status\":true,\"data\":{\"state\":\"talking\"}}", "{\"name\":\"علی\"}"})
    EXPECT_EQ(realtime::CheckRecordPayload(ok, 1000), "") << ok;
}

// Only a part of each error text is compared, so the wording around it may change. In the last
// case the payload has 18 bytes against a limit of 10.
TEST(MessageCheck, NamesWhatIsWrong) {
  struct Case {
    std::string payload;
    size_t limit;
    std::string expected_part;
  } cases[] = {
      {"", 100, "not a JSON object"},
      {"null", 100, "not a JSON object"},
      {"[1,2]", 100, "not a JSON object"},
      {"\"text\"", 100, "not a JSON object"},
      {"{\"a\":", 100, "not a JSON object"},
      {"{\"a\":1}}", 100, "not a JSON object"},
      {std::string("{\"a\":\"\xff\"}"), 100, "not UTF-8"},
      {std::string("{\"a\":\"\xc0\xaf\"}"), 100, "not UTF-8"},      // overlong '/'
      {std::string("{\"a\":\"\xed\xa0\x80\"}"), 100, "not UTF-8"},  // a surrogate
      {std::string("{\"a\":\"\xe2\x82\"}"), 100, "not UTF-8"},      // cut short
      {"{\"a\":\"0123456789\"}", 10, "too large"},
  };
  for (auto& c : cases) {
    std::string error = realtime::CheckRecordPayload(c.payload, c.limit);
    EXPECT_NE(error.find(c.expected_part), std::string::npos) << c.payload << " -> " << error;
  }
}

// One pass reads and checks: it refuses what the check refuses, for the same reason, and reads what
// ParseGeneral reads. The texts include those the fast reader leaves to the streaming one.
TEST(MessageCheck, ReadingRefusesWhatTheCheckRefuses) {
  // 1100 arrays opened and closed again, so the text is balanced and only its depth is unusual.
  std::string deep = "{\"a\":" + std::string(1100, '[') + std::string(1100, ']') + "}";
  // The two strings with explicit lengths keep their bytes past the NUL: the object takes 15, so
  // 20 adds the NUL and "tail", and 17 adds the NUL and one bad byte. Without a length they would
  // end at the NUL.
  const std::string payloads[] = {
      "",
      "null",
      "[1,2]",
      "\"text\"",
      "{\"a\":",
      "{\"a\":1}}",
      "{\"a\":\"\xff\"}",
      "{\"a\":\"\xc0\xaf\"}",
      "{\"a\":\"\xed\xa0\x80\"}",
      "{\"a\":\"\xe2\x82\"}",
      "{\"data\":{\"name\":\"0123456789\"}}",
      "{}",
      " {\"status\":true,\"data\":{\"state\":\"talking\",\"name\":\"علی\"}}",
      "\xEF\xBB\xBF{\"status\":true}",                      // a byte order mark: not an object's first byte
      std::string("{\"status\":true}\0tail", 20),           // nlohmann stops at the NUL
      std::string("{\"status\":true}\0\xff", 17),           // ... and would not see this byte
      "{\"data\":{\"id\":123456789012345678901234}}",    // past 64 bits
      "{\"data\":{\"win_percent\":1e400}}",
      "{\"data\":{\"name\":\"\\udc00\"}}",
      deep,
      "{\"a\":" + std::string(200000, '['),
  };
  for (const std::string& payload : payloads) {
    // Names the payload in a failure, cut to 60 bytes because some are very long.
    SCOPED_TRACE(testing::PrintToString(payload.substr(0, 60)));
    std::string checked = realtime::CheckRecordPayload(payload, 30000);
    realtime::RecordPayload read = realtime::ReadRecordPayload(payload, 30000);
    EXPECT_EQ(read.error, checked);
    // A record is present exactly when there is no error, so callers may test either one.
    EXPECT_EQ(read.record == nullptr, !checked.empty());
    if (read.record) {
      EXPECT_EQ(*read.record, Models::Response::ParseGeneral(payload));
    }
  }
  // The same 30 byte text is under the limit in the loop above; only the limit of 10 makes it too
  // large.
  EXPECT_NE(realtime::ReadRecordPayload("{\"data\":{\"name\":\"0123456789\"}}", 10).error.find("too large"),
            std::string::npos);
}

TEST(MessageCheck, HandMadeMessagesAreReadFromTheirData) {
  realtime::Message message;
  message.name = "states";
  message.data = R"({"status":true,"data":{"state":"talking"}})";
  auto record = realtime::RecordOf(message);
  ASSERT_TRUE(record && record->data);
  EXPECT_EQ(record->data->state, "talking");
  message.record = std::make_shared<const Models::Response::General>();
  // Comparing pointers proves that the stored record is handed out; parsing the data again would
  // make a new one.
  EXPECT_EQ(realtime::RecordOf(message), message.record);  // the one read on arrival, not read again
  // The record is still set here, so the throw shows that a decode error wins over it.
  message.decode_error = "payload is not a JSON object";
  EXPECT_THROW(realtime::RecordOf(message), std::runtime_error);
}

TEST(MessageCheck, DeepNestingIsCheckedWithoutRecursion) {
  // With its opening part the payload is 200005 bytes, below the limit of 1048576, so it is
  // refused for its form and not its size. A check that called itself per level could run out of
  // stack here.
  std::string deep(200000, '[');
  EXPECT_NE(realtime::CheckRecordPayload("{\"a\":" + deep, 1 << 20), "");
}

}  // namespace
