// The composition root on its own (headless services, no window): every screen registered with its
// controller, and the end of a run: the room's quit handler, then every
// scene unloaded while the services still exist.
#include <gtest/gtest.h>

#include "app/install_screens.h"
#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/scene_manager.h"
#include "foundation/format/store_keys.h"
#include "platform/prefs/prefs.h"
#include "room/room_controller.h"
#include "tests/support/process.h"

namespace {

namespace keys = foundation::keys;

TEST(Composition, RegistersTheScreensAndEndsTheRoomBeforeTheServices) {
  testsupport::TempDir dir;
  engine::VirtualClock clock;
  engine::Engine engine(clock);
  engine.scenes().SetSceneFolder(testsupport::SourceDir() + "/scenes");
  app::ClientOptions view;
  view.headless = true;
  services::ServiceOptions services;
  services.data_dir = dir.path() + "/data";
  services.server = "http://127.0.0.1:1/";  // nothing listens: every request fails at once
  auto installed = app::InstallGameScreens(engine, view, services);
  ASSERT_NE(installed, nullptr);
  EXPECT_FALSE(installed->ends_run()) << "no script was asked for";
  for (const char* scene : {"Authentication", "Homepage", "LoadingRoom", "Profile", "Roles", "Histories", "Scores",
                            "Lottery", "Education", "Scenario"})
    EXPECT_TRUE(engine.scenes().IsRegistered(scene)) << scene;

  // Each side screen opens with its own controller (the help screen hides its loader at once).
  engine.scenes().Load("Education");
  engine.Tick();
  ASSERT_EQ(engine.scenes().active_scene(), "Education");
  EXPECT_FALSE(engine.scenes().Find("Canvas/loader")->active_self());

  engine.scenes().Load("LoadingRoom");
  engine.Tick();
  ASSERT_EQ(engine.scenes().active_scene(), "LoadingRoom");
  ASSERT_NE(room::LoadingRoom::instance, nullptr);
  installed->Quitting();
  EXPECT_EQ(room::LoadingRoom::instance, nullptr) << "the room ended with its scene";
  EXPECT_EQ(engine.scenes().active_scene(), "Shutdown");
  EXPECT_TRUE(engine.scenes().kept().empty()) << "objects kept across scenes end too";
  installed.reset();

  // The quit handler cleared the visit from the store, and the store was written out.
  platform::prefs::Prefs store(platform::prefs::Prefs::PathIn(services.data_dir));
  EXPECT_FALSE(store.HasKey(keys::kStep));
  room::LoadingRoom::ResetClassState();
}

}  // namespace
