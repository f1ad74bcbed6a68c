/*
 * Drives a recording push service through an engine on a virtual clock, where answers and events
 * wait until the test calls Tick. The tests queue work on the service, tick, then look at which
 * callbacks ran.
 */
#include <gtest/gtest.h>

#include "engine/clock.h"
#include "engine/engine.h"
#include "platform/push/recording_push.h"

namespace pu = platform::push;

namespace {
struct PushFixture : ::testing::Test {
  engine::VirtualClock clock;
  engine::Engine engine{clock};
};
}  // namespace

TEST_F(PushFixture, DependencyAnswerComesInALaterFrameAndSetsTheDefaultApp) {
  for (auto status : {pu::DependencyStatus::Available, pu::DependencyStatus::UnavailableMissing}) {
    pu::RecordingPushService push(engine, status);
    std::optional<pu::DependencyStatus> got;
    push.CheckAndFixDependenciesAsync([&](pu::DependencyStatus s) { got = s; });
    EXPECT_FALSE(got);
    engine.Tick();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, status);
    EXPECT_EQ(push.DefaultInstance() != nullptr, status == pu::DependencyStatus::Available);
  }
  EXPECT_STREQ(pu::DependencyStatusName(pu::DependencyStatus::UnavailableMissing), "UnavailableMissing");
}

TEST_F(PushFixture, HandlerRemovedDuringAnEventIsNotCalled) {
  pu::RecordingPushService push(engine);
  int second_calls = 0;
  pu::HandlerId second = 0;
  // The id is captured by reference because the second handler is added only afterwards; by the
  // time the event runs, the variable holds the real id.
  push.AddMessageReceived(
      [&](pu::PushService& s, const pu::MessageReceivedEventArgs&) { s.RemoveMessageReceived(second); });
  second =
      push.AddMessageReceived([&](pu::PushService&, const pu::MessageReceivedEventArgs&) { ++second_calls; });
  push.DeliverMessage({});
  engine.Tick();
  EXPECT_EQ(second_calls, 0);
  EXPECT_EQ(push.message_handler_count(), 1u);
}

TEST_F(PushFixture, CallbacksOfADestroyedServiceNeverRun) {
  bool called = false;
  {
    // The service goes out of scope with a dependency answer and a token still pending, while the
    // engine and the captured flag live on for the Tick below.
    pu::RecordingPushService push(engine);
    push.CheckAndFixDependenciesAsync([&](pu::DependencyStatus) { called = true; });
    push.AddTokenReceived([&](pu::PushService&, const pu::TokenReceivedEventArgs&) { called = true; });
    push.DeliverToken("t");
  }
  engine.Tick();
  EXPECT_FALSE(called);
}
