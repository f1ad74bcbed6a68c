/*
 * Checks when a scene change is reported and when it takes effect, on an engine driven by a
 * virtual clock so that no test really waits. ChangeScene reports at once, while the new scene
 * becomes active only in a later tick. The delayed form is a routine owned by a screen and ends
 * with it. A last test covers RunTime, which hides its own object.
 */
#include "foundation/scene/change_scene.h"

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/scene_file.h"
#include "engine/scene_manager.h"
#include "platform/crash/reporter.h"
#include "tests/support/process.h"

namespace {

struct Screen : engine::Behaviour {};

// Members are built in this order and destroyed in reverse: clock comes before the engine that
// takes it, and engine and reporter before change, which is given both.
struct Fixture {
  testsupport::TempDir dir{"mafia-scene"};
  engine::VirtualClock clock;
  engine::Engine engine{clock};
  platform::crash::Reporter reporter{platform::crash::Config{dir.path()}};
  ChangeScene change{engine.scenes(), reporter};
  Fixture() {
    engine.scenes().Register("A", [](engine::SceneManager& s) {
      s.Add(engine::Object::Create("ScreenA"))->Add<Screen>();
    });
    engine.scenes().Register("B", [](engine::SceneManager& s) { s.Add(engine::Object::Create("ScreenB")); });
    engine.scenes().SetSceneFolder(dir.path());
    engine.scenes().Load("A");
    // Load only asks for the scene; this tick makes A active, so that ScreenA can be found.
    engine.Tick();
  }
  // Look the screen up afresh after a scene change, as the old pointer belongs to the scene that
  // ended.
  Screen* screen() { return engine.scenes().Find("ScreenA")->Get<Screen>(); }
};

TEST(ChangeScene, StaticReportsThenLoadsAtFrameEnd) {
  Fixture f;
  f.change.ChangeStatic("B");
  EXPECT_NE(f.reporter.last_report().find("Static Scene"), std::string::npos);
  EXPECT_NE(f.reporter.last_report().find("\"B\""), std::string::npos) << f.reporter.last_report();
  EXPECT_EQ(f.engine.scenes().active_scene(), "A");
  f.engine.Tick();
  EXPECT_EQ(f.engine.scenes().active_scene(), "B");
}

TEST(ChangeScene, DelayedChangeReportsAtOnceAndLoadsAfterTheWait) {
  Fixture f;
  f.screen()->StartRoutine(f.change.Change("B", 5));
  EXPECT_EQ(f.reporter.report_count(), 1u);
  // 4.9 is just short of the 5 second wait; the next step brings the total to 5.1.
  f.engine.Advance(4.9);
  EXPECT_EQ(f.engine.scenes().active_scene(), "A");
  f.engine.Advance(0.2);
  EXPECT_EQ(f.engine.scenes().active_scene(), "B");
}

TEST(ChangeScene, DelayedChangeEndsWithTheScreenThatRanIt) {
  Fixture f;
  f.screen()->StartRoutine(f.change.Change("B", 5));
  f.engine.scenes().Load("A");  // the screen is replaced before the wait is over
  f.engine.Tick();
  f.engine.Advance(6);
  EXPECT_EQ(f.engine.scenes().active_scene(), "A");
}

TEST(RunTime, CloseOnEndHidesItsObject) {
  // The type has to be registered before the scene text that names "RunTime" is parsed.
  RunTime::RegisterSceneType();
  auto content = engine::ParseSceneFile(R"({"objects":[{"name":"Toast","components":[{"type":"RunTime"}]}]})");
  auto& toast = *content.objects[0];
  toast.Get<RunTime>()->CloseOnEnd();
  EXPECT_FALSE(toast.active_self());
}

}  // namespace
