// The home screen against a loopback HTTP server (prepared answers) and a real voice server.
#include <gtest/gtest.h>

#include <csignal>
#include <nlohmann/json.hpp>

#include "foundation/format/internal_helper.h"
#include "foundation/format/store_keys.h"
#include "home/homepage.h"
#include "mafia/build_settings.h"
#include "platform/http/request.h"
#include "tests/account/screen_harness.h"
#include "tests/support/http_fixture/http_fixture.h"
#include "tests/support/mumble/mumble_server.h"

namespace keys = foundation::keys;

namespace {

// Drives the home screen through its scene objects and checks labels, buttons, store keys and
// recorded requests. A test fills the store first, then loads Homepage, because the screen reads
// the player and coins as it starts. The open game check follows the voice sign-in, and its answer
// decides whether the bottom buttons come on or the return box appears. HTTP and voice answers
// arrive while RunUntil turns frames; notices and delays move with Advance. The picture below is
// given an explicit length because its bytes contain zeros, which would otherwise end the string
// early.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02\x08\x06"
    "\x00"
    "\x00\x00\x72\xb6\x0d\x24\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xf0\x1f\x84\x19\x60\x0c"
    "\x00"
    "\x47\xca\x07\xf9\x67\x59\x6e\xb7\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    74);

voice::Settings VoiceAt(const testsupport::MumbleServer& server) { return server.ClientSettings(); }

// Member order matters: the harness takes the addresses of both servers in its initializer, so
// they must be declared before it. Destruction runs in reverse, so the harness goes while the
// servers still stand.
struct HomeScreen : ::testing::Test {
  testsupport::MumbleServer voice_server;
  testsupport::HttpFixture server;
  screens_test::Harness h{screens_test::ServerAt(server.base_url(), VoiceAt(voice_server))};

  void SetUp() override {
    // The default answer carries no games, so a test that does not replace it gets a home screen
    // with nothing to return to.
    server.Answer("/api/lobbies/has-open", {.body = R"({"status":true,"data":{}})"});
    server.Answer("/avatar.png", {.body = kPng, .content_type = "image/png"});
    // In each entry, id ends up in kGameId and game_id in kScenarioId, so a pick of the second row
    // stores 12 and 4. The second icon is null to cover a row without a picture. File names are
    // appended straight to base_url(), which therefore has to end in a slash.
    server.Answer("/api/games", {.body = R"({"status":true,"data":{"games":[
        {"id":11,"game_id":3,"name":"کلاسیک","icon":")" +
                                         server.base_url() + R"(avatar.png"},
        {"id":12,"game_id":4,"name":"تکاور","icon":null}]}})"});
    h.RegisterScenes();
  }
  // Must run before Load("Homepage"): without kName the start wipes the store and opens the
  // sign-in. It leaves the game keys alone, so a test can set those before or after it.
  void SignedIn(int coins) {
    h.store.SetString(keys::kName, "علی رضا");
    h.store.SetString(keys::kPhone, "09121234567");
    h.store.SetString(keys::kToken, "home-bearer");
    h.store.SetString(keys::kPromo, "PROMO7");
    h.store.SetString(keys::kAvatar, server.base_url() + "avatar.png");
    h.store.SetInt(keys::kId, 5);
    h.store.SetInt(keys::kCoins, coins);
    h.store.SetInt(keys::kGems, 7);
    h.store.SetInt(keys::kScore, 31);
  }
  // Looked up on every call instead of being kept, because loading a scene again brings a new
  // Homepage object.
  Homepage* home() { return h.Obj("Canvas")->Get<Homepage>(); }
  engine::Button* button(const std::string& path) { return h.Find<engine::Button>(path); }
  // Counts over the whole test, since the fixture's record is not cleared between loads. A test
  // that loads the screen repeatedly has to compare with an earlier count.
  size_t Count(const std::string& path) {
    size_t n = 0;
    for (auto& r : server.requests()) n += r.path == path;
    return n;
  }
  // Returns a copy of the earliest matching request, or nullopt when there is none. The callers
  // dereference it directly, so they first wait for something that proves the request was made.
  std::optional<testsupport::RecordedRequest> First(const std::string& path) {
    for (auto& r : server.requests())
      if (r.path == path) return r;
    return std::nullopt;
  }
  // Reads the label whether or not the box is showing, so visibility needs its own check with
  // Shown.
  std::string NoteText() { return h.Find<engine::Label>("Canvas/notification/notificationText")->text; }
};

}  // namespace

// The missing name is what triggers the wipe; the two keys are seeded so that their absence
// afterwards proves it.
TEST_F(HomeScreen, WithoutANameTheStoreIsWipedAndSignInOpens) {
  h.store.SetInt(keys::kCoins, 300);
  h.store.SetInt(keys::kGameId, 4);
  h.Load("Homepage");
  h.engine.Tick();  // the change asked for during the start takes effect at the end of the next frame
  EXPECT_EQ(h.active_scene(), "Authentication");
  EXPECT_FALSE(h.store.HasKey(keys::kCoins));
  EXPECT_FALSE(h.store.HasKey(keys::kGameId));
  // Changing scene also leaves a report that carries the target scene's name in its stack_trace
  // field.
  EXPECT_NE(h.CrashReports().find(R"("stack_trace":"Authentication")"), std::string::npos);
}

TEST_F(HomeScreen, StartShowsTheStoredPlayerSignsInToVoiceAndChecksForAnOpenGame) {
  SignedIn(150);
  // Leftovers of an earlier room. The start has to drop them, or the next entry could be made with
  // the wrong game's settings.
  h.store.SetInt(keys::kGameId, 4);
  h.store.SetInt(keys::kIsFriendly, 1);
  h.store.SetString(keys::kScenarioName, "x");
  h.Load("Homepage");
  EXPECT_FALSE(h.store.HasKey(keys::kGameId));
  EXPECT_FALSE(h.store.HasKey(keys::kIsFriendly));
  EXPECT_FALSE(h.store.HasKey(keys::kScenarioName));
  EXPECT_EQ(h.Find<engine::Label>("Canvas/TopBar/Coins/coins")->text, "۱۵۰");
  EXPECT_EQ(h.Find<engine::Label>("Canvas/TopBar/Gems/gems")->text, "۷");
  EXPECT_EQ(h.Find<engine::Label>("Canvas/TopBar/Score/starts")->text, "۳۱");
  EXPECT_EQ(h.Find<engine::Label>("Canvas/TopBar/profileName")->text, "علی رضا");
  EXPECT_EQ(h.Find<engine::InputField>("Canvas/changeNameBox/Panel/changeName")->text, "علی رضا");
  EXPECT_FALSE(h.screen.full_screen());
  // Checked before any frame is run for the answers: the friendly button stays off until the open
  // game check has come back.
  EXPECT_FALSE(button("Canvas/bottomPanelObj/friendlyGame")->interactable);

  ASSERT_TRUE(h.RunUntil([&] { return h.voice.signed_in(); }));
  EXPECT_EQ(h.voice.signed_in_name(), "علی رضا");
  ASSERT_TRUE(h.RunUntil([&] { return Count("/api/lobbies/has-open") == 1; }))
      << "the open game check follows the voice sign-in";
  ASSERT_TRUE(h.RunUntil([&] { return button("Canvas/bottomPanelObj/friendlyGame")->interactable; }));
  EXPECT_TRUE(button("Canvas/bottomPanelObj/scoreGame")->interactable);
  EXPECT_FALSE(h.Shown("Canvas/loader"));
  EXPECT_EQ(h.Find<engine::Animator>("Canvas/bottomPanelObj")->current_state, "Button Box Show");
  // The picture is downloaded after the scene is up, so the sprite exists first and its texture is
  // filled in later.
  ASSERT_TRUE(h.RunUntil([&] {
    return h.Find<engine::Image>("Canvas/TopBar/ProfileMask/profilePicture")->sprite->texture != nullptr;
  }));
  EXPECT_EQ(h.Find<engine::Image>("Canvas/TopBar/ProfileMask/profilePicture")->sprite->texture->width, 2);
  EXPECT_EQ(First("/api/lobbies/has-open")->Header("Authorization"), "Bearer home-bearer");
  EXPECT_FALSE(First("/avatar.png")->HasHeader("Authorization")) << "pictures go without the token";
}

// Tests both sides of the limit: 99 coins refuse and 100 open the list, so the comparison includes
// 100 itself.
TEST_F(HomeScreen, RankedButtonNeedsAHundredCoins) {
  struct Case {
    int coins;
    bool opens;
  };
  for (Case c : {Case{99, false}, Case{100, true}}) {
    SCOPED_TRACE(c.coins);
    SignedIn(c.coins);
    h.Load("Homepage");
    auto* score = button("Canvas/bottomPanelObj/scoreGame");
    // Unlike the friendly button, this one is settled from the stored coins during the load, with
    // no answer waited for.
    EXPECT_EQ(score->interactable, c.opens);
    const engine::Color tint = c.opens ? engine::Color::White() : engine::Color{0.5f, 0.5f, 0.5f, 1};
    EXPECT_EQ(score->object()->Get<engine::Image>()->color, tint);
    // Called directly and not through the button, so that the method's own coin check is reached
    // at 99 even though the button is off.
    home()->PlayScoreGame();
    EXPECT_EQ(h.Shown("Canvas/gamesList"), c.opens);
    if (!c.opens) {
      EXPECT_TRUE(h.Shown("Canvas/notification"));
      EXPECT_EQ(NoteText(), "لطفا ابتدا موجودی خود را افزایش دهید.");
      // A notice sent by the screen stays for five seconds; 5.05 lands just past the end.
      h.Advance(5.05);
      EXPECT_FALSE(h.Shown("Canvas/notification"));
    } else {
      const std::string content = "Canvas/gamesList/Panel/List/Viewport/Content/";
      // Rows are named after the entry's id. Waiting for 12, the last entry in the answer, means
      // the list has been filled.
      ASSERT_TRUE(h.RunUntil([&] { return h.Obj(content + "12") != nullptr; }));
      EXPECT_EQ(h.Find<engine::Label>(content + "11/Name")->text, "کلاسیک");
      EXPECT_EQ(h.Find<engine::Label>(content + "12/Name")->text, "تکاور");
      EXPECT_TRUE(h.Shown(content + "11"));
      EXPECT_FALSE(h.Shown(content + "sampleContent"));
      // Only row 11 has an icon address in the prepared answer, so it is the one whose texture can
      // be waited for.
      ASSERT_TRUE(h.RunUntil(
          [&] { return h.Find<engine::Image>(content + "11/Mask/Logo")->sprite->texture != nullptr; }));

      // Opening it again rebuilds it: the earlier rows are gone.
      home()->PlayScoreGame();
      h.engine.Tick();
      // Drops the trailing slash from the row prefix to get the path of the list object itself.
      engine::Object* list = h.Obj(content.substr(0, content.size() - 1));
      // Only the template and the two new rows remain: the earlier rows went at the end of a frame.
      ASSERT_TRUE(h.RunUntil([&] { return list->child_count() == 3u; })) << "template and two rows";
      // Half a second more shows that the count stays at three and was not just passing through
      // it.
      h.Advance(0.5);
      EXPECT_EQ(list->child_count(), 3u);
      home()->CloseGames();
      EXPECT_FALSE(h.Shown("Canvas/gamesList"));
    }
    // Leaves the home screen so that the next round starts it afresh with its own balance.
    h.Load("Teardown");
  }
}

TEST_F(HomeScreen, APickEntersTheRoomOnlyOnceVoiceIsReady) {
  SignedIn(100);
  h.store.SetInt(keys::kIsFriendly, 1);
  h.store.SetInt(keys::kIsOwner, 1);
  h.store.SetInt(keys::kIsWatcher, 1);
  // The voice server stops answering: its set-up hangs half-way.
  ASSERT_EQ(kill(voice_server.pid(), SIGSTOP), 0);
  h.Load("Homepage");
  home()->PlayScoreGame();
  const std::string row = "Canvas/gamesList/Panel/List/Viewport/Content/12/Button";
  ASSERT_TRUE(h.RunUntil([&] { return h.Obj(row) != nullptr; }));
  // Starts at a value the final check does not accept, so kInitialised can only come from the hook
  // below.
  voice::InitState state_at_load = voice::InitState::kUninitialised;
  // Samples the voice state at the moment LoadingRoom loads. Reading it after RunUntil returned
  // would not show whether voice was ready before the entry or just after it.
  h.engine.scenes().on_scene_loaded = [&](const std::string& scene) {
    if (scene == "LoadingRoom") state_at_load = h.voice.init_state();
  };
  ASSERT_TRUE(button(row)->Click());
  // Gives a premature entry both frames and clock time to happen before the scene is checked.
  for (int i = 0; i < 200; ++i) h.engine.Tick();
  h.Advance(2);
  EXPECT_EQ(h.active_scene(), "Homepage");
  EXPECT_NE(h.voice.init_state(), voice::InitState::kInitialised);
  // The choice is stored at once, while the entry is still waiting for voice: id 12 with game_id
  // 4.
  EXPECT_EQ(h.store.GetInt(keys::kGameId), 12);
  EXPECT_EQ(h.store.GetInt(keys::kScenarioId), 4);
  EXPECT_FALSE(h.store.HasKey(keys::kIsFriendly));
  EXPECT_FALSE(h.store.HasKey(keys::kIsOwner));
  EXPECT_TRUE(h.store.HasKey(keys::kIsWatcher)) << "removed only on the way into the room";

  // Wakes the frozen server; the pending set-up then completes and the waiting pick goes through
  // without a second click.
  ASSERT_EQ(kill(voice_server.pid(), SIGCONT), 0);
  ASSERT_TRUE(h.RunUntil([&] { return h.active_scene() == "LoadingRoom"; }));
  EXPECT_EQ(state_at_load, voice::InitState::kInitialised);
  EXPECT_FALSE(h.store.HasKey(keys::kIsWatcher));
}

TEST_F(HomeScreen, APickWithTooFewCoinsIsRefused) {
  SignedIn(100);
  h.Load("Homepage");
  home()->PlayScoreGame();
  const std::string row = "Canvas/gamesList/Panel/List/Viewport/Content/11/Button";
  ASSERT_TRUE(h.RunUntil([&] { return h.Obj(row) != nullptr; }));
  // The list was opened with enough coins and the balance drops afterwards, so the refusal has to
  // come from a second check made at the pick. It comes before the game keys are written.
  h.store.SetInt(keys::kCoins, 99);
  ASSERT_TRUE(button(row)->Click());
  EXPECT_EQ(NoteText(), "سکه کافی برای ورود به بازی ندارید!");
  EXPECT_FALSE(h.store.HasKey(keys::kGameId));
}

namespace {
// Adds the route to the return box. Offer takes a JSON array as text and pastes it into the
// answer; call SignedIn before it. A failing ASSERT inside Offer leaves Offer alone, not the test
// that called it.
struct OpenGame : HomeScreen {
  void Offer(const std::string& games) {
    server.Answer("/api/lobbies/has-open", {.body = R"({"status":true,"data":{"games":)" + games + "}}"});
    // Taken before the load, so that in a test that offers twice the request of the first round is
    // not mistaken for the new one.
    size_t before = Count("/api/lobbies/has-open");
    h.Load("Homepage");
    ASSERT_TRUE(h.RunUntil([&] { return Count("/api/lobbies/has-open") > before; }));
    ASSERT_TRUE(h.RunUntil([&] { return h.http.in_flight() == 0; })) << "the answer was read";
    h.engine.Tick();
    EXPECT_FALSE(h.Shown("Canvas/backToGameBox")) << "offered after a second";
    // The box appears one second after the answer; 1.05 steps just over that, while the check
    // above it sees the box still hidden.
    h.Advance(1.05);
    ASSERT_TRUE(h.Shown("Canvas/backToGameBox"));
    EXPECT_FALSE(h.Shown("Canvas/loader"));
    EXPECT_FALSE(button("Canvas/bottomPanelObj/friendlyGame")->interactable);
  }
};
}  // namespace

// The stored id is 5 and so is owner_id, which makes the player the owner. A null password means
// direct entry, and the password kept from an earlier lobby has to go. Forty coins are enough to
// return, although a ranked pick needs a hundred.
TEST_F(OpenGame, ReturnEntersWithTheGamesKeys) {
  SignedIn(40);
  h.store.SetString(keys::kLobbyPassword, "old");
  Offer(R"([{"id":21,"game_id":6,"owner_id":5,"is_friendly":true,"password":null}])");
  ASSERT_TRUE(button("Canvas/backToGameBox/Panel/backToGame")->Click());
  EXPECT_FALSE(h.Shown("Canvas/backToGameBox"));
  EXPECT_FALSE(button("Canvas/backToGameBox/Panel/backToGame")->interactable);
  EXPECT_EQ(h.store.GetInt(keys::kGameId), 21);
  EXPECT_EQ(h.store.GetInt(keys::kScenarioId), 6);
  EXPECT_EQ(h.store.GetInt(keys::kIsOwner), 1);
  EXPECT_EQ(h.store.GetInt(keys::kIsFriendly), 1);
  EXPECT_FALSE(h.store.HasKey(keys::kLobbyPassword));
  ASSERT_TRUE(h.RunUntil([&] { return h.active_scene() == "LoadingRoom"; }));
}

// owner_id 8 differs from the stored 5 and is_friendly is false, so both keys stay absent instead
// of being set to 0. A non-null password opens the box in place of the entry.
TEST_F(OpenGame, AProtectedGameAsksForItsPassword) {
  SignedIn(40);
  Offer(R"([{"id":21,"game_id":6,"owner_id":8,"is_friendly":false,"password":"x"}])");
  ASSERT_TRUE(button("Canvas/backToGameBox/Panel/backToGame")->Click());
  EXPECT_TRUE(h.Shown("Canvas/passwordBox"));
  EXPECT_FALSE(h.store.HasKey(keys::kIsOwner));
  EXPECT_FALSE(h.store.HasKey(keys::kIsFriendly));
  // A second passes with the box open to show that nothing enters the room behind it.
  h.Advance(1);
  EXPECT_EQ(h.active_scene(), "Homepage");
}

// The answer holds just a word and no balance, so the screen works out the new one itself. With
// "deleted", 40 - 100 gives -60, with no stop at zero; with "none" the 40 coins stay.
TEST_F(OpenGame, AbandoningCostsAHundredCoinsEvenBelowZero) {
  struct Case {
    std::string answer;
    int coins_after;
    std::string note;
  };
  for (const Case& c : {Case{"deleted", -60, "با این تصمیم ۱۰۰ سکه از دست دادید!"},
                        Case{"none", 40, "امیدواریم گاد دیگه ای در بازی باشه!"}}) {
    SCOPED_TRACE(c.answer);
    SignedIn(40);
    server.Answer("/api/lobbies/close-open",
                  {.body = R"({"status":true,"data":{"response":")" + c.answer + R"("}})"});
    Offer(R"([{"id":21,"game_id":6,"owner_id":5,"is_friendly":false,"password":null}])");
    ASSERT_TRUE(button("Canvas/backToGameBox/Panel/deleteGame")->Click());
    EXPECT_FALSE(h.Shown("Canvas/backToGameBox"));
    EXPECT_FALSE(button("Canvas/backToGameBox/Panel/deleteGame")->interactable);
    ASSERT_TRUE(h.RunUntil([&] { return h.Shown("Canvas/notification"); }));
    EXPECT_EQ(NoteText(), c.note);
    EXPECT_EQ(h.store.GetInt(keys::kCoins), c.coins_after);
    EXPECT_EQ(h.Find<engine::Label>("Canvas/TopBar/Coins/coins")->text,
              foundation::InternalHelper::ConvertToPersianNumber(std::to_string(c.coins_after)));
    EXPECT_TRUE(button("Canvas/bottomPanelObj/friendlyGame")->interactable);
    EXPECT_TRUE(button("Canvas/bottomPanelObj/scoreGame")->interactable);
    EXPECT_EQ(h.Find<engine::Animator>("Canvas/bottomPanelObj")->current_state, "Button Box Show");
    h.Load("Teardown");
  }
}

// The number is chosen for its characters: + becomes %2B, the blank %20 and & %26. Left raw, the &
// would begin a new query parameter and cut the text short. The fixed words around the two values
// are expected unescaped.
TEST_F(HomeScreen, SupportLinkEscapesTheNameAndTheNumber) {
  SignedIn(100);
  h.store.SetString(keys::kPhone, "+98 912&x");
  h.Load("Homepage");
  ASSERT_TRUE(button("Canvas/menuObj/Items/GoSupport")->Click());
  ASSERT_EQ(h.urls.opened().size(), 1u);
  EXPECT_EQ(h.urls.opened()[0], std::string("tg://resolve?domain=") + mafia::build::kSupportAccount +
                                    "&text=#Homepage - Username: `" +
                                    platform::http::PercentEncode("علی رضا") +
                                    "` - Phone Number: `%2B98%20912%26x`");
  EXPECT_NE(h.urls.opened()[0].find("%20"), std::string::npos) << "the name's blank is escaped";
}

// The clipboard text ends with the stored promo code. This notice closes after two seconds, not
// the five of SendNotification: 1.9 is still inside, and 1.9 + 0.2 = 2.1 is past it.
TEST_F(HomeScreen, InvitationGoesToTheClipboardAndTheBoxShowsForTwoSeconds) {
  SignedIn(100);
  h.Load("Homepage");
  ASSERT_TRUE(button("Canvas/menuObj/Items/GoAffiliation")->Click());
  EXPECT_EQ(
      h.clipboard.GetText(),
      std::string("از شما دعوت میکنم به مافیا تارولو ملحق شوید!\n"
                  "اینجا بهترین بازیکنان مافیا حضور دارند. میتوانید برنامه را از لینک زیر دانلود کنید:\n") +
          mafia::build::kDownloadUrl +
          "\nلطفا پس از ثبت نام کد زیر را در منو و در بخش 'ثبت کد' وارد کنید:\nPROMO7");
  EXPECT_TRUE(h.Shown("Canvas/notification"));
  EXPECT_EQ(NoteText(), "کد دعوت شما کپی شد!") << "the scene's own text";
  h.Advance(1.9);
  EXPECT_TRUE(h.Shown("Canvas/notification"));
  h.Advance(0.2);
  EXPECT_FALSE(h.Shown("Canvas/notification"));
}

// A second notice replaces the text but does not extend the time. At 3 + 2.1 = 5.1 seconds the
// first timer has run out and hides the box, although the second notice is only 2.1 seconds old.
TEST_F(HomeScreen, OverlappingNoticesShareTheBoxAndTheFirstTimerHidesIt) {
  SignedIn(100);
  h.Load("Homepage");
  home()->SendNotification("اول");
  h.Advance(3);
  home()->SendNotification("دوم");
  EXPECT_EQ(NoteText(), "دوم");
  h.Advance(2.1);
  EXPECT_FALSE(h.Shown("Canvas/notification"));
}

TEST_F(HomeScreen, MenuTogglesAndNavigationReportsTheScene) {
  SignedIn(100);
  h.Load("Homepage");
  auto* menu = h.Find<engine::Animator>("Canvas/menuObj");
  ASSERT_TRUE(button("Canvas/TopBar/menuButton")->Click());
  EXPECT_EQ(menu->current_state, "Menu Show");
  EXPECT_TRUE(home()->menu_opened());
  // The same method closes what the button opened, so the state kept in menu_opened() has to
  // follow the animation both ways.
  home()->Menu();
  EXPECT_EQ(menu->current_state, "Menu Hide");
  EXPECT_FALSE(home()->menu_opened());

  // The boxes are opened by hand, all four together, so that one call has to close every one of
  // them and not just the box last used.
  for (const char* box : {"changeNameBox", "createLobbyBox", "createScenarioBox", "passwordBox"})
    h.Obj(std::string("Canvas/") + box)->SetActive(true);
  home()->CloseSmallBoxes();
  for (const char* box : {"changeNameBox", "createLobbyBox", "createScenarioBox", "passwordBox"})
    EXPECT_FALSE(h.Shown(std::string("Canvas/") + box)) << box;

  ASSERT_TRUE(button("Canvas/menuObj/Items/GoRoles")->Click());
  h.engine.Tick();
  EXPECT_EQ(h.active_scene(), "Roles");
  EXPECT_NE(h.CrashReports().find(R"("stack_trace":"Roles")"), std::string::npos);
}

TEST_F(HomeScreen, AVoiceServiceThatCannotStartIsRetriedAndThePlayerIsTold) {
  SignedIn(150);
  // Nothing answers on the voice port.
  kill(voice_server.pid(), SIGKILL);
  h.Load("Homepage");
  ASSERT_TRUE(h.RunUntil([&] { return h.voice.init_state() == voice::InitState::kUninitialised; }, 20));
  // Each round moves the clock on by 2.1 and then lets an attempt in progress settle. The loop
  // ends as soon as the notice appears; eight is just an upper bound, and the checks after it
  // decide the result.
  for (int i = 0; i < 8 && NoteText() != "اتصال به گفتگوی صوتی برقرار نشد؛ لطفا دوباره تلاش کنید."; ++i) {
    h.Advance(2.1);
    h.RunUntil([&] { return h.voice.init_state() != voice::InitState::kInitialising; }, 20);
  }
  EXPECT_EQ(NoteText(), "اتصال به گفتگوی صوتی برقرار نشد؛ لطفا دوباره تلاش کنید.");
  EXPECT_TRUE(h.Shown("Canvas/notification"));
  EXPECT_GE(h.crash.report_count(), 3u) << "three attempts, each reported";
  // The open game check still runs: the home screen is usable.
  ASSERT_TRUE(h.RunUntil([&] { return button("Canvas/bottomPanelObj/friendlyGame")->interactable; }));
}
