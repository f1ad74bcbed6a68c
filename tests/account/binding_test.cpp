// Every reference each controller binds exists in its scene file, with the component it expects.
#include <gtest/gtest.h>

#include "account/login_credentials.h"
#include "account/step2.h"
#include "engine/binder.h"
#include "engine/scene_manager.h"
#include "home/homepage.h"
#include "tests/account/screen_harness.h"

namespace {

// Puts one missing reference on each line. The assertions stream this text, which gtest evaluates
// on failure only, so a broken scene file lists all its gaps in one run.
std::string Missing(const engine::Binder& b) {
  std::string all;
  for (auto& m : b.missing()) all += m + "\n";
  return all;
}

struct Binding : ::testing::Test {
  // The address only fills the services the controllers are built with; these tests start no
  // server and wait for no answer.
  screens_test::Harness h{screens_test::ServerAt("https://127.0.0.1:1/")};
};

}  // namespace

TEST_F(Binding, AuthenticationHasEverythingLoginCredentialsAndStep2Bind) {
  h.Load("Authentication");  // the file alone: no controllers registered
  // Asserted rather than expected: if the scene did not load, the checks further down would fail
  // for the wrong reason or follow null pointers.
  ASSERT_EQ(h.active_scene(), "Authentication");
  ASSERT_TRUE(h.engine_errors.empty()) << h.engine_errors.front();

  // Built by hand instead of by the scene, so the test calls nothing but Bind on it and sees the
  // file as it was laid out, before any start-up code has changed it.
  LoginCredentials login(h.services());
  engine::Binder b1(h.engine.scenes());
  login.Bind(b1);
  EXPECT_TRUE(b1.complete()) << Missing(b1);
  EXPECT_GE(login.clips.size(), 1u);

  // A second binder keeps the two lists of missing references apart, so a failure tells which
  // controller lacks something.
  Step2 step2(h.services());
  engine::Binder b2(h.engine.scenes());
  step2.Bind(b2);
  EXPECT_TRUE(b2.complete()) << Missing(b2);
  // One entry for each preset picture; the objects are named avatar1 to avatar8.
  EXPECT_EQ(step2.avatarsArray.size(), 8u);

  // What the start-up relies on besides the references.
  EXPECT_EQ(h.engine.scenes().FindAllWithTag("Music").size(), 1u);
  EXPECT_EQ(h.Obj("Music")->parent(), nullptr) << "kept across scenes, so a root object";
  EXPECT_FALSE(h.Shown("Canvas/step1")) << "shown only once the start-up decided";
  EXPECT_FALSE(h.Shown("Canvas/step2"));
  // Shown answers false for an absent object as well as for a hidden one, so these lines speak of
  // visibility and leave existence to the bindings.
  EXPECT_FALSE(h.Shown("Canvas/step1/token"));
  EXPECT_FALSE(h.Shown("Canvas/step1/change"));
  EXPECT_TRUE(h.Shown("Canvas/loader"));
}

TEST_F(Binding, HomepageHasEverythingHomepageBinds) {
  h.Load("Homepage");
  ASSERT_EQ(h.active_scene(), "Homepage");
  ASSERT_TRUE(h.engine_errors.empty()) << h.engine_errors.front();

  Homepage home(h.services());
  engine::Binder b(h.engine.scenes());
  home.Bind(b);
  EXPECT_TRUE(b.complete()) << Missing(b);

  // The animation states are asked for by name, which a complete binding does not cover: renaming
  // a state in the scene file would leave the reference intact.
  EXPECT_TRUE(home.menuObj->HasState("Menu Show"));
  EXPECT_TRUE(home.menuObj->HasState("Menu Hide"));
  EXPECT_TRUE(home.bottomPanelObj->HasState("Button Box Show"));
  EXPECT_FALSE(home.sampleContent->active_self()) << "the row template stays inactive";
  // Reads each panel's own flag instead of its visibility in the hierarchy, so a panel that is
  // hidden merely because its parent is inactive still fails here.
  for (auto* panel : {home.gamesList, home.backToGameBox, home.notification, home.passwordBox,
                      home.changeNameBox, home.createLobbyBox, home.createScenarioBox})
    EXPECT_FALSE(panel->active_self()) << panel->name();
  EXPECT_TRUE(h.engine.scenes().FindAllWithTag("Music").empty()) << "the music comes from the sign-in screen";

  // What the other parts of this screen read, laid out in the same file.
  for (const char* path : {"Canvas/lobbyBox",
                           "Canvas/lobbyBox/Panel/refreshLobbies",
                           "Canvas/lobbyBox/Panel/List/Viewport/Content/lobbiesSampleContent/Mask/Logo",
                           "Canvas/lobbyBox/Panel/List/Viewport/Content/lobbiesSampleContent/State",
                           "Canvas/lobbyBox/Panel/List/Viewport/Content/lobbiesSampleContent/Owner",
                           "Canvas/lobbyBox/Panel/List/Viewport/Content/lobbiesSampleContent/Game",
                           "Canvas/lobbyBox/Panel/List/Viewport/Content/lobbiesSampleContent/Button",
                           "Canvas/passwordBox/Panel/Name",
                           "Canvas/passwordBox/Panel/Result",
                           "Canvas/createLobbyBox/Panel/Scenario",
                           "Canvas/createLobbyBox/Panel/Name",
                           "Canvas/createLobbyBox/Panel/Password",
                           "Canvas/createLobbyBox/Panel/Result",
                           "Canvas/createScenarioBox/Panel/Name",
                           "Canvas/createScenarioBox/Panel/Password",
                           "Canvas/createScenarioBox/Panel/Result",
                           "Canvas/changeNameBox/Panel/changeNameResult",
                           "Canvas/promoBox",
                           "Canvas/promoBox/Panel/Name/Text Area/Text",
                           "Canvas/promoBox/Panel/Result",
                           "Canvas/logoutObj"})
    EXPECT_NE(h.Obj(path), nullptr) << path;
  // The loop above proves that the object exists; this lookup also proves that it carries a
  // dropdown component.
  EXPECT_NE(h.Find<engine::Dropdown>("Canvas/createLobbyBox/Panel/Scenario"), nullptr);
}
