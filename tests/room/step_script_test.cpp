// The step-script fixture itself: its recorded games read, are steps of the game, are tailored per
// recipient as the runner must tailor them, and reach a client of the real broker in the runner's order.
#include <gtest/gtest.h>

#include "engine/clock.h"
#include "engine/engine.h"
#include "foundation/wire/room_wire.h"
#include "platform/realtime/mqtt_client.h"
#include "tests/support/broker/broker.h"
#include "tests/support/step_script/step_script.h"

namespace {

using testsupport::Json;
using testsupport::StepScript;

// Each recorded step is rendered for two recipients, 41 on the white side and 40 on the dark side,
// and the sides they may see are compared. Seat 0 is dark, seat 1 white, seat 5 dark and seat 11
// independent. A hidden side is sent as null, so the entry keeps its place among the twelve.
TEST(StepScript, RecordedGamesAreStepsOfTheGameTailoredPerRecipient) {
  for (const char* name : {"day_12", "night_12", "game_end_12"}) {
    SCOPED_TRACE(name);
    StepScript script = StepScript::Load(name);
    ASSERT_EQ(script.seats.size(), 12u);
    ASSERT_FALSE(script.steps.empty());
    for (const auto& step : script.steps) {
      SCOPED_TRACE(step.state);
      EXPECT_TRUE(wire::StepNamed(step.state));
      Json white = step.StatesFor("41");
      Json dark = step.StatesFor("40");
      ASSERT_TRUE(white.contains("currentState"));
      ASSERT_EQ(white.at("states").size(), 12u);
      EXPECT_EQ(white["states"][1]["side"], "white") << "the own side";
      EXPECT_EQ(dark["states"][5]["side"], "dark") << "a dark player sees the team";
      // A state name containing "_won" marks a win step, the one kind of step where hidden sides
      // are shown to everybody.
      if (step.state.find("_won") == std::string::npos) {
        EXPECT_TRUE(white["states"][0]["side"].is_null()) << "a citizen does not see the mafia";
        EXPECT_TRUE(dark["states"][11]["side"].is_null()) << "the mafia does not see the independent";
      } else {
        EXPECT_EQ(white["states"][0]["side"], "dark") << "the win step reveals every side";
      }
    }
  }
}

// Each script has one fault of its own, and the error must contain the matching text, so a refusal
// for some other reason does not pass. The fourth has two seats but one side.
TEST(StepScript, FaultyScriptsAreRefusedWithTheStepNamed) {
  struct Case {
    const char* text;
    const char* says;
  } cases[] = {
      {R"({"room":"r","seats":["1"],"steps":[{"state":"dancing","states":{}}]})", "dancing"},
      {R"({"room":"r","seats":["1"],"steps":[{"state":"talking","states":[]}]})", "not an object"},
      {R"({"room":"r","seats":["1"],"steps":[{"state":"talking","states":{"state":"x"}}]})", "again"},
      {R"({"room":"r","seats":["1","2"],"sides":["dark"],"steps":[]})", "one side per seat"},
      {R"({"room":"r","seats":["1"],"steps":[{"speakers":{}}]})", "no \"state\""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      StepScript::Parse(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      // Only std::runtime_error is caught. Another exception type would leave the loop and fail
      // the test.
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  // The first faulty script's state name is accepted here because the step carries "unknown":
  // true.
  EXPECT_NO_THROW(StepScript::Parse(R"({"room":"r","seats":["1"],"steps":[{"state":"dancing","unknown":true}]})"));
}

TEST(StepScript, AStepReachesItsRecipientInTheRunnersOrderAsTheServer) {
  testsupport::Broker broker;
  auto login = broker.AddAccount("41", "pw");
  engine::VirtualClock clock;
  engine::Engine engine{clock};
  realtime::ClientOptions options;
  options.client_id = options.username = "41";
  options.password = "pw";
  options.host = broker.host();
  options.port = broker.port();
  realtime::MqttClient client(engine, options);
  std::vector<std::string> got;
  bool from_server = true;
  auto& channel = client.GetChannel("room-a");
  // Subscribed before connecting, with one handler for the four events, so that got holds them in
  // order of arrival.
  for (const char* event : {"speakers", "listeners", "states", "activities"})
    channel.Subscribe(event, [&](const realtime::Message& m) {
      // Records "event:state". A payload without a state gives an empty text after the colon,
      // which is why "speakers:" is expected below.
      got.push_back(m.name + ":" + Json::parse(m.data)["data"].value("state", m.data.substr(0, 0)));
      // Stays true only while every message so far came from the server, probes included.
      from_server = from_server && m.sender == realtime::Sender::Server;
    });
  client.Connect();
  ASSERT_TRUE(engine.RunUntil([&] { return client.state() == realtime::ConnectionState::Connected; }, 10));

  testsupport::StepPublisher publisher(broker.server_user(), "room-a");
  ASSERT_TRUE(publisher.Connect());
  auto step = testsupport::MakeStep("talking");
  step.speakers = testsupport::OnlyConnection("41");
  step.listeners = Json{{"response", "All"}};
  step.activities = Json::array({Json{{"state", "Checksum"}}});
  // Subscriptions settle on the broker: the first probe that comes back proves the rest will.
  bool live = false;
  // A probe published before the subscription is in place is lost, so it is sent again, up to 50
  // times, until one arrives.
  for (int i = 0; i < 50 && !live; ++i) {
    ASSERT_TRUE(publisher.SendData("41", "listeners", Json{{"state", "probe"}}));
    live = engine.RunUntil([&] { return !got.empty(); }, 0.2);
  }
  ASSERT_TRUE(live);
  // The condition is never true, so this runs for the full 0.2 and lets late probes in before the
  // list is cleared. A leftover probe would otherwise count as one of the four messages.
  engine.RunUntil([] { return false; }, 0.2);
  got.clear();
  ASSERT_TRUE(publisher.Send(step, "41"));
  ASSERT_TRUE(engine.RunUntil([&] { return got.size() == 4; }, 10));
  // The activities were given as an array of one, and its element arrives as a message of its own.
  EXPECT_EQ(got, (std::vector<std::string>{"speakers:", "listeners:", "states:talking", "activities:Checksum"}));
  EXPECT_TRUE(from_server);
}

}  // namespace
