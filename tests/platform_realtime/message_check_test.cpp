#include "platform/realtime/message_check.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageCheck, AcceptsJsonObjectsWithinTheLimit) {
  for (const char* ok : {"{}", " {\"status\":true,\"data\":{\"state\":\"talking\"}}", "{\"name\":\"علی\"}"})
    EXPECT_EQ(realtime::CheckRecordPayload(ok, 1000), "") << ok;
}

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

TEST(MessageCheck, DeepNestingIsCheckedWithoutRecursion) {
  std::string deep(200000, '[');
  EXPECT_NE(realtime::CheckRecordPayload("{\"a\":" + deep, 1 << 20), "");
}

}  // namespace
