// Links that open the application: the launch link, later links, which screens they may open, and the
// one handler that lives across scenes.
#include "home/deep_links.h"

#include <gtest/gtest.h>

#include "foundation/format/store_keys.h"
#include "home/scenes.h"
#include "platform/deep_link/deep_link.h"
#include "tests/account/screen_harness.h"

namespace keys = foundation::keys;

namespace {

// Each test starts on the Education screen with a stored name, because a link opens a screen only
// while a name is stored; the second test deletes the name to show the other case.
struct DeepLinks : ::testing::Test {
  screens_test::Harness h{screens_test::ServerAt("http://127.0.0.1:1/")};
  // Outlives the handler, as the composition root's does.
  platform::deep_link::StaticDeepLinkSource launched{"mafia://open?Roles"};
  platform::deep_link::StaticDeepLinkSource source;
  void SetUp() override {
    h.RegisterScenes();
    home::RegisterSideScenes(h.engine.scenes(), h.services());
    h.store.SetString(keys::kName, "پویا");
    h.Load("Education");
    h.engine.Tick();
  }
  void TearDown() override {
    // The handler is kept across scenes, so it is destroyed by hand here, while the link sources
    // still exist: members go in reverse order, the sources before the harness. The loop runs over
    // a copy of the list, which destroying objects cannot disturb.
    for (auto& kept : std::vector<std::shared_ptr<engine::Object>>(h.engine.scenes().kept()))
      h.engine.scenes().Destroy(kept.get());
    h.engine.Tick();
  }
};

}  // namespace

TEST_F(DeepLinks, ALaunchLinkOpensItsScreenAndLaterLinksOnlyKnownScreens) {
  home::AttachDeepLinks(h.engine.scenes(), h.services(), &launched);
  h.engine.Tick();
  h.engine.Tick();
  ASSERT_NE(ProcessDeepLinkMngr::Instance, nullptr);
  EXPECT_EQ(ProcessDeepLinkMngr::Instance->deeplinkURL, "mafia://open?Roles");
  EXPECT_EQ(h.active_scene(), "Roles");
  EXPECT_EQ(h.crash.report_count(), 0u) << "no scene report for a link";

  struct Case {
    const char* url;
    const char* scene;  // where the player is afterwards
  };
  // The cases share one handler and run in order, so the expected scene of a link that opens
  // nothing is the one already showing. The first five leave Roles in place; Scores opens only
  // when it is the whole query, not with "&from=push" behind it.
  for (Case c : {Case{"mafia://open", "Roles"}, Case{"mafia://open?Scores&from=push", "Roles"},
                 Case{"mafia://open?scene1", "Roles"}, Case{"mafia://open?Authentication", "Roles"},
                 Case{"mafia://open?LoadingRoom", "Roles"}, Case{"mafia://open?Scores", "Scores"},
                 Case{"mafia://open?Homepage", "Homepage"}}) {
    SCOPED_TRACE(c.url);
    launched.Deliver(c.url);
    h.engine.Tick();
    EXPECT_EQ(ProcessDeepLinkMngr::Instance->deeplinkURL, c.url) << "kept across the scene change";
    EXPECT_EQ(h.active_scene(), c.scene);
  }
}

TEST_F(DeepLinks, WithoutALinkItSaysNoneAndASecondHandlerGoesAway) {
  home::AttachDeepLinks(h.engine.scenes(), h.services(), &source);
  h.engine.Tick();
  ASSERT_NE(ProcessDeepLinkMngr::Instance, nullptr);
  EXPECT_EQ(ProcessDeepLinkMngr::Instance->deeplinkURL, "[none]");
  ProcessDeepLinkMngr* first = ProcessDeepLinkMngr::Instance;
  // A second attach must leave the first handler in charge: the same Instance pointer, and one
  // kept object instead of two.
  home::AttachDeepLinks(h.engine.scenes(), h.services(), &source);
  h.engine.Tick();
  h.engine.Tick();
  EXPECT_EQ(ProcessDeepLinkMngr::Instance, first);
  EXPECT_EQ(h.engine.scenes().kept().size(), 1u);

  // Nobody signed in: the link is kept and nothing opens.
  h.store.DeleteKey(keys::kName);
  source.Deliver("mafia://open?Profile");
  h.engine.Tick();
  EXPECT_EQ(h.active_scene(), "Education");
  EXPECT_EQ(first->deeplinkURL, "mafia://open?Profile");
}
