// The fast reader (simdjson) and the streaming reader (nlohmann's events) behind ParseGeneral must
// read every text alike: the same record, or the same refusal. Where the fast reader cannot take a
// text the streaming one reads it, so the answer never depends on which reader took it.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

#include "foundation/records/json_mapping.h"
#include "foundation/records/readers.h"

namespace Models::Response {
namespace {

// Tells what ReadFast must return, not whether the text is good. kLeaves covers refused texts and
// also readable ones, such as brackets nested 1100 deep.
enum class Fast { kTakes, kLeaves };

// The name also becomes part of the test's name, so two cases must still differ after their spaces
// and signs have been turned into underscores.
struct Case {
  std::string name;
  // A std::string and not a char pointer, because one case has a NUL byte in the middle.
  std::string body;
  Fast fast;
};

// GoogleTest finds this by argument lookup and uses it in its messages, so a failure shows the
// case's name instead of raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Wraps members as the data object of an answer with status true. Inside this namespace the plain
// name Data means this function, not the record type.
std::string Data(const std::string& members) { return R"({"status":true,"data":{)" + members + "}}"; }

// The outcome as text: the record written back, or the refusal's own words.
std::string Outcome(const std::function<General()>& read) {
  // The two prefixes keep a record and a refusal from ever comparing equal. Only JsonError is
  // turned into text; another exception escapes and fails the test.
  try {
    return "read " + ToJson(read());
  } catch (const JsonError& e) {
    return std::string("refused: ") + e.what();
  }
}

class Readers : public testing::TestWithParam<Case> {};

TEST_P(Readers, ReadAlike) {
  const Case& c = GetParam();
  // The streaming reader's outcome is the yardstick. ParseGeneral is held to it for each case,
  // including the words of a refusal; the fast reader only for the texts it takes.
  std::string streamed = Outcome([&] { return detail::ReadStreamed(c.body); });
  EXPECT_EQ(Outcome([&] { return ParseGeneral(c.body); }), streamed);
  General fast;
  bool taken = detail::ReadFast(c.body, fast);
  // Checked in both directions, so a text that quietly moves from one reader to the other is
  // noticed even when the answers still agree.
  EXPECT_EQ(taken, c.fast == Fast::kTakes);
  if (taken) {
    // Text and record are both compared. Float equality treats -0.0 and 0.0 as the same, so a lost
    // sign can show only in the written text.
    EXPECT_EQ("read " + ToJson(fast), streamed);
    EXPECT_EQ(fast, detail::ReadStreamed(c.body));
  }
}

// Nested(2) gives "unknown":[[]] followed by actionTime, which shows that reading resumes at the
// right level after the brackets. The two enclosing objects add two levels to depth.
std::string Nested(int depth) {
  return Data(R"("unknown":)" + std::string(depth, '[') + std::string(depth, ']') + R"(,"actionTime":30)");
}

// Each case gives a text and whether the fast reader takes it. Two lengths are counted by hand.
// The NUL case is 15 bytes of object, the NUL and 7 bytes of "garbage", so 23; without the length
// the string would end at the NUL. The "cut short" case keeps 30 bytes: 23 up to the opening of
// data, then the 7 of "state" in its quotes, so the text ends before the colon.
const Case kCases[] = {
    {"empty object", "{}", Fast::kTakes},
    {"only status", R"({"status":true})", Fast::kTakes},
    {"nulls everywhere",
     Data(R"("speakerID":null,"gems":null,"name":null,"actionTime":null,"registered":null,"players":null,)"
          R"("role":null,"win_percent":null,"created_at":null,"on_judgement":null)"),
     Fast::kTakes},
    {"persian text and escapes",
     Data(R"("state":"talking","name":"علی رضایی","current_round":"معارفه",)"
          R"("response":"\u0633\u0644\u0627\u0645 \"quoted\" \\ \/ \b\f\n\r\t","token":"a\u0000b")"),
     Fast::kTakes},
    {"emoji as a surrogate pair", Data(R"("name":"\ud83d\ude00 😀")"), Fast::kTakes},
    {"numbers as text stay text and miss numbers",
     Data(R"("speakerID":"3","actionTime":"45","current_round":"2","checksum":"17")"), Fast::kTakes},
    {"wrong types are missing",
     Data(R"("id":"5","coins":true,"name":5,"state":false,"players":{"name":"x"},"role":[1],)"
          R"("registered":1,"currentState":"day","ocean_friends":"1,2")"),
     Fast::kTakes},
    {"number forms",
     Data(R"("id":5.0,"coins":-0,"gems":1e2,"score":-7,"plays":2147483647,"wins":2147483648,)"
          R"("loses":-2147483649,"birthdate":1.5,"actionTime":-0.0,"win_percent":12.75)"),
     Fast::kTakes},
    {"negative zero in a float", Data(R"("win_percent":-0.0)"), Fast::kTakes},
    {"integer zero with a sign in a float", Data(R"("win_percent":-0)"), Fast::kTakes},
    {"the largest unsigned integers", Data(R"("id":18446744073709551615,"win_percent":9223372036854775808)"),
     Fast::kTakes},
    {"floats past float range", Data(R"("win_percent":1e300,"id":1e300)"), Fast::kTakes},
    {"tiny floats round to zero", Data(R"("win_percent":1e-400,"gems":-1e-400)"), Fast::kTakes},
    {"integers past 64 bits", Data(R"("id":123456789012345678901234,"win_percent":-99999999999999999999)"),
     Fast::kLeaves},
    {"dates", Data(R"("created_at":"2024-03-01T10:20:30.000000Z","last_lottery":"not a date","updated_at":5)"),
     Fast::kTakes},
    {"lists and maps",
     Data(R"("ocean_friends":[1,"2",3.0,null,{},[4],5.5,2147483648],"gun_holders":[],)"
          R"("on_judgement":{"1":"a","x":"b","2":null,"3":4,"-4":"c","07":"d"})"),
     Fast::kTakes},
    {"arrays of records keep their seats",
     Data(R"("players":[{"name":"a","order":0},5,null,"x",[],{"name":"b","roles":{"name":"Nostra",)"
          R"("abilities":[{"id":1,"max_use":null},{}]}}])"),
     Fast::kTakes},
    {"repeated keys: the last wins",
     Data(R"("state":"a","state":"b","players":[{"name":"x"}],"players":[],"role":{"name":"x"},"role":{})"),
     Fast::kTakes},
    {"unknown keys and escaped keys", Data(R"("unknown":{"a":[1,{"b":2}]},"st\u0061te":"talking")"),
     Fast::kTakes},
    {"whitespace around", " \t\r\n{\"status\" : true }\n ", Fast::kTakes},
    {"nested 1000 levels in an unknown key", Nested(1000), Fast::kTakes},
    {"nested 1100 levels in an unknown key", Nested(1100), Fast::kLeaves},
    {"byte order mark", "\xEF\xBB\xBF{\"status\":true}", Fast::kLeaves},
    {"anything after a NUL byte", std::string("{\"status\":true}\0garbage", 23), Fast::kLeaves},
    {"top level array", "[{\"status\":true}]", Fast::kLeaves},
    {"top level string", "\"status\"", Fast::kLeaves},
    {"top level null", "null", Fast::kLeaves},
    {"empty body", "", Fast::kLeaves},
    {"html error page", "<html>502 Bad Gateway</html>", Fast::kLeaves},
    {"cut short", Data(R"("state":"talk)").substr(0, 30), Fast::kLeaves},
    {"trailing text", R"({"status":true} x)", Fast::kLeaves},
    {"two objects", R"({"status":true}{"status":false})", Fast::kLeaves},
    {"trailing comma", Data(R"("state":"a",)"), Fast::kLeaves},
    {"leading zero", Data(R"("id":01)"), Fast::kLeaves},
    {"float past double range", Data(R"("win_percent":1e400)"), Fast::kLeaves},
    {"lone surrogates", Data(R"("name":"\udc00")"), Fast::kLeaves},
    {"unescaped control character", Data("\"name\":\"a\x01b\""), Fast::kLeaves},
    {"invalid UTF-8", Data("\"name\":\"\xff\""), Fast::kLeaves},
    {"overlong UTF-8", Data("\"name\":\"\xc0\xaf\""), Fast::kLeaves},
    {"single quotes", "{'status':true}", Fast::kLeaves},
};

// GoogleTest allows only letters, digits and underscores in a parameter's name, so "empty object"
// becomes empty_object.
INSTANTIATE_TEST_SUITE_P(Texts, Readers, testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  // isalnum is undefined for negative values, which a plain char can hold, hence the cast.
  for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
});

TEST(Readers, OneReaderServesManyBodiesOfEverySize) {
  // The fast reader keeps its buffers between calls: a short body after a long one must not see the
  // long one's tail.
  std::string long_body = Data(R"("name":")" + std::string(5000, 'x') + R"(","actionTime":45)");
  // The same record is passed to each call on purpose: ReadFast has to replace what an earlier
  // call left in it as well as its own buffers.
  General g;
  ASSERT_TRUE(detail::ReadFast(long_body, g));
  EXPECT_EQ(g.data->name->size(), 5000u);
  ASSERT_TRUE(detail::ReadFast(R"({"status":true})", g));
  General only_status;
  only_status.status = true;
  // Equal only if data from the long body is gone from g.
  EXPECT_EQ(g, only_status);
  // 3 << 20 is 3145728 bytes, so buffers sized for the earlier bodies have to grow.
  std::string huge = Data(R"("name":")" + std::string(3 << 20, 'y') + R"(")");
  ASSERT_TRUE(detail::ReadFast(huge, g));
  EXPECT_EQ(g.data->name->size(), 3u << 20);
  // A refusal right after a success: the broken literal must give false, whatever the buffers
  // still hold from the huge body.
  EXPECT_FALSE(detail::ReadFast(R"({"status":tru})", g));
}

}  // namespace
}  // namespace Models::Response
