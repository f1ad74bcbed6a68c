// Outside input of the wrong JSON type is treated as a missing key, never as a crash.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "foundation/records/json_mapping.h"

namespace Models::Response {
namespace {

// check gets the parsed record and makes its own expectations, as some cases leave data empty and
// others look at single members.
struct Case {
  const char* data;  // the text of the "data" member
  std::function<void(const General&)> check;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.data; }

class WrongType : public testing::TestWithParam<Case> {};

TEST_P(WrongType, LeavesTheDefault) {
  // status is correct in each body, so the test also shows that a bad data member does not spoil
  // its neighbour.
  std::string body = std::string(R"({"status":true,"data":)") + GetParam().data + "}";
  General g;
  // Stops on an exception, because check would otherwise judge a record that was never filled.
  ASSERT_NO_THROW(g = ParseGeneral(body)) << body;
  EXPECT_TRUE(g.status);
  GetParam().check(g);
}

// The first three cases replace data itself, so there is no data at all. Where data is an object
// with wrong members, it exists and only those members fall back to their defaults.
const Case kCases[] = {
    {R"("text")", [](const General& g) { EXPECT_FALSE(g.data); }},
    {"[1,2]", [](const General& g) { EXPECT_FALSE(g.data); }},
    {"17", [](const General& g) { EXPECT_FALSE(g.data); }},
    {R"({"id":"5","coins":true,"actionTime":[30],"suspectID":{"a":1}})",
     [](const General& g) { EXPECT_EQ(*g.data, Data{}); }},
    {R"({"name":5,"state":false,"checksum":{},"channel":[]})",
     [](const General& g) { EXPECT_EQ(*g.data, Data{}); }},
    {R"({"speakerID":"3","gems":true,"score":1.5,"birthdate":{}})",
     [](const General& g) { EXPECT_EQ(*g.data, Data{}); }},
    {R"({"registered":1,"shot_on_commander":"true"})", [](const General& g) { EXPECT_EQ(*g.data, Data{}); }},
    {R"({"players":{"name":"x"},"role":[{"name":"x"}],"currentState":"day","games":"none"})",
     [](const General& g) { EXPECT_EQ(*g.data, Data{}); }},
    {R"({"gun_holders":{"1":2},"on_judgement":["a","b"],"email_verified_at":12345})",
     [](const General& g) { EXPECT_EQ(*g.data, Data{}); }},
    // Out of the int32 range, or not whole: missing. Whole floats are numbers like any other.
    {R"({"id":4294967296,"coins":-2147483649,"actionTime":1e300,"onVoteID":18446744073709551615})",
     [](const General& g) { EXPECT_EQ(*g.data, Data{}); }},
    {R"({"id":2147483647,"coins":-2147483648,"actionTime":30.0,"speakerID":-0.0})",
     [](const General& g) {
       // The two ends of int32 are still accepted; in the case above, -2147483649 is one step
       // outside and reads as missing.
       EXPECT_EQ(g.data->id, std::numeric_limits<int32_t>::max());
       EXPECT_EQ(g.data->coins, std::numeric_limits<int32_t>::min());
       EXPECT_EQ(g.data->actionTime, 30);
       // speakerID is optional, so this holds only if -0.0 was taken as a value, not treated as
       // missing.
       EXPECT_EQ(g.data->speakerID, 0);
     }},
    {R"({"win_percent":57,"ocean_id":3})",
     [](const General& g) {
       EXPECT_EQ(g.data->win_percent, 57.0f);
       EXPECT_EQ(g.data->ocean_id, 3);
     }},
    {R"({"win_percent":1e60})", [](const General& g) { EXPECT_FALSE(g.data->win_percent); }},
    // Stray elements of a list of numbers are dropped; those of a list of records keep their seat.
    {R"({"ocean_friends":[1,"2",null,3.0,4.5,[5],{"a":6},true,7]})",
     [](const General& g) {
       // 3.0 is whole and is kept as 3, while 4.5 is dropped. Text, null, true and nested values
       // go too, so nine elements shrink to three.
       EXPECT_EQ(*g.data->ocean_friends, (std::vector<int32_t>{1, 3, 7}));
     }},
    {R"({"states":[1,null,{"side":"dark","state":"alive"},[{"side":"white"}],"x",{"side":4}]})",
     [](const General& g) {
       const auto& seats = *g.data->states;
       // Six elements stay six, so the index still names the seat. The ASSERT leaves only this
       // lambda, which is enough to guard the indexing below.
       ASSERT_EQ(seats.size(), 6u);
       EXPECT_EQ(seats[0], Players{});
       EXPECT_EQ(seats[1], Players{});
       EXPECT_EQ(seats[2].side, "dark");
       EXPECT_EQ(seats[3], Players{});
       EXPECT_EQ(seats[4], Players{});
       // The element is an object, so the seat is read, and only its numeric side is missing.
       EXPECT_FALSE(seats[5].side);
     }},
    {R"({"role":{"abilities":[{"created_at":"yesterday","updated_at":5,"max_use":"2"}]}})",
     [](const General& g) { EXPECT_EQ((*g.data->role->abilities)[0], Ability{}); }},
    {R"({"activity":{"player":"3","visibility":1,"target":5}})",
     [](const General& g) { EXPECT_EQ(*g.data->activity, Activity{}); }},
};

INSTANTIATE_TEST_SUITE_P(Data, WrongType, testing::ValuesIn(kCases));

TEST(WrongTypeEnvelope, StatusAndRecordsOfTheWrongTypeAreMissing) {
  // The text "true" is not taken for a boolean: status stays false.
  General g = ParseGeneral(R"({"status":"true","error":"boom","provider":[],"data":null})");
  EXPECT_EQ(g, General{});
}

TEST(WrongTypeEnvelope, DeepNestingInAnUnknownKeyIsSteppedOver) {
  // A reader that called itself once for each bracket could run out of stack at 100000 levels.
  // status comes after the brackets, so it is read only if the whole value was skipped correctly.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  General g = ParseGeneral(R"({"junk":)" + deep + R"(,"status":true})");
  EXPECT_TRUE(g.status);
}

}  // namespace
}  // namespace Models::Response
