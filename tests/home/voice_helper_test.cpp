// The voice set-up of the home screen against a real voice server.
#include "home/voice_helper.h"

#include <gtest/gtest.h>

#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/scheduler.h"
#include "platform/crash/reporter.h"
#include "platform/log/log.h"
#include "platform/voice/mumble_service.h"
#include "tests/support/mumble/mumble_server.h"
#include "tests/support/process.h"

namespace {

// Runs the set-up as a routine on a real engine against a real voice server, with the log lines
// and crash reports collected for checking. The order of the members matters: the engine is built
// on the clock and the service on the engine.
struct VoiceSetUp : ::testing::Test {
  testsupport::MumbleServer server;
  engine::RealClock clock;
  engine::Engine engine{clock};
  voice::MumbleService service{engine};
  platform::crash::Reporter reporter;
  std::vector<std::string> logs;

  void SetUp() override {
    platform::log::Default().SetSink(
        [this](platform::log::Level, const std::string& l) { logs.push_back(l); });
  }
  // The sink holds a pointer to this fixture, so it must be taken off the global logger before the
  // fixture is destroyed.
  void TearDown() override { platform::log::Default().SetSink(nullptr); }

  voice::Settings Settings(int port) { return server.ClientSettings(port); }
  // Sets the flag only after the awaited call has returned. The flag is a bare pointer, so the
  // caller's variable has to outlive the routine.
  static engine::Routine Run(engine::Task<> task, bool* done) {
    co_await task;
    *done = true;
  }
  uint64_t Start(voice::Settings settings, const std::string& name, bool* done) {
    Models::Response::Data profile;
    profile.name = name;
    auto task = VoiceHelper::CheckInit(service, settings, "bearer-voice-1", std::move(profile), &reporter);
    // The tests count on the routine running at once up to its first wait: a call with nothing to
    // wait for has set its flag by the time Start returns.
    return engine.routines().Start(Run(std::move(task), done), this);
  }
  bool Logged(const std::string& text) {
    for (auto& l : logs)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

}  // namespace

TEST_F(VoiceSetUp, InitialisesAndSignsInUnderTheProfileName) {
  bool done = false;
  Start(Settings(server.port()), "مریم", &done);
  EXPECT_EQ(service.init_state(), voice::InitState::kInitialising);
  ASSERT_TRUE(engine.RunUntil([&] { return done; }, 20));
  EXPECT_EQ(service.init_state(), voice::InitState::kInitialised);
  EXPECT_TRUE(service.signed_in());
  EXPECT_EQ(service.signed_in_name(), "مریم");
  EXPECT_EQ(reporter.report_count(), 0u);

  // Ready already: the second call neither waits nor signs in again.
  bool again = false;
  Start(Settings(server.port()), "دیگری", &again);
  EXPECT_TRUE(again);
  EXPECT_EQ(service.signed_in_name(), "مریم");
}

TEST_F(VoiceSetUp, ACallDuringInitialisationOnlyLogs) {
  bool first = false, second = false;
  Start(Settings(server.port()), "a", &first);
  // Started while the first call is still waiting. It ends at once and its name is dropped, so the
  // service signs in as "a".
  Start(Settings(server.port()), "b", &second);
  EXPECT_TRUE(second);
  EXPECT_TRUE(Logged("Initiating"));
  ASSERT_TRUE(engine.RunUntil([&] { return first; }, 20));
  EXPECT_EQ(service.signed_in_name(), "a");
}

TEST_F(VoiceSetUp, AnUnreachableServerIsReportedAndTheCallEnds) {
  bool done = false;
  // A free port has no voice server behind it, so the connection cannot succeed.
  Start(Settings(testsupport::FreeTcpPort()), "a", &done);
  ASSERT_TRUE(engine.RunUntil([&] { return done; }, 30));
  EXPECT_NE(service.init_state(), voice::InitState::kInitialised);
  EXPECT_EQ(reporter.report_count(), 1u);
  EXPECT_TRUE(Logged("Voice initialisation failed"));
  // The bearer token was handed to the failing call, and it must not turn up in any line logged on
  // the way.
  for (auto& l : logs) EXPECT_EQ(l.find("bearer-voice-1"), std::string::npos) << l;
}
