// The home screen and the ranked entry on the real local stack: mafia-server with its broker, a real
// voice server, waits on the virtual clock.
#include <gtest/gtest.h>

#include <csignal>
#include <nlohmann/json.hpp>

#include "foundation/format/store_keys.h"
#include "home/homepage.h"
#include "tests/account/screen_harness.h"
#include "tests/support/mumble/mumble_server.h"
#include "tests/support/server/game_server.h"

namespace keys = foundation::keys;

namespace {

// Plays the home screen against a server that keeps its own rooms, so an open game exists because
// an account really joined, not because an answer was prepared. SetUp signs an account in over
// HTTP, SignedIn copies it into the device's store, and loading Homepage then starts the voice
// sign-in and the open game check. A test that wants the return box therefore has to take its seat
// before the load, wait for the check to finish and then let a second pass. Results are read from
// the scene and the store.
voice::Settings VoiceAt(const testsupport::MumbleServer& server) { return server.ClientSettings(); }

// The servers come before the harness because its initializer asks them for their addresses, and
// they outlive it for the same reason.
struct HomeStack : ::testing::Test {
  testsupport::MumbleServer voice_server;
  testsupport::GameServer server;
  screens_test::Harness h{screens_test::ServerAt(server.base(), VoiceAt(voice_server))};
  testsupport::Account me;

  void SetUp() override {
    h.RegisterScenes();
    // The account is made anew for each test, since the fixture is built per test; its token is
    // used both by the screen and by the direct calls in Join.
    me = server.SignIn("پویا");
  }
  // What the sign-in leaves in the store, with a chosen balance.
  void SignedIn(int coins) {
    // Writes to the device's store alone. The chosen balance is not sent to the server, so the
    // coin checks in these tests rest on what the screen reads locally.
    h.store.SetInt(keys::kVerified, 1);
    h.store.SetInt(keys::kId, static_cast<int32_t>(me.id));
    h.store.SetString(keys::kToken, me.token);
    h.store.SetString(keys::kName, me.name);
    h.store.SetString(keys::kPhone, me.phone);
    h.store.SetString(keys::kAvatar, server.base() + "static/avatars/avatar-1.png");
    h.store.SetInt(keys::kCoins, coins);
  }
  Homepage* home() { return h.Obj("Canvas")->Get<Homepage>(); }
  engine::Button* button(const std::string& path) { return h.Find<engine::Button>(path); }
  std::string NoteText() { return h.Find<engine::Label>("Canvas/notification/notificationText")->text; }
  // A wrong status is recorded with the body as its message but does not stop here; a body that is
  // not JSON then makes parse throw, which fails the test.
  nlohmann::json Json(const testsupport::HttpResult& r) {
    EXPECT_EQ(r.status, 200) << r.body;
    return nlohmann::json::parse(r.body);
  }
  // `account` takes a seat in the quick three-player ranked game; returns the room's channel.
  std::string Join(const testsupport::Account& account) {
    auto answer = Json(server.Get("api/lobbies/join/1", account.token));
    EXPECT_TRUE(answer.value("status", false)) << answer.dump();
    // Gives an empty string when the answer has no channel, so a caller that builds an address
    // from it must check first.
    return answer["data"].value("channel", "");
  }
};

}  // namespace

TEST_F(HomeStack, WithoutANameTheStoreIsWipedAndSignInOpens) {
  h.store.SetString(keys::kToken, me.token);
  h.store.SetInt(keys::kCoins, 300);
  h.Load("Homepage");
  h.engine.Tick();
  EXPECT_EQ(h.active_scene(), "Authentication");
  EXPECT_FALSE(h.store.HasKey(keys::kToken));
  EXPECT_FALSE(h.store.HasKey(keys::kCoins));
}

// Walks both sides of the limit in one test: the second SignedIn overwrites the 99 and the second
// load reads the 100.
TEST_F(HomeStack, RankedButtonWithNinetyNineAndAHundredCoins) {
  SignedIn(99);
  h.Load("Homepage");
  EXPECT_FALSE(button("Canvas/bottomPanelObj/scoreGame")->interactable);
  EXPECT_EQ(button("Canvas/bottomPanelObj/scoreGame")->object()->Get<engine::Image>()->color,
            (engine::Color{0.5f, 0.5f, 0.5f, 1}));
  home()->PlayScoreGame();
  EXPECT_EQ(NoteText(), "لطفا ابتدا موجودی خود را افزایش دهید.");
  EXPECT_FALSE(h.Shown("Canvas/gamesList"));

  SignedIn(100);
  h.Load("Homepage");
  EXPECT_TRUE(button("Canvas/bottomPanelObj/scoreGame")->interactable);
  ASSERT_TRUE(button("Canvas/bottomPanelObj/scoreGame")->Click());
  EXPECT_TRUE(h.Shown("Canvas/gamesList"));
  const std::string content = "Canvas/gamesList/Panel/List/Viewport/Content/";
  // The row is named after the server's game id, 1, the same id that Join uses. Its scenario is 2,
  // and the pick stores both.
  ASSERT_TRUE(h.RunUntil([&] { return h.Obj(content + "1") != nullptr; }));
  EXPECT_EQ(h.Find<engine::Label>(content + "1/Name")->text, "بازی سریع سه نفره");
  ASSERT_TRUE(h.RunUntil([&] {
    return h.Find<engine::Image>(content + "1/Mask/Logo")->sprite->texture != nullptr;
  })) << "the game's icon is downloaded into its row";

  // Voice is ready before the click here, so the pick can go straight in; the waiting case has its
  // own test.
  ASSERT_TRUE(h.RunUntil([&] { return h.voice.init_state() == voice::InitState::kInitialised; }));
  ASSERT_TRUE(button(content + "1/Button")->Click());
  ASSERT_TRUE(h.RunUntil([&] { return h.active_scene() == "LoadingRoom"; }));
  EXPECT_EQ(h.store.GetInt(keys::kGameId), 1);
  EXPECT_EQ(h.store.GetInt(keys::kScenarioId), 2);
}

TEST_F(HomeStack, ARankedPickWaitsForTheVoiceSetUp) {
  SignedIn(150);
  ASSERT_EQ(kill(voice_server.pid(), SIGSTOP), 0);  // the voice server hangs: its set-up cannot finish
  h.Load("Homepage");
  home()->PlayScoreGame();
  const std::string row = "Canvas/gamesList/Panel/List/Viewport/Content/1/Button";
  ASSERT_TRUE(h.RunUntil([&] { return h.Obj(row) != nullptr; }));
  // Begins at a state the last check refuses, so the hook must really have seen LoadingRoom load.
  voice::InitState at_load = voice::InitState::kUninitialised;
  h.engine.scenes().on_scene_loaded = [&](const std::string& s) {
    if (s == "LoadingRoom") at_load = h.voice.init_state();
  };
  ASSERT_TRUE(button(row)->Click());
  // Frames and clock time both pass, so an entry that did not wait for voice would show up as a
  // changed scene.
  for (int i = 0; i < 300; ++i) h.engine.Tick();
  h.Advance(3);
  EXPECT_EQ(h.active_scene(), "Homepage");
  ASSERT_EQ(kill(voice_server.pid(), SIGCONT), 0);
  ASSERT_TRUE(h.RunUntil([&] { return h.active_scene() == "LoadingRoom"; }));
  EXPECT_EQ(at_load, voice::InitState::kInitialised);
}

TEST_F(HomeStack, AnOpenGameIsOfferedAndReturnedTo) {
  Join(me);  // a seat in a room still filling
  SignedIn(150);
  h.Load("Homepage");
  ASSERT_TRUE(h.RunUntil([&] { return h.voice.signed_in(); }));
  // The order of the two waits matters: the check is sent after the voice sign-in, so an idle HTTP
  // client before that could just mean that it has not been sent yet.
  ASSERT_TRUE(h.RunUntil([&] { return h.http.in_flight() == 0; }));
  h.Advance(1.05);
  ASSERT_TRUE(h.Shown("Canvas/backToGameBox"));
  EXPECT_FALSE(button("Canvas/bottomPanelObj/friendlyGame")->interactable);
  ASSERT_TRUE(button("Canvas/backToGameBox/Panel/backToGame")->Click());
  ASSERT_TRUE(h.RunUntil([&] { return h.active_scene() == "LoadingRoom"; }));
  EXPECT_EQ(h.store.GetInt(keys::kGameId), 1);
  EXPECT_EQ(h.store.GetInt(keys::kScenarioId), 2);
  // The room is neither friendly nor owned by this player, and that is stored as missing keys, not
  // as zeros.
  EXPECT_FALSE(h.store.HasKey(keys::kIsFriendly));
  EXPECT_FALSE(h.store.HasKey(keys::kIsOwner));
}

// A charge needs a game that is running. Three seats fill the room, and each player must then call
// start with its own token; only after that does giving up cost coins: 40 - 100 = -60.
TEST_F(HomeStack, AbandoningARunningGameCostsAHundredCoinsEvenBelowZero) {
  // Three players fill the quick room and each shows its card: the game runs.
  auto second = server.SignIn("دوم"), third = server.SignIn("سوم");
  std::string channel = Join(me);
  Join(second);
  Join(third);
  // The channel becomes part of the start address below, so an empty one ends the test here.
  ASSERT_FALSE(channel.empty());
  for (auto* a : {&me, &second, &third}) Json(server.Get("api/lobbies/start/" + channel, a->token));

  SignedIn(40);
  h.Load("Homepage");
  ASSERT_TRUE(h.RunUntil([&] { return h.voice.signed_in(); }));
  ASSERT_TRUE(h.RunUntil([&] { return h.http.in_flight() == 0; }));
  h.Advance(1.05);
  ASSERT_TRUE(h.Shown("Canvas/backToGameBox"));
  ASSERT_TRUE(button("Canvas/backToGameBox/Panel/deleteGame")->Click());
  ASSERT_TRUE(h.RunUntil([&] { return h.Shown("Canvas/notification"); }));
  EXPECT_EQ(NoteText(), "با این تصمیم ۱۰۰ سکه از دست دادید!");
  EXPECT_EQ(h.store.GetInt(keys::kCoins), -60);
  // The minus sign stays as it is and only the digits are turned into Persian ones.
  EXPECT_EQ(h.Find<engine::Label>("Canvas/TopBar/Coins/coins")->text, "-۶۰");
  EXPECT_TRUE(button("Canvas/bottomPanelObj/scoreGame")->interactable);
  EXPECT_TRUE(button("Canvas/bottomPanelObj/friendlyGame")->interactable);

  // Nothing is open any more: the next visit offers nothing.
  h.Load("Homepage");
  // The friendly button comes on when the check finds nothing open, which makes it the sign that
  // the second visit has its answer.
  ASSERT_TRUE(h.RunUntil([&] { return button("Canvas/bottomPanelObj/friendlyGame")->interactable; }));
  EXPECT_FALSE(h.Shown("Canvas/backToGameBox"));
}

// One of three seats is taken, so the game has not begun. The same button that costs a hundred
// coins in a running game leaves the 40 untouched here and shows the other note.
TEST_F(HomeStack, LeavingARoomStillFillingCostsNothing) {
  Join(me);
  SignedIn(40);
  h.Load("Homepage");
  // Both conditions are tested in the same frame, so an idle client counts only once the voice
  // sign-in is done.
  ASSERT_TRUE(h.RunUntil([&] { return h.voice.signed_in() && h.http.in_flight() == 0; }));
  h.Advance(1.05);
  ASSERT_TRUE(button("Canvas/backToGameBox/Panel/deleteGame")->Click());
  ASSERT_TRUE(h.RunUntil([&] { return h.Shown("Canvas/notification"); }));
  EXPECT_EQ(NoteText(), "امیدواریم گاد دیگه ای در بازی باشه!");
  EXPECT_EQ(h.store.GetInt(keys::kCoins), 40);
}
