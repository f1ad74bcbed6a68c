// The side screens drawn offscreen with their real controllers on the real local stack: every text in
// the Persian face, right to left, inside its own box; every number in Persian digits; list rows side
// by side without overlapping. MAFIA_LOOK_DIR, when set, keeps a picture of each screen.
#include <gtest/gtest.h>

#include <QTextLayout>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>

#include "app/persian_text.h"
#include "engine/components.h"
#include "engine/scene_manager.h"
#include "foundation/format/store_keys.h"
#include "home/scenes.h"
#include "server/database.h"
#include "server/timefmt.h"
#include "tests/account/screen_harness.h"
#include "tests/play/offscreen_view.h"
#include "tests/support/server/game_server.h"

namespace {

namespace keys = foundation::keys;

// Opens each side screen against a local server, then inspects the rendered pixels and the object
// tree instead of comparing with stored pictures. A test first prepares the stored keys or server
// data its screen reads, calls Open to load the scene and wait for its requests, and only then
// runs the checks on texts and rows. The checks read whatever is on screen at that moment, so a
// test that presses a tab or opens a box repeats them afterwards.
bool HasLatinDigit(const std::string& s) { return s.find_first_of("0123456789") != std::string::npos; }

class SideLook : public ::testing::Test {
 protected:
  // Scenes are registered before anything can load them, and the stored keys describe an account
  // the local server really signed in, so the token is one that server issued. A test that needs
  // other keys sets them before Open.
  void SetUp() override {
    h.RegisterScenes();
    home::RegisterSideScenes(h.engine.scenes(), h.services());
    h.store.SetInt(keys::kVerified, 1);
    h.store.SetInt(keys::kId, static_cast<int32_t>(me.id));
    h.store.SetString(keys::kToken, me.token);
    h.store.SetString(keys::kName, me.name);
    h.store.SetInt(keys::kCoins, 1000);
    h.store.SetInt(keys::kGems, 60);
  }
  // An ASSERT that fails in here leaves Open only, and the calling test goes on to its next line.
  void Open(const std::string& scene) {
    h.Load(scene);
    h.engine.Tick();
    ASSERT_EQ(h.active_scene(), scene);
    ASSERT_TRUE(h.RunUntil([&] { return h.http.in_flight() == 0 && !h.Shown("Canvas/loader"); }));
    // The first answers can lead to further requests, so a few ticks let those start before the
    // second wait. The last tick lets the scene take in what arrived.
    for (int i = 0; i < 5; ++i) h.engine.Tick();
    ASSERT_TRUE(h.RunUntil([&] { return h.http.in_flight() == 0; }));
    h.engine.Tick();
  }
  void Keep(const std::string& name) {
    if (const char* dir = std::getenv("MAFIA_LOOK_DIR")) view.Render().save(QString(dir) + "/" + app::Q(name) + ".png");
  }
  // Every label that shows a text on screen: Persian digits only, Persian glyphs right to left, its
  // ink inside its box.
  void ExpectEveryTextSound() {
    // Rendered once and compared with every later picture, so nothing may tick or change the scene
    // until the loop over the labels is done.
    QImage full = view.Render();
    std::vector<engine::Label*> shown;
    std::function<void(engine::Object*)> walk = [&](engine::Object* o) {
      // A hidden or dying object ends the walk for its whole subtree, so labels below it are not
      // collected either.
      if (!o->active_self() || o->pending_destroy()) return;
      if (auto* l = o->Get<engine::Label>(); l && !l->text.empty() && !view.Box(o).isEmpty()) shown.push_back(l);
      for (auto& c : o->children()) walk(c.get());
    };
    for (auto& root : h.engine.scenes().roots()) walk(root.get());
    ASSERT_FALSE(shown.empty());
    for (engine::Label* l : shown) {
      SCOPED_TRACE(l->object()->name() + ": " + l->text);
      EXPECT_FALSE(HasLatinDigit(l->text)) << "a number in Latin digits";
      EXPECT_TRUE(app::FontCovers(app::Q(l->text)));
      QRect box = view.Box(l->object());
      // A label's ink is found by rendering once with its text and once without: the pixels that
      // differ belong to it. The text is put back at once, or the next label's comparison would
      // count this one's pixels too.
      std::string text = l->text;
      l->text.clear();
      QImage without = view.Render();
      l->text = text;
      QRect ink;
      // Looks 60 pixels past the box on each side, so that an overhang can be measured, and stays
      // inside the picture. With a box starting at x = 100, ink from 95 passes the tolerance of 10
      // below, while ink from 85 fails.
      QRect area = box.adjusted(-60, -60, 60, 60) & full.rect();
      for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
          if (full.pixel(x, y) != without.pixel(x, y)) ink |= QRect(x, y, 1, 1);
      if (ink.isEmpty()) continue;  // scrolled out of its list
      // The last letter of a wrapped Persian line may overhang the box edge by its side bearing
      // (a few pixels of the 1080-wide screen); more is a text that does not fit.
      EXPECT_TRUE(box.adjusted(-10, -6, 10, 6).contains(ink))
          << "spills out of its box: ink " << ink.left() << "," << ink.top() << " " << ink.width() << "x"
          << ink.height() << " in " << box.left() << "," << box.top() << " " << box.width() << "x" << box.height();
    }
  }
  // The active rows under `content` do not overlap one another on screen.
  void ExpectRowsApart(const std::string& content) {
    // Boxes are gathered in child order and each is compared with the one before it, so the
    // content's children must follow their order on screen.
    std::vector<QRect> boxes;
    for (auto& c : h.Obj(content)->children())
      if (c->active_self() && !c->pending_destroy()) boxes.push_back(view.Box(c.get()));
    // Shrinking by one pixel lets neighbours share an edge: a row ending at y = 99 and the next
    // starting at 99 still count as apart.
    for (size_t i = 1; i < boxes.size(); ++i)
      EXPECT_FALSE(boxes[i].adjusted(1, 1, -1, -1).intersects(boxes[i - 1])) << "row " << i << " overlaps";
  }

  // The order of these members matters: the account needs the running server, the harness its
  // address, and the view the harness's engine. They are destroyed in reverse.
  testsupport::GameServer server;
  testsupport::Account me = server.SignIn("سارا");
  screens_test::Harness h{screens_test::ServerAt(server.base())};
  playtest::OffscreenView view{h.engine};
};

TEST_F(SideLook, Education) {
  Open("Education");
  Keep("education");
  ExpectEveryTextSound();
  ExpectRowsApart("Canvas/List/Viewport/Content");
}

TEST_F(SideLook, Roles) {
  Open("Roles");
  Keep("roles");
  ExpectEveryTextSound();
  ExpectRowsApart("Canvas/List/Viewport/ScrollView");
}

TEST_F(SideLook, Scores) {
  // A second account, so that the list can hold more than the player's own row.
  server.SignIn("نیما");
  Open("Scores");
  view.Press("Canvas/Periods/total");
  ASSERT_TRUE(h.RunUntil([&] { return h.http.in_flight() == 0 && !h.Shown("Canvas/loader"); }));
  h.engine.Tick();
  Keep("scores");
  ExpectEveryTextSound();
  ExpectRowsApart("Canvas/scrollRect/Viewport/parent");
}

TEST_F(SideLook, Histories) {
  ASSERT_EQ(server.Get("api/lobbies/join/1", me.token).status, 200);
  // The server is down while the test writes to its database file, and the inner braces close the
  // test's own handle before the restart. The token and the address taken earlier are used again
  // afterwards.
  server.Kill();
  {
    server::Database db(server.data_dir() + "/mafia.db");
    for (const char* state : {"won", "lost"})
      server::Statement(db,
                        "INSERT INTO history (lobby_id, account_id, role_id, role_name, side, seat, state, "
                        "finished_at) VALUES (1, ?, 17, 'Godfather', 'dark', 0, ?, ?)")
          .Bind(1, me.id)
          .Bind(2, state)
          .Bind(3, server::NowIso())
          .Run();
  }
  server.Start();
  Open("Histories");
  Keep("histories");
  ExpectEveryTextSound();
  ExpectRowsApart("Canvas/List/Viewport/parent");
}

TEST_F(SideLook, LotteryAfterTheSpin) {
  Open("Lottery");
  view.Press("Canvas/turnButton");
  // The 6.1 seconds are split so that a frame is also drawn midway, before the gift box is
  // awaited.
  h.Advance(3);
  view.Render();
  h.Advance(3.1);
  ASSERT_TRUE(h.RunUntil([&] { return h.http.in_flight() == 0 && h.Shown("Canvas/giftBox"); }));
  h.engine.Tick();
  Keep("lottery");
  ExpectEveryTextSound();
}

TEST_F(SideLook, ProfileWithItsAvatarBox) {
  h.store.SetString(keys::kGender, "female");
  // The picture comes from the local server, so no outside host is needed.
  h.store.SetString(keys::kAvatar, server.base() + "static/avatars/avatar-2.png");
  Open("Profile");
  Keep("profile");
  ExpectEveryTextSound();
  view.Press("Canvas/Head/Picture");
  ASSERT_TRUE(h.Shown("Canvas/avatarBox"));
  Keep("profile-avatars");
  ExpectEveryTextSound();
}

TEST_F(SideLook, ScenarioEditor) {
  // The scenario is made through the API, so the id stored below belongs to a game the server
  // knows. The added role gives the editor's list something to show.
  auto created = server.PostForm("api/games/", {{"game", "شب چهار نفره"}, {"players", "4"}}, me.token);
  ASSERT_EQ(created.status, 200);
  auto id = nlohmann::json::parse(created.body)["data"]["game"].value("id", 0);
  server.PostForm("api/roles/add/" + std::to_string(id), {{"name", "Citizen"}}, me.token);
  h.store.SetInt(keys::kScenarioId, id);
  h.store.SetString(keys::kScenarioName, "شب چهار نفره");
  h.store.SetInt(keys::kScenarioPlayers, 4);
  Open("Scenario");
  Keep("scenario");
  ExpectEveryTextSound();
  ExpectRowsApart("Canvas/roleRoot/List/Viewport/roleParent");
  // The tab shows another list with its own content object, hence the second round of checks.
  view.Press("Canvas/Tabs/Cards");
  Keep("scenario-cards");
  ExpectEveryTextSound();
  ExpectRowsApart("Canvas/cardRoot/List/Viewport/cardParent");
}

}  // namespace
