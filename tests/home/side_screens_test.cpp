// The side screens on the real local stack: each screen's main path, the server's refusal and a
// transport failure.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/format/store_keys.h"
#include "home/scenes.h"
#include "mafia/build_settings.h"
#include "tests/account/screen_harness.h"
#include "tests/support/server/game_server.h"

namespace keys = foundation::keys;

namespace {

struct SideScreens : ::testing::Test {
  testsupport::GameServer server;
  screens_test::Harness h{screens_test::ServerAt(server.base())};
  testsupport::Account me;

  void SetUp() override {
    h.RegisterScenes();
    home::RegisterSideScenes(h.engine.scenes(), h.services());
    me = server.SignIn("پویا");
    h.store.SetInt(keys::kId, static_cast<int32_t>(me.id));
    h.store.SetString(keys::kToken, me.token);
    h.store.SetString(keys::kName, me.name);
  }
  nlohmann::json Get(const std::string& path) {
    return nlohmann::json::parse(server.Get(path, me.token).body);
  }
  void Open(const std::string& scene) {
    h.Load(scene);
    h.engine.Tick();
    ASSERT_EQ(h.active_scene(), scene);
  }
  bool Settled() { return h.http.in_flight() == 0 && !h.Shown("Canvas/loader"); }
  // Active rows under `content`, in order.
  std::vector<engine::Object*> Rows(const std::string& content) {
    std::vector<engine::Object*> rows;
    for (auto& c : h.Obj(content)->children())
      if (c->active_self() && !c->pending_destroy()) rows.push_back(c.get());
    return rows;
  }
  std::string Text(engine::Object* o, const std::string& path) { return o->Find<engine::Label>(path)->text; }
  std::string Text(const std::string& path) { return h.Find<engine::Label>(path)->text; }
  bool Back() {
    if (!h.Find<engine::Button>("Canvas/TopBar/back")->Click()) return false;
    h.engine.Tick();
    return h.active_scene() == "Homepage";
  }
};

}  // namespace

TEST_F(SideScreens, TheHelpScreenHidesItsLoaderAndGoesBack) {
  Open("Education");
  EXPECT_FALSE(h.Shown("Canvas/loader"));
  EXPECT_FALSE(Text("Canvas/List/Viewport/Content/Section1/Text").empty());
  EXPECT_TRUE(Back());
}

TEST_F(SideScreens, TheRolesCatalogueListsCitizensThenMafiaThenIndependents) {
  auto roles = Get("api/roles")["data"];
  Open("Roles");
  ASSERT_TRUE(h.RunUntil([&] { return Settled(); }));
  auto rows = Rows("Canvas/List/Viewport/ScrollView");
  std::vector<std::string> expected;
  for (const char* side : {"whites", "darks", "independents"})
    for (auto& role : roles[side]) expected.push_back(role.value("in_game", ""));
  ASSERT_GT(expected.size(), 5u);
  ASSERT_EQ(rows.size(), expected.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(Text(rows[i], "Mask/Front/Name"), expected[i]) << i;
    EXPECT_FALSE(Text(rows[i], "Mask/Front/Description").empty()) << i;
  }
  EXPECT_EQ(rows.front()->name(), "whiteCard");
  EXPECT_EQ(rows.back()->name(), "independentCard");
  EXPECT_TRUE(Text("Canvas/failure").empty());
  EXPECT_TRUE(Back());
}

TEST_F(SideScreens, ARefusedOrFailedRolesListSaysSo) {
  struct Case {
    const char* name;
    bool server_down;
  };
  for (Case c : {Case{"refused token", false}, Case{"server down", true}}) {
    SCOPED_TRACE(c.name);
    if (c.server_down) server.Kill();
    h.store.SetString(keys::kToken, c.server_down ? me.token : std::string(64, 'f'));
    Open("Roles");
    ASSERT_TRUE(h.RunUntil([&] { return Settled(); }));
    EXPECT_TRUE(Rows("Canvas/List/Viewport/ScrollView").empty());
    EXPECT_EQ(Text("Canvas/failure"), "دریافت فهرست نقش‌ها ممکن نشد!");
  }
}
