// The rows of the home screen's ranked game list, as the scene lays them out: right to left, the icon on the
// right, the name beside it, the button on the left; the name's box ends before the icon begins.
#include <gtest/gtest.h>

#include "engine/clock.h"
#include "engine/components.h"
#include "engine/engine.h"
#include "engine/scene_manager.h"
#include "tests/room/scene_rects.h"
#include "tests/support/process.h"

namespace {

using testsupport::Box;
using testsupport::BoxIn;

struct HomeScene : ::testing::Test {
  engine::VirtualClock clock;
  engine::Engine e{clock};
  void SetUp() override {
    e.scenes().SetSceneFolder(testsupport::SourceDir() + "/scenes");
    e.scenes().Load("Homepage");
    e.Tick();
    ASSERT_EQ(e.scenes().active_scene(), "Homepage");
  }
};

TEST_F(HomeScene, ARankedRowsNameLiesBetweenItsButtonAndItsIcon) {
  for (const char* path : {"Canvas/gamesList/Panel/List/Viewport/Content/sampleContent"}) {
    SCOPED_TRACE(path);
    engine::Object* row = e.scenes().Find(path);
    ASSERT_NE(row, nullptr);
    engine::Object* icon = row->Find("Mask");
    engine::Object* name = row->Find("Name");
    engine::Object* button = row->Find("Button");
    ASSERT_TRUE(icon && name && button);
    const Box r = BoxIn(*row, *row), i = BoxIn(*icon, *row), n = BoxIn(*name, *row), b = BoxIn(*button, *row);
    // A name is set right to left from its box's right edge: that edge must stop short of the icon.
    constexpr float kGap = 16;
    EXPECT_LE(n.right + kGap, i.left) << "name " << n << " icon " << i;
    EXPECT_GE(n.left, b.right + kGap) << "name " << n << " button " << b;
    EXPECT_TRUE(r.Contains(n)) << "name " << n << " row " << r;
    EXPECT_FALSE(n.Overlaps(i));
    // Long enough for the longest seeded name ("بازی سریع سه نفره") at the row's font size.
    EXPECT_GE(n.width(), 420.0f);
    auto* label = name->Get<engine::Label>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->align, engine::TextAlign::Leading) << "a Persian name starts at the right";
  }
}

}  // namespace
