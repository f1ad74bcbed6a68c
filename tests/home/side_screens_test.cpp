// The side screens on the real local stack: each screen's main path, the server's refusal and a
// transport failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "foundation/format/solar_hijri.h"
#include "stb_image_write.h"

#include "foundation/format/internal_helper.h"
#include "foundation/format/store_keys.h"
#include "home/scenes.h"
#include "home/scores.h"
#include "mafia/build_settings.h"
#include "server/database.h"
#include "server/timefmt.h"
#include "tests/account/screen_harness.h"
#include "tests/support/server/game_server.h"

namespace keys = foundation::keys;

namespace {

// One local game server, one client harness pointed at it and one signed-in account serve each
// test. SetUp puts the account into the harness's store; a test then opens a scene by name,
// presses its buttons, runs the engine until the answers are in and reads the objects by path. Get
// asks the same server directly, so what a screen shows can be held against what the server knows.
// The server must stay declared before the harness, whose initialiser calls server.base().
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
  // Bypasses the screens but uses the same account's token. The status is not looked at, and parse
  // throws on a body that is not JSON, which ends the test there.
  nlohmann::json Get(const std::string& path) {
    return nlohmann::json::parse(server.Get(path, me.token).body);
  }
  // The ASSERT leaves only this helper, so the test carries on after a failed open. It also
  // demands that the scene is still active after one tick, so a scene expected to move on
  // elsewhere is loaded with h.Load instead.
  void Open(const std::string& scene) {
    h.Load(scene);
    h.engine.Tick();
    ASSERT_EQ(h.active_scene(), scene);
  }
  // Both halves are needed: a finished request does not by itself show that the screen has dealt
  // with the answer and taken its loader away.
  bool Settled() { return h.http.in_flight() == 0 && !h.Shown("Canvas/loader"); }
  // Active rows under `content`, in order.
  std::vector<engine::Object*> Rows(const std::string& content) {
    std::vector<engine::Object*> rows;
    // Children that are switched off or already marked for destruction still hang under the
    // content object; counting them would mix a replaced list with the new one. The pointers are
    // borrowed, so fetch the rows again after the list changes.
    for (auto& c : h.Obj(content)->children())
      if (c->active_self() && !c->pending_destroy()) rows.push_back(c.get());
    return rows;
  }
  std::string Text(engine::Object* o, const std::string& path) { return o->Find<engine::Label>(path)->text; }
  std::string Text(const std::string& path) { return h.Find<engine::Label>(path)->text; }
  // False means either that the button did not take the click or that the home screen was not
  // active one tick later.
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
  // The expected names come from the server's own answer, so a change to the catalogue needs no
  // change here.
  auto roles = Get("api/roles")["data"];
  Open("Roles");
  ASSERT_TRUE(h.RunUntil([&] { return Settled(); }));
  auto rows = Rows("Canvas/List/Viewport/ScrollView");
  std::vector<std::string> expected;
  // The order of these three keys is the order being tested: the sides are joined into one flat
  // list and compared row by row.
  for (const char* side : {"whites", "darks", "independents"})
    for (auto& role : roles[side]) expected.push_back(role.value("in_game", ""));
  // Without this floor two empty lists would agree and the test would pass having compared
  // nothing. It also makes the front() and back() calls further down valid.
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
  // The order of the cases matters: a refusal needs a running server, and nothing starts it again
  // after the second case kills it.
  for (Case c : {Case{"refused token", false}, Case{"server down", true}}) {
    SCOPED_TRACE(c.name);
    if (c.server_down) server.Kill();
    // With the server down the real token goes back into the store, so that case fails on
    // transport alone and not on the bad token left by the first one.
    h.store.SetString(keys::kToken, c.server_down ? me.token : std::string(64, 'f'));
    Open("Roles");
    ASSERT_TRUE(h.RunUntil([&] { return Settled(); }));
    EXPECT_TRUE(Rows("Canvas/List/Viewport/ScrollView").empty());
    EXPECT_EQ(Text("Canvas/failure"), "دریافت فهرست نقش‌ها ممکن نشد!");
  }
}

TEST_F(SideScreens, LeaderboardsOpenOnTheDailyBoardAndTheLastPressWins) {
  // This second account is never used by itself; it is there so that the total board has at least
  // two players to list.
  auto other = server.SignIn("سارا");
  Open("Scores");
  // Checked before the engine runs any further, while the first board is still being fetched.
  EXPECT_TRUE(h.Shown("Canvas/loader"));
  ASSERT_TRUE(h.RunUntil([&] { return Settled(); }));
  EXPECT_EQ(Text("Canvas/Own/profileName"), "پویا");
  EXPECT_EQ(Text("Canvas/Own/Score/score"), "۰") << "no wins yet: zero, in Persian digits";

  // The total board lists every named player with his wins, the server's order.
  auto* buttons = h.Obj("Canvas/Periods");
  ASSERT_TRUE(buttons->Find<engine::Button>("total")->Click());
  ASSERT_TRUE(h.RunUntil([&] { return Settled(); }));
  auto expected = Get("api/statistics/total")["data"]["players"];
  auto rows = Rows("Canvas/scrollRect/Viewport/parent");
  ASSERT_EQ(rows.size(), expected.size());
  ASSERT_GE(rows.size(), 2u);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(Text(rows[i], "Profile name/Text"), expected[i].value("name", "")) << i;
    EXPECT_EQ(Text(rows[i], "Score/Text"), "۰") << i;
  }

  // Two quick presses: whatever order the answers come in, the board is the last one pressed.
  ASSERT_TRUE(buttons->Find<engine::Button>("weekly")->Click());
  ASSERT_TRUE(buttons->Find<engine::Button>("total")->Click());
  // Nothing ticks between these clicks, so the earlier boards are still outstanding when daily is
  // pressed. Daily is empty while total has at least two rows, so a late total answer that was
  // wrongly applied would show up as rows.
  ASSERT_TRUE(buttons->Find<engine::Button>("daily")->Click());
  ASSERT_TRUE(h.RunUntil([&] { return Settled(); }));
  h.engine.Tick();
  EXPECT_TRUE(Rows("Canvas/scrollRect/Viewport/parent").empty()) << "the daily board has nobody yet";
  EXPECT_EQ(h.Obj("Canvas")->Get<Scores>()->period(), "daily");

  // The server down: the list stays, the loader goes.
  ASSERT_TRUE(buttons->Find<engine::Button>("total")->Click());
  // The filled total board is brought back first: on the empty daily board, a list that stayed
  // could not be told from one that was cleared.
  ASSERT_TRUE(h.RunUntil([&] { return Settled(); }));
  server.Kill();
  ASSERT_TRUE(buttons->Find<engine::Button>("weekly")->Click());
  ASSERT_TRUE(h.RunUntil([&] { return Settled(); }));
  EXPECT_EQ(Rows("Canvas/scrollRect/Viewport/parent").size(), expected.size());
  EXPECT_TRUE(Back());
}

namespace {

// Finished games written straight into the server's database (the game runner writes them when a
// game ends): `states` in the order they were played, in the quick three-player game as Godfather.
void RecordGames(testsupport::GameServer& server, const testsupport::Account& who,
                 const std::vector<std::string>& states) {
  // A failure here returns from this helper only and leaves no games written, which the caller
  // then notices by its row count.
  ASSERT_EQ(server.Get("api/lobbies/join/1", who.token).status, 200);
  // The server is stopped before its database file is opened here, so the two do not work on the
  // file at the same time.
  server.Kill();
  {
    // The enclosing braces close the database before the server starts again on the same file.
    server::Database db(server.data_dir() + "/mafia.db");
    // The order of insertion stands for the order of play. Role, side and seat are the same in
    // each row, so the state is what makes the results differ.
    for (const auto& state : states)
      server::Statement(db,
                        "INSERT INTO history (lobby_id, account_id, role_id, role_name, side, seat, state, "
                        "finished_at) VALUES (1, ?, ?, 'Godfather', 'dark', 0, ?, ?)")
          .Bind(1, who.id)
          .Bind(2, 17)
          .Bind(3, state)
          .Bind(4, server::NowIso())
          .Run();
  }
  server.Start();
}

}  // namespace

TEST_F(SideScreens, HistoryShowsTheLatestGameFirstWithItsRolesAndScenario) {
  RecordGames(server, me, {"won", "lost", "abandoned"});
  Open("Histories");
  ASSERT_TRUE(h.RunUntil([&] { return Settled(); }));
  auto rows = Rows("Canvas/List/Viewport/parent");
  ASSERT_EQ(rows.size(), 3u);
  struct Expect {
    const char* state;
    const char* coins;
  };
  // Latest first: abandoned, lost, won.
  const Expect expected[] = {{"شکست", "\u200E-۱۰۰"}, {"شکست", "\u200E-۱۰۰"}, {"پیروزی", "\u200E+۲۰"}};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(Text(rows[i], "State Box/State"), expected[i].state) << i;
    EXPECT_EQ(Text(rows[i], "Mask/Coins/Change"), expected[i].coins) << i;
  }
  auto game = Get("api/games/details/2")["data"]["game"];
  // The rows can be there before their details are, so Settled is not enough: this also waits
  // until the first row has its scenario name.
  ASSERT_TRUE(h.RunUntil([&] { return h.http.in_flight() == 0 && Text(rows[0], "Mask/Scenario") != ""; }));
  // An answer may lead to further requests, such as the pictures. A few ticks let those begin, so
  // that the next wait does not end in the gap between two requests.
  for (int i = 0; i < 5; ++i) h.engine.Tick();
  ASSERT_TRUE(h.RunUntil([&] { return h.http.in_flight() == 0; }));
  size_t others = 0;
  std::string own;
  // The player's own role has its own place in the row and the rest become icons, so a game with
  // three roles, one of them Godfather, gives others == 2.
  for (auto& role : game["roles"]) {
    if (role.value("name", "") == "Godfather")
      own = role.value("in_game", "");
    else
      ++others;
  }
  for (auto* row : rows) {
    EXPECT_EQ(Text(row, "Mask/Scenario"), game.value("name", ""));
    EXPECT_EQ(Text(row, "Mask/Role/Name"), own);
    size_t icons = 0;
    // Adds the flag as 0 or 1, so only the icons that are switched on are counted.
    for (auto& c : row->Find("Mask/Roles/Viewport/Content")->children()) icons += c->active_self();
    EXPECT_EQ(icons, others);
    EXPECT_NE(row->Find<engine::Image>("Mask/Role/Avatar Mask/Avatar")->sprite->texture, nullptr)
        << "the role's picture";
  }
  EXPECT_TRUE(Text("Canvas/empty").empty());
}

TEST_F(SideScreens, AnEmptyOrFailedHistorySaysSo) {
  Open("Histories");
  ASSERT_TRUE(h.RunUntil([&] { return Settled(); }));
  EXPECT_EQ(Text("Canvas/empty"), "هنوز بازی‌ای ثبت نشده است.");
  server.Kill();
  // The scene is loaded afresh with the server gone. Both outcomes use the same label, so the text
  // is what tells a player with no games from a list that could not be fetched.
  Open("Histories");
  ASSERT_TRUE(h.RunUntil([&] { return Settled(); }));
  EXPECT_EQ(Text("Canvas/empty"), "دریافت تاریخچه ممکن نشد!");
}

TEST_F(SideScreens, TheWheelStopsOnTheServersPrizeWhichIsCreditedOnce) {
  Open("Lottery");
  ASSERT_TRUE(h.RunUntil([&] { return Settled(); }));
  auto* turn = h.Find<engine::Button>("Canvas/turnButton");
  EXPECT_EQ(Text("Canvas/turnButton/Text"), "بچرخون");
  ASSERT_TRUE(turn->interactable);
  EXPECT_EQ(Text("Canvas/Wheel/revolver/gifts/Gift8/Amount"), "۳۰۰۰");
  EXPECT_EQ(Text("Canvas/Wheel/revolver/gifts/Gift3/Amount"), "۱۰");
  // The same question the screen has already asked. The test relies on the draw staying the same
  // until it is spent; otherwise the wheel would stop on another number than the one read here.
  auto drawn = Get("api/auth/check-lottery")["data"];
  const int prize = drawn.value("prize", 0);
  // A missing prize reads as 0 and stops the test here, before it would wait for a state called
  // To0.
  ASSERT_GE(prize, 1);

  ASSERT_TRUE(turn->Click());
  EXPECT_FALSE(turn->interactable) << "a second press draws nothing";
  // The prize number picks the animation by name: prize 3 plays To3.
  EXPECT_EQ(h.Find<engine::Animator>("Canvas/Wheel/revolver")->current_state, "To" + std::to_string(prize));
  // The two steps lie on either side of six seconds: at 5.9 the box must still be hidden, at 6.1
  // the spin is over. Crediting then takes a request of its own, hence the RunUntil after them.
  h.Advance(5.9);
  EXPECT_FALSE(h.Shown("Canvas/giftBox")) << "the prize shows once credited";
  h.Advance(0.2);
  ASSERT_TRUE(h.RunUntil([&] { return Settled() && h.Shown("Canvas/giftBox"); }));
  // Both balances are compared because the prize may be either coins or gems, and both must equal
  // what the server now holds.
  auto profile = Get("api/auth/view/" + std::string(mafia::build::kAppVersion))["data"];
  EXPECT_EQ(h.store.GetInt(keys::kCoins), profile.value("coins", 0));
  EXPECT_EQ(h.store.GetInt(keys::kGems), profile.value("gems", 0));
  const std::string kind = drawn.value("type", "");
  // The sentence is rebuilt from the draw: 3000 coins gives "تبریک! ۳۰۰۰ سکه برنده شدید."
  const std::string amount = foundation::InternalHelper::ConvertToPersianNumber(std::to_string(drawn.value("amount", 0)));
  EXPECT_EQ(Text("Canvas/giftBox/Text"), "تبریک! " + amount + " " + (kind == "coins" ? "سکه" : "الماس") + " برنده شدید.");
  EXPECT_EQ(Get("api/auth/check-lottery")["data"].value("response", ""), "used");

  // Back the next time the same day: no spin.
  Open("Lottery");
  ASSERT_TRUE(h.RunUntil([&] { return Settled(); }));
  EXPECT_FALSE(h.Find<engine::Button>("Canvas/turnButton")->interactable);
}

TEST_F(SideScreens, AWheelThatCannotReachTheServerStaysOff) {
  // Killed before the scene opens, so the screen never learns whether a spin is left. The caption
  // stays as usual and only the button is off.
  server.Kill();
  Open("Lottery");
  ASSERT_TRUE(h.RunUntil([&] { return Settled(); }));
  EXPECT_FALSE(h.Find<engine::Button>("Canvas/turnButton")->interactable);
  EXPECT_EQ(Text("Canvas/turnButton/Text"), "بچرخون");
}

namespace {

// A noisy photo as a phone takes it: far over the server's 2 MiB cap.
std::string BigPhoto(const std::string& dir) {
  const int w = 2400, h = 1800;
  std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 3);
  uint32_t x = 12345;
  // A fixed seed gives the same noise on each run, and noise hardly compresses, which keeps the
  // PNG large. The unsigned product wraps at 32 bits by design; bits 16 to 23 are taken because
  // the low bits of such a generator repeat quickly.
  for (auto& p : pixels) p = static_cast<unsigned char>((x = x * 1103515245 + 12345) >> 16);
  std::string path = dir + "/photo.png";
  // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value. The
  // last argument is the length of a row in bytes, 2400 * 3 = 7200.
  EXPECT_TRUE(stbi_write_png(path.c_str(), w, h, 3, pixels.data(), w * 3));
  return path;
}

}  // namespace

TEST_F(SideScreens, TheProfileShowsTheServersFiguresInPersian) {
  // With 60 gems stored the new-picture button must be enabled at the end; the next test stores no
  // gems and expects it off.
  h.store.SetInt(keys::kGems, 60);
  h.store.SetString(keys::kGender, "male");
  h.store.SetString(keys::kAvatar, server.base() + "static/avatars/avatar-1.png");
  Open("Profile");
  EXPECT_TRUE(h.Shown("Canvas/loader"));
  ASSERT_TRUE(h.RunUntil([&] { return Settled(); }));
  EXPECT_EQ(Text("Canvas/Head/profileName"), "آقای پویا");
  EXPECT_TRUE(h.Shown("Canvas/Head/male"));
  EXPECT_FALSE(h.Shown("Canvas/Head/female"));
  // The age follows today's Solar Hijri year, so the expected text moves with the calendar: in
  // 1404 it is 1404 - 1375 = 29, shown as ۲۹.
  int year = foundation::SolarHijriToday(std::time(nullptr)).year;
  EXPECT_EQ(Text("Canvas/Stats/age"),
            "سن: " + foundation::InternalHelper::ConvertToPersianNumber(std::to_string(year - 1375)) + " سال");
  EXPECT_EQ(Text("Canvas/Stats/score"), "امتیاز: ۰");
  EXPECT_EQ(Text("Canvas/Stats/totalMatches"), "کل بازی ها: ۰ بازی");
  EXPECT_EQ(Text("Canvas/Stats/darkWin"), "برد مافیا: ۰ بار");
  EXPECT_EQ(Text("Canvas/Stats/winningRate"), "درصد برد: %۰");
  EXPECT_TRUE(h.Find<engine::Button>("Canvas/Head/newAvatar")->interactable);
  // The picture arrives separately from the figures, so its texture may still be null when the
  // loader has gone.
  ASSERT_TRUE(h.RunUntil([&] {
    return h.Find<engine::Image>("Canvas/Head/Picture/profilePicture")->sprite->texture != nullptr;
  }));
  EXPECT_TRUE(Back());
}

TEST_F(SideScreens, AFemalePlayerChoosesAmongHerPresetsAndOnlyAnAcceptedChangeIsKept) {
  h.store.SetString(keys::kGender, "female");
  const std::string before = server.base() + "static/avatars/avatar-1.png";
  h.store.SetString(keys::kAvatar, before);
  Open("Profile");
  ASSERT_TRUE(h.RunUntil([&] { return Settled(); }));
  EXPECT_FALSE(h.Find<engine::Button>("Canvas/Head/newAvatar")->interactable) << "29 gems or fewer";
  ASSERT_TRUE(h.Find<engine::Button>("Canvas/Head/Picture")->Click());
  ASSERT_TRUE(h.Shown("Canvas/avatarBox"));
  for (int i = 1; i <= 8; ++i) {
    // Four of the eight presets can be pressed by a female player; the others are disabled but
    // still carry their pictures.
    bool hers = i == 2 || i == 3 || i == 7 || i == 8;
    auto* preset = h.Find<engine::Button>("Canvas/avatarBox/Avatars/avatar" + std::to_string(i));
    EXPECT_EQ(preset->interactable, hers) << i;
    EXPECT_EQ(preset->object()->Get<engine::Image>()->sprite->name,
              server.base() + "static/avatars/avatar-" + std::to_string(i) + ".png")
        << "the server's own picture for preset " << i;
  }
  // The server down: the change is not kept.
  server.Kill();
  ASSERT_TRUE(h.Find<engine::Button>("Canvas/avatarBox/Avatars/avatar3")->Click());
  ASSERT_TRUE(h.RunUntil([&] { return Settled(); }));
  EXPECT_EQ(h.store.GetString(keys::kAvatar), before);
  EXPECT_FALSE(h.Shown("Canvas/avatarBox"));
  server.Start();
  // The failed change closed the box as well, so it has to be opened again before a preset can be
  // pressed.
  ASSERT_TRUE(h.Find<engine::Button>("Canvas/Head/Picture")->Click());
  ASSERT_TRUE(h.Find<engine::Button>("Canvas/avatarBox/Avatars/avatar3")->Click());
  ASSERT_TRUE(h.RunUntil([&] { return Settled(); }));
  EXPECT_EQ(h.store.GetString(keys::kAvatar), server.base() + "static/avatars/avatar-3.png");
  EXPECT_EQ(Text("Canvas/notification/notificationText"), "نمایه شما با موفقیت بروزرسانی شد!");
  // The store alone could hold a change the server never took, so the server is asked too.
  EXPECT_EQ(Get("api/auth/view/" + std::string(mafia::build::kAppVersion))["data"].value("avatar", ""),
            server.base() + "static/avatars/avatar-3.png");
}

TEST_F(SideScreens, APhonePhotoIsScaledAndUploadedAndWaitsForApproval) {
  h.store.SetInt(keys::kGems, 60);
  // The first value of a pick says whether access to the gallery was given, the second is the
  // chosen file: no access is a refusal, access without a file is a cancelled choice.
  struct Case {
    const char* name;
    platform::gallery::PickResult pick;
    const char* notice;
  };
  for (const Case& c : {Case{"refused", {false, std::nullopt}, "دسترسی به گالری داده نشد"},
                        Case{"cancelled", {true, std::nullopt}, "انتخاب تصویر لغو شد"}}) {
    SCOPED_TRACE(c.name);
    Open("Profile");
    ASSERT_TRUE(h.RunUntil([&] { return Settled(); }));
    // The answer must be in place before the click, because the notice is read straight after it
    // without running the engine.
    h.gallery.answer = c.pick;
    ASSERT_TRUE(h.Find<engine::Button>("Canvas/Head/newAvatar")->Click());
    EXPECT_EQ(Text("Canvas/notification/notificationText"), c.notice);
    EXPECT_EQ(h.gallery.last_title, "Select an image");
    EXPECT_EQ(h.gallery.last_filter, "image/*");
  }
  const std::string photo = BigPhoto(h.dir.path());
  // Proves that the photo really is over 2,097,152 bytes; a smaller one would pass without needing
  // to be scaled.
  ASSERT_GT(std::filesystem::file_size(photo), 2u * 1024 * 1024);
  h.gallery.answer = {true, photo};
  ASSERT_TRUE(h.Find<engine::Button>("Canvas/Head/newAvatar")->Click());
  // The count of requests can be zero before the upload has begun, so the notice is awaited as
  // well.
  ASSERT_TRUE(h.RunUntil([&] { return h.http.in_flight() == 0 &&
                                      Text("Canvas/notification/notificationText") ==
                                          "تصویر بارگذاری شد و بعد از تایید نمایش داده خواهد شد."; }));
  // The second notice replaces the first after about two seconds; 2.05 steps just past that. 60
  // gems less the 30 it names leaves the 30 checked below.
  h.Advance(2.05);
  EXPECT_EQ(Text("Canvas/notification/notificationText"), "شما ۳۰ الماس از دست دادید!");
  EXPECT_EQ(h.store.GetInt(keys::kGems), 30) << "the server's balance";
  EXPECT_EQ(h.store.GetInt(keys::kNewProfileRequested), 1);
  EXPECT_FALSE(h.Find<engine::Button>("Canvas/Head/Picture")->interactable);
  auto view = Get("api/auth/view/" + std::string(mafia::build::kAppVersion))["data"];
  // The fallback of -1 cannot be mistaken for a real balance.
  EXPECT_EQ(view.value("gems", -1), 30);
  EXPECT_FALSE(view["new_profile"].is_null()) << "a picture waits for approval";

  // A second upload while one waits is refused by the server, with its text.
  ASSERT_TRUE(h.Find<engine::Button>("Canvas/Head/newAvatar")->Click());
  ASSERT_TRUE(h.RunUntil([&] { return h.http.in_flight() == 0; }));
  h.engine.Tick();
  // The wording of the refusal belongs to the server, so the test only requires that the notice
  // has changed and that no second 30 gems are taken.
  EXPECT_NE(Text("Canvas/notification/notificationText"), "شما ۳۰ الماس از دست دادید!");
  EXPECT_EQ(h.store.GetInt(keys::kGems), 30);
}

TEST_F(SideScreens, ARefusedProfileSignsOutAndAnUnreachableOneSaysSo) {
  Open("Profile");
  server.Kill();
  Open("Profile");
  // Waits for the requests alone and not for Settled, so a loader that never goes away fails its
  // own check below instead of timing out here.
  ASSERT_TRUE(h.RunUntil([&] { return h.http.in_flight() == 0; }));
  h.engine.Tick();
  EXPECT_FALSE(h.Shown("Canvas/loader")) << "not loading forever";
  EXPECT_EQ(Text("Canvas/notification/notificationText"), "دریافت نمایه ممکن نشد! دوباره تلاش کنید.");
  // An unreachable server says nothing about the token, so the player stays signed in. Only the
  // refusal further down removes it.
  EXPECT_TRUE(h.store.HasKey(keys::kToken));
  EXPECT_TRUE(Back());

  server.Start();
  h.store.SetString(keys::kToken, std::string(64, 'f'));
  // Not Open, which would insist that Profile is still active, while this screen is meant to give
  // way to Authentication.
  h.Load("Profile");
  h.engine.Tick();
  ASSERT_TRUE(h.RunUntil([&] { return h.active_scene() == "Authentication"; }));
  EXPECT_FALSE(h.store.HasKey(keys::kToken));
}

TEST_F(SideScreens, TheScenarioEditorChangesARowOnlyWhenTheServerTakesTheChange) {
  auto created = nlohmann::json::parse(
      server.PostForm("api/games/", {{"game", "شب چهار نفره"}, {"players", "4"}}, me.token).body);
  ASSERT_TRUE(created.value("status", false)) << created.dump();
  const int id = created["data"]["game"].value("id", 0);
  // The editor takes the scenario's id, name and size from the store, so they are set before it
  // opens. The stored name is the title until the server's answer adds the word for scenario.
  h.store.SetInt(keys::kScenarioId, id);
  h.store.SetString(keys::kScenarioName, "شب چهار نفره");
  h.store.SetInt(keys::kScenarioPlayers, 4);
  Open("Scenario");
  EXPECT_EQ(Text("Canvas/TopBar/title"), "شب چهار نفره");
  ASSERT_TRUE(h.RunUntil([&] { return Settled(); }));
  EXPECT_EQ(Text("Canvas/TopBar/title"), "سناریوی شب چهار نفره");
  // Places come first and roles chosen second: four places, none filled.
  EXPECT_EQ(Text("Canvas/players"), "۴/۰");
  EXPECT_EQ(Rows("Canvas/cardRoot/List/Viewport/cardParent").size(), 5u);
  const std::string roles = "Canvas/roleRoot/List/Viewport/roleParent/";
  ASSERT_NE(h.Obj(roles + "Citizen"), nullptr);
  ASSERT_NE(h.Obj(roles + "Doctor"), nullptr);
  // Each press waits for its answer, so the checks after it see the final state. Its ASSERTs leave
  // only the lambda, not the test.
  auto press = [&](const std::string& row, const char* button) {
    ASSERT_TRUE(h.Find<engine::Button>(roles + row + "/" + button)->Click());
    ASSERT_TRUE(h.RunUntil([&] { return Settled(); }));
  };
  auto note = [&] { return Text("Canvas/notification/notificationText"); };

  press("Citizen", "Remove");
  EXPECT_EQ(note(), "منفی کردن تعداد امکان پذیر نیست!");
  press("Citizen", "Add");
  press("Citizen", "Add");
  EXPECT_EQ(Text(roles + "Citizen/Count"), "۲");
  press("Doctor", "Add");
  press("Doctor", "Add");
  EXPECT_EQ(note(), "آستانه این نقش یک نفر میباشد!");
  EXPECT_EQ(Text(roles + "Doctor/Count"), "۱");
  // Two citizens and one doctor make three of four: the second doctor was turned away and is not
  // counted.
  EXPECT_EQ(Text("Canvas/players"), "۴/۳");

  // Another device fills the last place: the server refuses this one, and the row stays.
  ASSERT_TRUE(nlohmann::json::parse(
                  server.PostForm("api/roles/add/" + std::to_string(id), {{"name", "Mafia"}}, me.token).body)
                  .value("status", false));
  // The server now has four of four while this screen still believes in three, so the press is not
  // stopped locally and the refusal comes from the server.
  press("Citizen", "Add");
  EXPECT_EQ(Text(roles + "Citizen/Count"), "۲") << "a refused add does not count";
  EXPECT_NE(note(), "تغییرات نقش شهروند ساده انجام شد!");
  EXPECT_EQ(Text("Canvas/players"), "۴/۳");

  press("Citizen", "Remove");
  EXPECT_EQ(Text(roles + "Citizen/Count"), "۱");

  // A last card toggles on and off.
  ASSERT_TRUE(h.Find<engine::Button>("Canvas/Tabs/Cards")->Click());
  EXPECT_TRUE(h.Shown("Canvas/cardRoot"));
  EXPECT_FALSE(h.Shown("Canvas/roleRoot"));
  const std::string card = "Canvas/cardRoot/List/Viewport/cardParent/دست بند";
  ASSERT_TRUE(h.Find<engine::Button>(card)->Click());
  ASSERT_TRUE(h.RunUntil([&] { return Settled(); }));
  EXPECT_EQ(Text(card + "/Side"), "انتخاب شده");
  ASSERT_TRUE(h.Find<engine::Button>(card)->Click());
  ASSERT_TRUE(h.RunUntil([&] { return Settled(); }));
  EXPECT_EQ(Text(card + "/Side"), "");

  ASSERT_TRUE(h.Find<engine::Button>("Canvas/delete")->Click());
  ASSERT_TRUE(h.RunUntil([&] { return h.active_scene() == "Homepage"; }));
  // A missing status falls back to true and fails, so the server has to say outright that the
  // scenario is gone.
  EXPECT_FALSE(Get("api/games/scenario/" + std::to_string(id)).value("status", true));
}
