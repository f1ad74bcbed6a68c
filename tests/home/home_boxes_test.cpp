// The boxes of the home screen on the real local stack: friendly lobbies (list, create, password,
// join), the scenario creation, the name change, promotion codes and the sign-out.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/format/store_keys.h"
#include "home/homepage.h"
#include "home/scenes.h"
#include "mafia/build_settings.h"
#include "tests/account/screen_harness.h"
#include "tests/support/mumble/mumble_server.h"
#include "tests/support/server/game_server.h"

namespace keys = foundation::keys;

namespace {

// The two servers are declared before the harness because its settings take their addresses, and
// so they are also destroyed after it.
struct HomeBoxes : ::testing::Test {
  testsupport::MumbleServer voice_server;
  testsupport::GameServer server;
  screens_test::Harness h{screens_test::ServerAt(server.base(), voice_server.ClientSettings())};
  testsupport::Account me, other;

  void SetUp() override {
    h.RegisterScenes();
    me = server.SignIn("پویا");
    other = server.SignIn("سارا");
  }
  // Asks the server directly with the account's token, past the client under test, so that a test
  // can compare the client's stored values with the server's own.
  nlohmann::json Profile(const testsupport::Account& a) {
    auto r = server.Get("api/auth/view/" + std::string(mafia::build::kAppVersion), a.token);
    return nlohmann::json::parse(r.body)["data"];
  }
  // What the sign-in leaves in the store, from the server's own profile.
  void SignedIn(const testsupport::Account& a) {
    // Starts from an empty store, so that nothing the previous player left, such as the owner flag
    // of a created lobby, reaches the next one when a test changes accounts.
    h.store.DeleteAll();
    auto p = Profile(a);
    h.store.SetInt(keys::kVerified, 1);
    h.store.SetInt(keys::kId, static_cast<int32_t>(a.id));
    h.store.SetString(keys::kToken, a.token);
    h.store.SetString(keys::kName, a.name);
    h.store.SetString(keys::kPhone, a.phone);
    h.store.SetInt(keys::kCoins, p.value("coins", 0));
    h.store.SetInt(keys::kGems, p.value("gems", 0));
  }
  // Signs the account in through the store and loads the home screen, then runs until the friendly
  // game button can be pressed, which is the point from which the tests may click.
  void Home(const testsupport::Account& a) {
    SignedIn(a);
    h.Load("Homepage");
    ASSERT_TRUE(h.RunUntil([&] { return button("Canvas/bottomPanelObj/friendlyGame")->interactable; }));
  }
  Homepage* home() { return h.Obj("Canvas")->Get<Homepage>(); }
  engine::Button* button(const std::string& path) { return h.Find<engine::Button>(path); }
  engine::Label* label(const std::string& path) { return h.Find<engine::Label>(path); }
  engine::InputField* input(const std::string& path) { return h.Find<engine::InputField>(path); }
  bool Press(const std::string& path) { return button(path)->Click(); }
  // Both conditions are needed: an answer may have arrived while the loader still covers the
  // screen.
  bool Settled() { return h.http.in_flight() == 0 && !h.Shown("Canvas/loader"); }
};

const std::string kRows = "Canvas/lobbyBox/Panel/List/Viewport/Content/";
const std::string kCreate = "Canvas/createLobbyBox/Panel/";

}  // namespace

// Two players take turns on one harness: the first creates a protected lobby, then the second
// finds it in the list and enters with the password. The lobby id read from the first player's
// store ties the two halves together.
TEST_F(HomeBoxes, AFriendlyLobbyIsCreatedListedAndJoinedWithItsPassword) {
  Home(me);
  ASSERT_TRUE(Press("Canvas/bottomPanelObj/friendlyGame"));
  ASSERT_TRUE(h.Shown("Canvas/lobbyBox"));
  ASSERT_TRUE(Press("Canvas/lobbyBox/Panel/CreateLobby"));
  ASSERT_TRUE(h.Shown("Canvas/createLobbyBox"));
  auto* scenarios = h.Find<engine::Dropdown>(kCreate + "Scenario");
  // The scenarios arrive after the box has opened, so the search below has to wait for them.
  ASSERT_TRUE(h.RunUntil([&] { return !scenarios->options.empty(); }));
  auto quick = std::find(scenarios->options.begin(), scenarios->options.end(), "سریع");
  ASSERT_NE(quick, scenarios->options.end());
  // The option is found by its text, so the test does not depend on the order of the list; the
  // distance from the beginning is its index, 2 for the third option.
  scenarios->Select(static_cast<int>(quick - scenarios->options.begin()));

  // An empty name is refused before anything is sent.
  ASSERT_TRUE(Press(kCreate + "Submit"));
  EXPECT_EQ(label(kCreate + "Result")->text, "نام لابی نباید خالی باشد!");
  EXPECT_EQ(label(kCreate + "Result")->color, engine::Color::Red());
  EXPECT_TRUE(button(kCreate + "Submit")->interactable);

  input(kCreate + "Name")->SetTextFromUser("شب دوستان");
  input(kCreate + "Password")->SetTextFromUser("rz42");
  ASSERT_TRUE(Press(kCreate + "Submit"));
  ASSERT_TRUE(h.RunUntil([&] { return h.active_scene() == "LoadingRoom"; }));
  EXPECT_EQ(h.store.GetInt(keys::kIsOwner), 1);
  EXPECT_EQ(h.store.GetInt(keys::kIsFriendly), 1);
  const int32_t lobby = h.store.GetInt(keys::kGameId);
  EXPECT_GT(lobby, 0);

  // Another player sees the protected lobby in Persian, with Persian digits.
  Home(other);
  ASSERT_TRUE(Press("Canvas/bottomPanelObj/friendlyGame"));
  // Each row is named by its lobby id, so lobby 7 has its name label at Content/7/Name.
  const std::string row = kRows + std::to_string(lobby) + "/";
  ASSERT_TRUE(h.RunUntil([&] { return h.http.in_flight() == 0; }));
  h.Advance(1.05);
  ASSERT_TRUE(h.RunUntil([&] { return h.Obj(row + "Name") != nullptr; }));
  EXPECT_EQ(label(row + "Name")->text, "شب دوستان (خصوصی)");
  EXPECT_EQ(label(row + "Owner")->text, "پویا");
  EXPECT_EQ(label(row + "Game")->text, "سریع (فعلا بدون گاد)");
  // Persian digits are multi-byte in UTF-8 and contain no ASCII bytes, so this byte search finds
  // Latin digits only.
  EXPECT_EQ(label(row + "State")->text.find_first_of("0123456789"), std::string::npos)
      << label(row + "State")->text;

  ASSERT_TRUE(Press(row + "Button"));
  EXPECT_FALSE(button(row + "Button")->interactable);
  ASSERT_TRUE(h.Shown("Canvas/passwordBox"));
  EXPECT_EQ(h.store.GetInt(keys::kGameId), lobby);
  // Home emptied the store, so the flag would be here only if pressing the row had written it; a
  // guest must not be taken for the owner.
  EXPECT_FALSE(h.store.HasKey(keys::kIsOwner));

  struct Case {
    const char* password;
    bool enters;
  };
  // The wrong password comes first because the right one leaves the home screen. The second round
  // also shows that the box stays usable after a refusal.
  for (Case c : {Case{"wrong", false}, Case{"rz42", true}}) {
    SCOPED_TRACE(c.password);
    input("Canvas/passwordBox/Panel/Name")->SetTextFromUser(c.password);
    ASSERT_TRUE(Press("Canvas/passwordBox/Panel/Submit"));
    // Read straight after the press, before the engine runs on, so it is still the progress text.
    // The refusal below must have replaced it.
    EXPECT_EQ(label("Canvas/passwordBox/Panel/Result")->text, "در حال ارتباط با سرور ...");
    if (c.enters) {
      ASSERT_TRUE(h.RunUntil([&] { return h.active_scene() == "LoadingRoom"; }))
          << label("Canvas/passwordBox/Panel/Result")->text;
      EXPECT_EQ(h.store.GetString(keys::kLobbyPassword), "rz42");
    } else {
      ASSERT_TRUE(h.RunUntil([&] { return Settled(); }));
      EXPECT_EQ(label("Canvas/passwordBox/Panel/Result")->color, engine::Color::Red());
      EXPECT_NE(label("Canvas/passwordBox/Panel/Result")->text, "در حال ارتباط با سرور ...");
      EXPECT_EQ(h.active_scene(), "Homepage");
      h.Advance(1.05);
    }
  }
}

TEST_F(HomeBoxes, RefreshTwiceQuicklyFetchesOnce) {
  Home(me);
  ASSERT_TRUE(Press("Canvas/bottomPanelObj/friendlyGame"));
  EXPECT_FALSE(button("Canvas/lobbyBox/Panel/refreshLobbies")->interactable) << "a fetch is under way";
  // Called directly, because the disabled button would not let a second click through. The call
  // must leave the running fetch as it is.
  home()->RefreshLobbies();
  EXPECT_TRUE(Homepage::IsGetting);
  ASSERT_TRUE(h.RunUntil([&] { return h.http.in_flight() == 0; }));
  h.Advance(1.05);
  // The flag is static and so belongs to no single Homepage object; left set, it would carry over
  // to the next home screen in this process.
  ASSERT_TRUE(h.RunUntil([&] { return !Homepage::IsGetting; }));
  EXPECT_TRUE(button("Canvas/lobbyBox/Panel/refreshLobbies")->interactable);
  ASSERT_TRUE(Press("Canvas/lobbyBox/Panel/Close"));
  EXPECT_FALSE(h.Shown("Canvas/lobbyBox"));
}

TEST_F(HomeBoxes, ANewScenarioOpensTheEditorAndOnlyOwnScenariosAreEditable) {
  Home(me);
  home()->OpenCreateScenario();
  const std::string box = "Canvas/createScenarioBox/Panel/";
  input(box + "Name")->SetTextFromUser("سناریوی من");
  // In this box the field named Password holds the number of players: the 6 typed here comes back
  // as kScenarioPlayers.
  input(box + "Password")->SetTextFromUser("6");
  ASSERT_TRUE(Press(box + "Submit"));
  ASSERT_TRUE(h.RunUntil([&] { return h.active_scene() == "Scenario"; }));
  EXPECT_GT(h.store.GetInt(keys::kScenarioId), 0);
  EXPECT_EQ(h.store.GetString(keys::kScenarioName), "سناریوی من");
  EXPECT_EQ(h.store.GetInt(keys::kScenarioPlayers), 6);

  // Signing in again empties the store, so the new scenario can be in the list below only because
  // the server kept it.
  Home(me);
  home()->OpenCreateLobbyBox();
  auto* scenarios = h.Find<engine::Dropdown>(kCreate + "Scenario");
  ASSERT_TRUE(h.RunUntil([&] { return !scenarios->options.empty(); }));
  ASSERT_TRUE(h.Shown(kCreate + "Edit"));
  scenarios->Select(0);  // the administrators' first scenario
  ASSERT_TRUE(Press(kCreate + "Edit"));
  EXPECT_EQ(label("Canvas/notification/notificationText")->text, "این سناریو قابل ویرایش نیست!");
  auto own = std::find(scenarios->options.begin(), scenarios->options.end(), "سناریوی من");
  ASSERT_NE(own, scenarios->options.end());
  scenarios->Select(static_cast<int>(own - scenarios->options.begin()));
  ASSERT_TRUE(Press(kCreate + "Edit"));
  h.engine.Tick();
  EXPECT_EQ(h.active_scene(), "Scenario");
}

// The cases run in order on one account and the balance carries over. The one-letter name costs
// nothing, four accepted changes take it from 60 through 45, 30 and 15 to 0, and the last is
// refused by the server because nothing is left to pay with.
TEST_F(HomeBoxes, NameChangesCostGemsUntilTheServerRefuses) {
  Home(me);
  home()->ChangeName();
  const std::string box = "Canvas/changeNameBox/Panel/";
  struct Case {
    const char* name;
    const char* result;  // empty: the server's text
    engine::Color color;
    int gems;            // the stored balance afterwards
  };
  // 60 gems to start with, 15 a change.
  for (Case c : {Case{"ن", "نام انتخابی میبایست بیش از 2 کارکتر باشد.", engine::Color::Red(), 60},
                 Case{"نیما", "نام شما با موفقیت تغییر کرد.", engine::Color::Green(), 45},
                 Case{"نیما دو", "", engine::Color::Green(), 30}, Case{"نیما سه", "", engine::Color::Green(), 15},
                 Case{"نیما چهار", "", engine::Color::Green(), 0}, Case{"نیما پنج", "", engine::Color::Red(), 0}}) {
    SCOPED_TRACE(c.name);
    input(box + "changeName")->SetTextFromUser(c.name);
    ASSERT_TRUE(Press(box + "Submit"));
    // Noted right after the press, since the count is back at zero once the answer is in. Submit
    // must be disabled exactly when a request went out.
    bool sent = h.http.in_flight() > 0;
    EXPECT_EQ(sent, std::string(c.name) != "ن") << "a one-letter name is refused before sending";
    EXPECT_EQ(button(box + "Submit")->interactable, !sent);
    ASSERT_TRUE(h.RunUntil([&] { return h.http.in_flight() == 0; }));
    h.Advance(1.05);
    EXPECT_TRUE(button(box + "Submit")->interactable);
    EXPECT_FALSE(h.Shown("Canvas/loader"));
    if (*c.result) EXPECT_EQ(label(box + "changeNameResult")->text, c.result);
    EXPECT_EQ(label(box + "changeNameResult")->color, c.color);
    EXPECT_EQ(h.store.GetInt(keys::kGems), c.gems);
    // The default of -1 keeps a profile without a gems field from passing as a balance of 0.
    EXPECT_EQ(Profile(me).value("gems", -1), c.gems) << "the stored balance is the server's";
  }
  EXPECT_EQ(h.store.GetString(keys::kName), "نیما چهار") << "a refused change keeps the name";
  EXPECT_EQ(label("Canvas/TopBar/profileName")->text, "نیما چهار");
  EXPECT_EQ(label("Canvas/TopBar/Gems/gems")->text, "۰");
}

// The code is the other player's own, read from the profile, since a player's invitation code is
// meant for somebody else.
TEST_F(HomeBoxes, AnInvitationCodeGivesCoinsOnceAndABadCodeIsRefused) {
  Home(me);
  const std::string code = Profile(other).value("promo", "");
  ASSERT_FALSE(code.empty());
  // The balance before the first code is the base for every case: the first use adds 1000, and the
  // repeated and the unknown code must both leave it at that sum.
  const int coins = h.store.GetInt(keys::kCoins);
  home()->GoPromotions();
  ASSERT_TRUE(h.Shown("Canvas/promoBox"));
  struct Case {
    std::string code;
    const char* result;
    engine::Color color;
    int coins;
  };
  for (const Case& c : {Case{code, "عملیات با موفقیت انجام شد!", engine::Color::Green(), coins + 1000},
                        Case{code, "عملیات انجام نشد!", engine::Color::Red(), coins + 1000},
                        Case{"NO-SUCH", "عملیات انجام نشد!", engine::Color::Red(), coins + 1000}}) {
    SCOPED_TRACE(c.code);
    input("Canvas/promoBox/Panel/Name")->SetTextFromUser(c.code);
    ASSERT_TRUE(Press("Canvas/promoBox/Panel/Submit"));
    ASSERT_TRUE(h.RunUntil([&] { return Settled(); }));
    EXPECT_EQ(label("Canvas/promoBox/Panel/Result")->text, c.result);
    EXPECT_EQ(label("Canvas/promoBox/Panel/Result")->color, c.color);
    EXPECT_EQ(h.store.GetInt(keys::kCoins), c.coins);
  }
  // The loop checked only the stored balance; this confirms that the server counted the same
  // single reward.
  EXPECT_EQ(Profile(me).value("coins", 0), coins + 1000);
  ASSERT_TRUE(Press("Canvas/promoBox/Panel/Close"));
  EXPECT_FALSE(h.Shown("Canvas/promoBox"));
}

// Answering No must leave the player where they were, so the box can be opened again for Yes.
// After Yes both the stored sign-in and the voice session must be gone, before a second account
// uses the same harness.
TEST_F(HomeBoxes, SignOutEndsTheVoiceSignInAndTheNextAccountSignsInCleanly) {
  Home(me);
  ASSERT_TRUE(h.voice.signed_in());
  EXPECT_EQ(h.voice.signed_in_name(), "پویا");
  home()->ShowLogout();
  ASSERT_TRUE(h.Shown("Canvas/logoutObj"));
  ASSERT_TRUE(Press("Canvas/logoutObj/Panel/No"));
  EXPECT_FALSE(h.Shown("Canvas/logoutObj"));
  home()->ShowLogout();
  ASSERT_TRUE(Press("Canvas/logoutObj/Panel/Yes"));
  ASSERT_TRUE(h.RunUntil([&] { return h.active_scene() == "Authentication"; }));
  EXPECT_FALSE(h.store.HasKey(keys::kToken));
  EXPECT_FALSE(h.store.HasKey(keys::kName));
  EXPECT_FALSE(h.voice.signed_in());
  // Signing out of voice is not enough: the service must be back in its uninitialised state, so
  // the next player's sign-in starts from the beginning.
  EXPECT_EQ(h.voice.init_state(), voice::InitState::kUninitialised);

  Home(other);
  // Home waits only for the button, so the voice sign-in gets a wait of its own before the name is
  // compared.
  ASSERT_TRUE(h.RunUntil([&] { return h.voice.signed_in(); }));
  EXPECT_EQ(h.voice.signed_in_name(), "سارا") << "the voice service speaks for the new player";
}

TEST_F(HomeBoxes, TheXOfTheUnfinishedGameBoxLetsThePlayerUseTheHomeScreen) {
  // Joins straight through the server's interface, so that the player already has an unfinished
  // game when the home screen loads.
  auto answer = server.Get("api/lobbies/join/1", me.token);
  ASSERT_EQ(answer.status, 200);
  SignedIn(me);
  // Loaded without Home, which waits for a play button: here the buttons are checked only after
  // the box has been closed.
  h.Load("Homepage");
  ASSERT_TRUE(h.RunUntil([&] { return h.voice.signed_in() && h.http.in_flight() == 0; }));
  h.Advance(1.05);
  ASSERT_TRUE(h.Shown("Canvas/backToGameBox"));
  ASSERT_TRUE(Press("Canvas/backToGameBox/Panel/Close"));
  EXPECT_FALSE(h.Shown("Canvas/backToGameBox"));
  EXPECT_TRUE(button("Canvas/bottomPanelObj/scoreGame")->interactable);
  EXPECT_TRUE(button("Canvas/bottomPanelObj/friendlyGame")->interactable);
}

// Every side screen, and back: the home screen starts again with its play buttons each time.
TEST_F(HomeBoxes, EverySideScreenLeadsBackToAWorkingHome) {
  // The fixture registers only the harness's own scenes, so the side screens are added before the
  // loop loads them.
  home::RegisterSideScenes(h.engine.scenes(), h.services());
  Home(me);
  for (const char* scene : {"Profile", "Roles", "Histories", "Scores", "Lottery", "Education"}) {
    h.Load(scene);
    h.engine.Tick();
    // The side screen must finish its requests before it is left, so that a late answer cannot
    // land on the home screen that follows.
    ASSERT_TRUE(h.RunUntil([&] { return h.http.in_flight() == 0 && !h.Shown("Canvas/loader"); })) << scene;
    h.Load("Homepage");
    h.engine.Tick();
    bool ok = h.RunUntil([&] { return button("Canvas/bottomPanelObj/friendlyGame")->interactable; });
    ASSERT_TRUE(ok) << "after " << scene;
    // Nothing in the loop signs in to voice by hand, so the session has to be in place after each
    // round trip.
    EXPECT_TRUE(h.voice.signed_in());
  }
}
