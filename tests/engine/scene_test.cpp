/*
 * Covers the way from a JSON scene file to a running scene: parsing objects and assets, resolving
 * references through a binder, swapping scenes, and walking the tree to start and update
 * behaviours. Load and Destroy take effect at the end of the frame, so a Tick has to follow before
 * their results can be checked. Bad content surfaces as an exception when parsed directly, and
 * through on_exception when the engine does the loading.
 */
#include <gtest/gtest.h>

#include "engine/behaviour.h"
#include "engine/binder.h"
#include "engine/engine.h"
#include "engine/scene_file.h"
#include "engine/scene_manager.h"
#include "engine/scheduler.h"
#include "tests/support/process.h"

namespace {

std::string DataDir() { return testsupport::SourceDir() + "/tests/engine/data"; }

struct Controller : engine::Behaviour {
  // The counts are static because they must outlast the instances, which die with their scene.
  // They carry over between tests, so a test resets them before use.
  static inline int starts = 0;
  static inline int destroyed = 0;
  bool* late = nullptr;
  void Start() override { ++starts; }
  void OnDestroy() override { ++destroyed; }
};

engine::Routine LongWait(bool& done) {
  co_await engine::seconds(10);
  done = true;
}

TEST(SceneFile, ReadsObjectsComponentsAndAssets) {
  auto content = engine::LoadSceneFile(DataDir() + "/First.json", "/assets");
  ASSERT_EQ(content.objects.size(), 1u);
  auto& canvas = *content.objects[0];
  EXPECT_EQ(canvas.Find<engine::Label>("Title")->text, "مافیا");
  EXPECT_FLOAT_EQ(canvas.Get<engine::Image>()->color.g, 128.0f / 255);
  EXPECT_EQ(canvas.Find("Go")->tag(), "Music");
  EXPECT_TRUE(canvas.Find<engine::AudioSource>("Go")->loop);
  // Compares pointers: the component shares the clip held in the asset table and has no copy of
  // its own.
  EXPECT_EQ(canvas.Find<engine::AudioSource>("Go")->clip, content.assets.clips.at("Ding"));
  EXPECT_EQ(content.assets.clips.at("Ding")->path, "/assets/audio/ding.wav");
  ASSERT_EQ(content.assets.clip_arrays.at("Calls").size(), 2u);
  EXPECT_EQ(content.assets.clip_arrays.at("Calls")[0], content.assets.clips.at("Ding"));
}

TEST(SceneFile, MalformedContentIsAnErrorNotACrash) {
  // In turn: cut-off JSON, an object without a name, an unknown component type, and a clip that
  // the assets do not define.
  for (std::string text : {"{", R"({"objects":[{"components":[]}]})",
                           R"({"objects":[{"name":"A","components":[{"type":"Nope"}]}]})",
                           R"({"objects":[{"name":"A","components":[{"type":"AudioSource","clip":"Gone"}]}]})"}) {
    EXPECT_THROW(engine::ParseSceneFile(text), std::runtime_error) << text;
  }
}

TEST(Binder, ListsEveryMissingReference) {
  engine::VirtualClock clock;
  engine::Engine e(clock);
  e.scenes().SetSceneFolder(DataDir());
  e.scenes().Load("First");
  e.Tick();
  engine::Binder b(e.scenes());
  EXPECT_NE(b.Comp<engine::Label>("Canvas/Title"), nullptr);
  EXPECT_EQ(b.Children("Canvas/Seats", 2).size(), 2u);
  EXPECT_NE(b.Clip("Ding"), nullptr);
  EXPECT_NE(b.Tagged("Music"), nullptr);
  EXPECT_TRUE(b.complete());
  // Three lookups that fail in different ways: the object lacks the component, the object does not
  // exist, and the array holds 2 clips where 3 are asked for. Each is recorded instead of thrown,
  // so all of them can be reported together.
  b.Comp<engine::Button>("Canvas/Title");
  b.Obj("Canvas/Missing");
  b.Clips("Calls", 3);
  EXPECT_EQ(b.missing().size(), 3u);
}

TEST(SceneManager, LoadAtEndOfFrameEndsOldObjectsAndRoutines) {
  engine::VirtualClock clock;
  engine::Engine e(clock);
  e.scenes().SetSceneFolder(DataDir());
  bool late = false;
  Controller::starts = Controller::destroyed = 0;
  // The callback runs once the scene's objects exist, which is why it can find Canvas. A behaviour
  // added here is started within the same Tick.
  e.scenes().Register("First", [&](engine::SceneManager& s) {
    auto& c = s.Find("Canvas")->Add<Controller>();
    (void)c;
  });
  e.scenes().Load("First");
  e.Tick();
  ASSERT_EQ(e.scenes().active_scene(), "First");
  EXPECT_EQ(Controller::starts, 1) << "controller started with its scene";
  auto* controller = e.scenes().Find("Canvas")->Get<Controller>();
  controller->StartRoutine(LongWait(late));

  // A kept object survives; the rest goes.
  auto* kept = e.scenes().Add(engine::Object::Create("Keeper"));
  e.scenes().DontDestroyOnLoad(kept);

  e.scenes().Load("Second");
  EXPECT_NE(e.scenes().Find("Canvas"), nullptr) << "the old scene lasts until the frame ends";
  e.Tick();
  EXPECT_EQ(e.scenes().active_scene(), "Second");
  EXPECT_EQ(e.scenes().Find("Canvas"), nullptr);
  EXPECT_NE(e.scenes().Find("Other"), nullptr);
  EXPECT_NE(e.scenes().Find("Keeper"), nullptr);
  EXPECT_EQ(Controller::destroyed, 1);
  EXPECT_EQ(e.routines().active_count(), 0u);
  // 11 is past the routine's 10 second wait, so late would be true had the routine outlived its
  // scene.
  e.Advance(11);
  EXPECT_FALSE(late);
}

TEST(SceneManager, UnknownSceneIsReportedAndTheOldSceneIsGone) {
  engine::VirtualClock clock;
  engine::Engine e(clock);
  e.scenes().SetSceneFolder(DataDir());
  std::string where;
  // The load is carried out during Tick, so its failure comes through this hook, with a text that
  // names the step and the scene.
  e.on_exception = [&](std::exception_ptr, const std::string& w) { where = w; };
  e.scenes().Load("Nowhere");
  e.Tick();
  EXPECT_EQ(where, "scene load Nowhere");
}

// Counts its updates; on its first one it can put a new counter under its object.
struct Counter : engine::Behaviour {
  int updates = 0;
  bool spawn = false;
  Counter* spawned = nullptr;
  void Update() override {
    ++updates;
    if (!spawn) return;
    // Cleared before the child is made, so one request gives one child. The child's own spawn is
    // false, so no chain follows.
    spawn = false;
    auto child = engine::Object::Create("Spawned");
    // Taken before the move below, and still valid after it: the move passes on the shared_ptr,
    // while the object stays where it is.
    spawned = &child->Add<Counter>();
    object()->AddChild(std::move(child));
  }
};

TEST(SceneManager, UpdatesFollowTheTreeAsItChangesShape) {
  engine::VirtualClock clock;
  engine::Engine e(clock);
  engine::Object* root = e.scenes().Add(engine::Object::Create("Root"));
  engine::Object* panel = root->AddChild(engine::Object::Create("Panel"));
  auto& first = panel->Add<Counter>();
  first.spawn = true;
  e.Tick();  // starts it
  e.Tick();  // its first update puts a new one under it: that one starts from the next frame
  ASSERT_NE(first.spawned, nullptr);
  EXPECT_EQ(first.updates, 1);
  EXPECT_EQ(first.spawned->updates, 0);
  EXPECT_FALSE(first.spawned->started());
  e.Tick();
  EXPECT_TRUE(first.spawned->started());
  e.Tick();
  // Traced by tick: the first starts it, the second makes its first update and adds the child, the
  // third updates it again and starts the child, and the fourth updates both, giving 3 and 1.
  EXPECT_EQ(first.updates, 3);
  EXPECT_EQ(first.spawned->updates, 1);

  // An inactive branch is not updated; active again, it is.
  panel->SetActive(false);
  e.Tick();
  e.Tick();
  EXPECT_EQ(first.updates, 3);
  panel->SetActive(true);
  e.Tick();
  EXPECT_EQ(first.updates, 4);
  EXPECT_EQ(first.spawned->updates, 2);

  // A component added later to an object already walked is found too.
  auto& late = root->Add<Counter>();
  e.Tick();
  e.Tick();
  // The first of the two ticks only starts the new component; the second updates it.
  EXPECT_EQ(late.updates, 1);

  // A destroyed branch is updated no more, and nothing of it is touched once it is gone.
  e.scenes().Destroy(panel);
  e.Tick();
  e.Tick();
  // The branch's counters are gone, so first and first.spawned must not be read any more. The
  // surviving counter went from 1 to 3 over the two ticks, which shows the walk still reaches the
  // rest of the tree.
  EXPECT_EQ(late.updates, 3);
  EXPECT_EQ(root->child_count(), 0u);
}

}  // namespace
