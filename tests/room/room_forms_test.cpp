// The special answers and the day box on a room connected to a real broker: each form, pressed
// through its scene button, hides itself and sends exactly its act; the speaker's box points at a seat
// for everyone, opens a profile, and reports a player once.
#include <gtest/gtest.h>

#include <functional>

#include "engine/scene_manager.h"
#include "tests/room/room_channel_fixture.h"

namespace roomtest {
namespace {

using room::LoadingRoom;
namespace keys = foundation::keys;

// Works on a room that ConnectedRoom has already put on its channel. Tests remember
// server.request_count(), press a scene button, then ask SentSince for what that press sent.
class Forms : public ConnectedRoom {
 protected:
  // Decision and telemetry requests since `from`, once every transfer has ended.
  std::vector<std::string> SentSince(size_t from) {
    // Settling comes first because a request still in flight would be missing from the log, and a
    // row that expects nothing would then pass too early.
    Settle();
    std::vector<std::string> paths;
    auto all = server.requests();
    // Requests outside these two prefixes, such as the /api/auth/get/ one made for a profile, are
    // left out, so they cannot upset the exact comparisons.
    for (size_t i = from; i < all.size(); ++i)
      if (all[i].path.rfind("/api/lobbies/action/", 0) == 0 || all[i].path.rfind("/api/lobbies/telemetry/", 0) == 0)
        paths.push_back(all[i].path);
    return paths;
  }
  engine::Button* ButtonAt(LoadingRoom& r, const std::string& path) {
    return r.canvas->Find<engine::Button>(path);
  }
  bool Shown(LoadingRoom& r, const std::string& path) { return r.canvas->Find(path)->active_in_hierarchy(); }
};

TEST_F(Forms, EachFormSendsExactlyItsActAndPutsItselfAway) {
  LoadingRoom& r = Connected();
  // Each object has its own active flag, so a nested form like Keeper/Ask is on screen only if the
  // box, Keeper and Ask are all switched on.
  auto open = [&](std::initializer_list<const char*> panels) {
    r.additionalBox->SetActive(true);
    for (const char* p : panels) r.additionalBox->Find(p)->SetActive(true);
  };
  auto type = [&](const char* field, const std::string& text) {
    r.canvas->Find<engine::InputField>(field)->SetTextFromUser(text);
  };
  // The rows run in order on one room and share its store and scene, so the order matters: the
  // empty letter row types nothing and relies on the Zodiak row before it having emptied the
  // field.
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string press;  // a scene button, or "" to call `call`
    std::function<void()> call;
    std::vector<std::string> sent;
    std::vector<std::string> hidden;
    // Whether the press must leave the Understood clip on Vocal. An empty `hidden` list, by
    // contrast, only means that the row checks no panel.
    bool understood;
  } cases[] = {
      {"the keeper agrees to defuse",
       [&] {
         store.SetString(keys::kRoleName, "Keeper");
         open({"Keeper", "Keeper/Ask"});
       },
       "AdditionalBox/Keeper/Ask/Yes", nullptr, {"/api/lobbies/action/room-a/defuse/1/1"},
       {"AdditionalBox/Keeper/Ask", "AdditionalBox/Keeper", "AdditionalBox"}, true},
      {"the keeper declines", [&] { open({"Keeper", "Keeper/Ask"}); }, "AdditionalBox/Keeper/Ask/No", nullptr,
       {"/api/lobbies/action/room-a/defuse/1/0"}, {"AdditionalBox/Keeper"}, true},
      {"the keeper's code",
       [&] {
         open({"Keeper", "Keeper/Code"});
         type("AdditionalBox/Keeper/Code/Input", "4321");
       },
       "AdditionalBox/Keeper/Code/Send", nullptr, {"/api/lobbies/action/room-a/defusecode/1/4321"},
       {"AdditionalBox/Keeper/Code", "AdditionalBox"}, true},
      {"the keeper's empty code sends nothing",
       [&] {
         open({"Keeper", "Keeper/Code"});
         type("AdditionalBox/Keeper/Code/Input", "");
       },
       "AdditionalBox/Keeper/Code/Send", nullptr, {}, {}, false},
      {"the bomber's code goes with the bombed seat",
       [&] {
         // The stored seat becomes the segment before the code, giving bomb/1/3/0042. The code
         // travels as text, so its leading zeros must survive.
         store.SetInt(keys::kBombed, 3);
         open({"Bomber", "Bomber/Code"});
         type("AdditionalBox/Bomber/Code/Input", "0042");
       },
       "AdditionalBox/Bomber/Code/Send", nullptr, {"/api/lobbies/action/room-a/bomb/1/3/0042"},
       {"AdditionalBox/Bomber/Code", "AdditionalBox/Bomber", "AdditionalBox"}, true},
      {"Zodiak's letter",
       [&] {
         open({"Zodiak"});
         // The letter holds spaces, a slash and a question mark on purpose. The expected path is
         // the decoded one, so it matches only if the client escapes them: a raw question mark
         // would start the query and cut the letter short.
         type("AdditionalBox/Zodiak/Letter", "نامه ای به شهر / ؟");
       },
       "AdditionalBox/Zodiak/Send", nullptr, {"/api/lobbies/action/room-a/zodiakletter/1/1/نامه ای به شهر / ؟"},
       {"AdditionalBox/Zodiak", "AdditionalBox"}, true},
      {"an empty letter sends nothing", [&] { open({"Zodiak"}); }, "AdditionalBox/Zodiak/Send", nullptr, {}, {},
       false},
      {"Nostra plays with the mafia", [&] { open({"Nostra", "Nostra/Choose"}); }, "AdditionalBox/Nostra/Choose/Mafia",
       nullptr, {"/api/lobbies/action/room-a/nostrachoice/1/0"}, {"AdditionalBox/Nostra", "AdditionalBox"}, false},
      {"Nostra plays with the citizens", [&] { open({"Nostra", "Nostra/Choose"}); },
       "AdditionalBox/Nostra/Choose/Citizen", nullptr, {"/api/lobbies/action/room-a/nostrachoice/1/1"},
       {"AdditionalBox/Nostra/Choose", "AdditionalBox"}, false},
      {"the gun is raised", [&] { r.Gun->object()->SetActive(true); }, "", [&] { r.GunUp(); },
       {"/api/lobbies/action/room-a/gunup/1/1"}, {"MainPanel/Gun"}, false},
      {"the step's telemetry", nullptr, "", [&] { r.StartRoutine(r.Telemetry()); },
       {"/api/lobbies/telemetry/room-a/1"}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The box and the clip are reset so that one row cannot pass on what the last one left.
    // Without this, the clip set when the keeper agrees would still be there when he declines.
    r.additionalBox->SetActive(false);
    r.Vocal->clip = nullptr;
    if (c.prepare) c.prepare();
    // Counted after `prepare`, so only requests from the press itself are compared.
    size_t from = server.request_count();
    if (!c.press.empty())
      EXPECT_TRUE(ButtonAt(r, c.press)->Click());
    else
      c.call();
    // The whole list is compared, so an extra or repeated request fails as well, and {} demands
    // silence. The wait inside SentSince also gives the form time to close before the checks
    // below.
    EXPECT_EQ(SentSince(from), c.sent);
    // The object's own flag is read, because a child of a closed box is off screen even when the
    // child itself was never hidden.
    for (const std::string& h : c.hidden) EXPECT_FALSE(r.canvas->Find(h)->active_self()) << h;
    EXPECT_EQ(r.Vocal->clip == r.Understood, c.understood);
  }
  EXPECT_TRUE(r.canvas->Find<engine::InputField>("AdditionalBox/Zodiak/Letter")->text.empty())
      << "the letter is emptied once sent";
  EXPECT_FALSE(r.Gun->interactable);
}

TEST_F(Forms, TheSpeakersBoxPointsReportsOnceAndOthersSeeTheInfoBox) {
  LoadingRoom& r = Connected();
  auto seat = [&](int s) { return r.playersObjects[s]->Get<engine::Button>(); };
  // With true, another player's seat opens the day box and the own seat, 1, opens the info box.
  // With false, as seat 3 shows below, another player's seat opens the info box too.
  r.LinkPlayersDayVoid(true);
  EXPECT_TRUE(seat(2)->Click());
  EXPECT_EQ(LoadingRoom::clickedPlayer, 2);
  EXPECT_TRUE(r.dayClickBox->active_self());
  EXPECT_FALSE(r.infoBox->active_self());

  EXPECT_TRUE(ButtonAt(r, "DayClickBox/Cover")->Click());
  EXPECT_FALSE(r.dayClickBox->active_self());
  auto published = Published();
  // A count of exactly one also rules out a second publish from the same press.
  ASSERT_EQ(Count(published, R"("state":"DailyBox")"), 1u);
  EXPECT_EQ(Count(published, R"("action":"Cover")"), 1u);
  EXPECT_EQ(Count(published, R"("player":2)"), 1u);

  size_t from = server.request_count();
  // Cover closed the box, so the seat has to be clicked again before Report can be pressed.
  EXPECT_TRUE(seat(2)->Click());
  EXPECT_TRUE(ButtonAt(r, "DayClickBox/Report")->Click());
  EXPECT_EQ(r.notificationText->text, "کاربر خاطی گزارش شد.");
  EXPECT_TRUE(seat(2)->Click());
  EXPECT_TRUE(ButtonAt(r, "DayClickBox/Report")->Click());
  EXPECT_EQ(r.notificationText->text, "این کاربر قبلا گزارش شده است!");
  // Two presses, one request: the second is answered on the client with the "already reported"
  // text. In report/1/2 the own seat comes first, then the picked one.
  EXPECT_EQ(SentSince(from), std::vector<std::string>{"/api/lobbies/action/room-a/report/1/2"});
  EXPECT_TRUE(seat(2)->interactable) << "a report leaves the seat clickable";

  EXPECT_TRUE(seat(2)->Click());
  EXPECT_TRUE(ButtonAt(r, "DayClickBox/Profile")->Click());
  EXPECT_TRUE(Until([&] { return RequestsTo("/api/auth/get/2") == 1; }));

  // The own seat, and everyone who is not speaking, get the info box.
  EXPECT_TRUE(seat(1)->Click());
  EXPECT_TRUE(r.infoBox->active_self());
  r.LinkPlayersDayVoid(false);
  // Linking again puts away the info box that seat 1 opened, so the box seen after the click on
  // seat 3 comes from that click.
  EXPECT_FALSE(r.infoBox->active_self());
  EXPECT_TRUE(seat(3)->Click());
  EXPECT_TRUE(r.infoBox->active_self());
  EXPECT_FALSE(r.dayClickBox->active_self());
  EXPECT_EQ(seat(3)->onClick.listener_count(), 1u) << "a new link replaces the old one";
}

TEST_F(Forms, ABlinkRestoresTheRedOrWhiteItFoundWhenItStarted) {
  LoadingRoom& r = Connected();
  engine::Image* plain = r.playersFrames[0];
  engine::Image* revealed = r.playersFrames[2];
  // Neither red nor white, to show that a blink does not bring back just any colour: this frame
  // ends white, while the red one returns to red.
  plain->color = engine::Color::Bytes(0, 138, 183);
  revealed->color = engine::Color::Red();
  const engine::Color green = engine::Color::Green();
  // Both blinks run at once, so each has to keep its own colour to restore. The green is checked
  // without a tick, which means a routine runs up to its first wait as soon as it is started.
  r.StartRoutine(r.Blink(plain, green));
  r.StartRoutine(r.Blink(revealed, green));
  EXPECT_EQ(plain->color, green);
  EXPECT_EQ(revealed->color, green);
  // The two steps bracket the end of the blink: still green at 2.9 virtual seconds, restored by
  // 2.9 + 0.2 = 3.1.
  Advance(2.9);
  EXPECT_EQ(plain->color, green);
  Advance(0.2);
  EXPECT_EQ(plain->color, engine::Color::White());
  EXPECT_EQ(revealed->color, engine::Color::Red());
}

}  // namespace
}  // namespace roomtest
