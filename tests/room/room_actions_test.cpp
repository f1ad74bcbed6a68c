// The day's buttons on a room connected to a real broker: each gate shows, hides, enables and
// disables its buttons as it must; each button publishes its gesture once and sends its request
// once, also after a revival asked for the buttons to be wired again; the decision requests are
// built as the server expects them.
#include <gtest/gtest.h>

#include "engine/scene_manager.h"
#include "tests/room/room_channel_fixture.h"
#include "tests/support/step_script/step_script.h"

namespace roomtest {
namespace {

using room::ActionButton;
using room::LoadingRoom;
namespace keys = foundation::keys;

// Drives the day's buttons of a connected room and compares what the player sees with what is
// published on the channel and requested over HTTP. The class makes the fixture's store, counters
// and waiting calls public, because the click table and its runner are free functions outside it.
// Table rows share one room, one store and the room's static flags, so values set by one row are
// still there for the next. Most checks follow one path: prepare the state, act, collect the
// published messages, let the requests settle, then count.
class Actions : public ConnectedRoom {
 public:
  platform::prefs::Prefs& Store() { return store; }
  size_t Requests(const std::string& path) const { return RequestsTo(path); }
  using ConnectedRoom::Published;
  using ConnectedRoom::Count;
  using RoomTest::Settle;
};

TEST_F(Actions, EachGateShowsAndHidesItsButtons) {
  LoadingRoom& r = Connected();
  // The rows run in order on the same room, and their store changes add up, so moving a row can
  // change the outcome of those after it.
  struct Case {
    const char* what;
    std::function<void()> before;
    std::function<void(bool)> gate;
    // The argument given to the gate. The flag is set to its opposite first, so a gate that never
    // writes it is noticed.
    bool open;
    std::vector<engine::Button*> buttons;
    // Kept apart from `visible`, since closing Like or Dislike only disables the button, while
    // closing Vote also hides it.
    bool usable;   // the buttons afterwards
    bool* flag;    // the gate's flag, which always takes the argument
    bool visible;  // the buttons' objects afterwards
  } cases[] = {
      {"vote opens", nullptr, [&](bool b) { r.CanVoteCheck(b); }, true, {r.Vote}, true, &LoadingRoom::_canVote, true},
      {"vote closes", nullptr, [&](bool b) { r.CanVoteCheck(b); }, false, {r.Vote}, false, &LoadingRoom::_canVote,
       false},
      {"vote locked in a later judgement round stays hidden",
       [&] {
         // The lock stays at 1 for the rest of the table. In round 2 it keeps the button hidden
         // though the gate's flag turns true; the next row only sets the round to 0, and with the
         // same lock the button opens.
         store.SetInt(keys::kVoteLock, 1);
         store.SetInt(keys::kJudgementRound, 2);
       },
       [&](bool b) { r.CanVoteCheck(b); }, true, {r.Vote}, false, &LoadingRoom::_canVote, false},
      {"vote locked in round 0 opens", [&] { store.SetInt(keys::kJudgementRound, 0); },
       [&](bool b) { r.CanVoteCheck(b); }, true, {r.Vote}, true, &LoadingRoom::_canVote, true},
      {"chaos opens its hidden box too", nullptr, [&](bool b) { r.CanChaosCheck(b); }, true, {r.Chaos1, r.Chaos2},
       true, &LoadingRoom::_isInChaos, true},
      {"chaos closes", nullptr, [&](bool b) { r.CanChaosCheck(b); }, false, {r.Chaos1, r.Chaos2}, false,
       &LoadingRoom::_isInChaos, false},
      {"like enables", nullptr, [&](bool b) { r.CanLikeCheck(b); }, true, {r.Like}, true, &LoadingRoom::_canLike,
       true},
      {"like disables but stays", nullptr, [&](bool b) { r.CanLikeCheck(b); }, false, {r.Like}, false,
       &LoadingRoom::_canLike, true},
      {"dislike disables but stays", nullptr, [&](bool b) { r.CanDisLikeCheck(b); }, false, {r.Dislike}, false,
       &LoadingRoom::_canDislike, true},
      {"dislike enables", nullptr, [&](bool b) { r.CanDisLikeCheck(b); }, true, {r.Dislike}, true,
       &LoadingRoom::_canDislike, true},
      {"inquiry opens", nullptr, [&](bool b) { r.CanInquiryCheck(b); }, true, {r.Inquiry}, true,
       &LoadingRoom::_canInquiry, true},
      {"inquiry closes", nullptr, [&](bool b) { r.CanInquiryCheck(b); }, false, {r.Inquiry}, false,
       &LoadingRoom::_canInquiry, false},
      {"next opens", nullptr, [&](bool b) { r.CanNextCheck(b); }, true, {r.Next}, true, &LoadingRoom::_canNext, true},
      {"next closes", nullptr, [&](bool b) { r.CanNextCheck(b); }, false, {r.Next}, false, &LoadingRoom::_canNext,
       false},
      {"challenge opens", nullptr, [&](bool b) { r.CanChallengeCheck(b); }, true, {r.Challenge}, true,
       &LoadingRoom::_canChallenge, true},
      {"challenge after one was granted stays hidden", [&] { store.SetInt(keys::kGotChallenge, 1); },
       [&](bool b) { r.CanChallengeCheck(b); }, true, {r.Challenge}, false, &LoadingRoom::_canChallenge, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Rows without a `before` take the store as the previous rows left it.
    if (c.before) c.before();
    *c.flag = !c.open;
    c.gate(c.open);
    EXPECT_EQ(*c.flag, c.open);
    for (auto* b : c.buttons) {
      EXPECT_EQ(b->interactable, c.usable);
      EXPECT_EQ(b->object()->active_self(), c.visible);
      // An object's own switch is not enough: under a hidden parent it would still not be seen.
      // This is what proves that the chaos gate opened the box around its buttons.
      if (c.usable) {
        EXPECT_TRUE(b->object()->active_in_hierarchy());
      }
    }
  }
}

// The buttons and what one click publishes and sends.
struct Click {
  const char* what;
  // Gets the test as well as the room, because some buttons take their target or checksum from the
  // store.
  std::function<void(Actions&, LoadingRoom&)> ready;  // opens the button
  std::function<void(LoadingRoom&)> click;
  const char* gesture;  // the response published, "" for none
  // The full path, including the ids built from the store, so a wrong seat or target counts as a
  // request not sent.
  const char* request;  // the path requested, "" for none
  // Null for buttons that stay open after use, such as Like, and for the watcher's Next.
  std::function<bool(LoadingRoom&)> gate_closed;  // after the click (nullptr: not closed by it)
};

// Builds the table anew for each run. The lambdas capture nothing and work on the room they are
// given, so the same rows serve before and after a revival.
std::vector<Click> Clicks() {
  return {
      {"like", [](Actions&, LoadingRoom& r) { r.CanLikeCheck(true); },
       [](LoadingRoom& r) { r.Like->Click(); }, R"("response":"Like")", "", nullptr},
      {"dislike", [](Actions&, LoadingRoom& r) { r.CanDisLikeCheck(true); },
       [](LoadingRoom& r) { r.Dislike->Click(); }, R"("response":"Dislike")", "", nullptr},
      {"challenge", [](Actions&, LoadingRoom& r) { r.CanChallengeCheck(true); },
       [](LoadingRoom& r) { r.Challenge->Click(); }, R"("response":"Challenge")", "",
       [](LoadingRoom& r) { return !r.Challenge->object()->active_self(); }},
      {"vote",
       [](Actions& t, LoadingRoom& r) {
         // These two values shape the request: "primary", then the own seat 1, then target 3 give
         // ".../primary/1/3".
         t.Store().SetString(keys::kVoteOn, "primary");
         t.Store().SetInt(keys::kVoteFor, 3);
         r.CanVoteCheck(true);
       },
       [](LoadingRoom& r) { r.Vote->Click(); }, R"("response":"Vote")", "/api/lobbies/action/room-a/primary/1/3",
       [](LoadingRoom& r) { return !r.Vote->object()->active_self(); }},
      {"inquiry", [](Actions&, LoadingRoom& r) { r.CanInquiryCheck(true); },
       [](LoadingRoom& r) { r.Inquiry->Click(); }, R"("response":"Vote")", "/api/lobbies/action/room-a/inquiry/1/0",
       [](LoadingRoom& r) { return !r.Inquiry->object()->active_self(); }},
      {"gun", [](Actions&, LoadingRoom& r) { r.Gun->object()->SetActive(true); },
       [](LoadingRoom& r) { r.Gun->Click(); }, R"("response":"GunUp")", "/api/lobbies/action/room-a/gunup/1/0",
       [](LoadingRoom& r) { return !r.Gun->object()->active_self(); }},
      {"next",
       [](Actions& t, LoadingRoom& r) {
         // Differs from the watcher's "c-8" below, so the two Next buttons have separate paths and
         // cannot be counted for each other.
         t.Store().SetString(keys::kChecksum, "c-7");
         r.CanNextCheck(true);
       },
       [](LoadingRoom& r) { r.Next->Click(); }, R"("response":"Next")", "/api/lobbies/next/room-a/c-7",
       [](LoadingRoom& r) { return !r.Next->object()->active_self(); }},
      {"the watcher's next",
       [](Actions& t, LoadingRoom& r) {
         t.Store().SetString(keys::kChecksum, "c-8");
         r.watcherPanel->SetActive(true);
       },
       [](LoadingRoom& r) { r.WatcherNext->Click(); }, R"("response":"Next")", "/api/lobbies/next/room-a/c-8",
       nullptr},
      {"a last card of the suspect",
       [](Actions& t, LoadingRoom& r) {
         LoadingRoom::cards[2] = "ذهن زیبا";
         // The own seat, 1. A card is requested only when the suspect is the player himself; the
         // path then carries the card's text, the seat 1 and the card's index 2.
         t.Store().SetInt(keys::kSuspectID, 1);
         r.lastCardsBox->SetActive(true);
         r.lastCards[2]->interactable = true;
       },
       [](LoadingRoom& r) { r.lastCards[2]->Click(); }, R"("response":"LastCardChoice")",
       "/api/lobbies/cards/room-a/ذهن زیبا/1/2", nullptr},
      {"a chaos candidate",
       [](Actions& t, LoadingRoom& r) {
         // The candidate's seat ends the path, as in ".../chaos/1/3". This click sends its request
         // without publishing a gesture.
         t.Store().SetInt(keys::kChaos2, 3);
         r.CanChaosCheck(true);
       },
       [](LoadingRoom& r) { r.Chaos2->Click(); }, "", "/api/lobbies/action/room-a/chaos/1/3",
       [](LoadingRoom& r) { return !r.Chaos2->object()->active_self(); }},
  };
}

// Takes every row through ready, click, publish and request. Any failed check names its row
// through the trace.
void ClickEachOnce(Actions& t, LoadingRoom& r) {
  for (const Click& c : Clicks()) {
    SCOPED_TRACE(c.what);
    c.ready(t, r);
    // Counted before the click, because the second run repeats the paths of the first: a path
    // requested once before must now stand at two, not one.
    size_t requested = std::string(c.request).empty() ? 0 : t.Requests(c.request);
    c.click(r);
    auto published = t.Published();
    t.Settle();
    if (std::string(c.gesture).empty()) {
      EXPECT_TRUE(published.empty());
    } else {
      // The two checks differ: the size rejects any extra message, and the count rejects a single
      // message of the wrong kind.
      EXPECT_EQ(published.size(), 1u);
      EXPECT_EQ(Actions::Count(published, c.gesture), 1u);
    }
    if (!std::string(c.request).empty()) {
      EXPECT_EQ(t.Requests(c.request), requested + 1);
    }
    if (c.gate_closed) {
      EXPECT_TRUE(c.gate_closed(r));
    }
  }
}

TEST_F(Actions, EachButtonPublishesAndSendsOnceAlsoAfterARevival) {
  LoadingRoom& r = Connected();
  ClickEachOnce(*this, r);

  // A revival asks for the buttons to be wired again, on the next connection change.
  FromServer("activities", R"({"state":"Reborn","currentOrder":2})");
  // The revival only clears this flag. The wiring itself waits for the next connection change,
  // which the test triggers by hand below.
  ASSERT_TRUE(Until([&] { return !LoadingRoom::_initialized; }));
  r.OnConnectionStateChanged(realtime::ConnectionState::Connected);
  ASSERT_TRUE(LoadingRoom::_initialized);
  // Lets whatever is still on its way arrive, so that it is not counted with the second run's
  // clicks.
  Flush();
  Settle();
  // Had the second wiring added handlers instead of replacing them, each click would now publish
  // two gestures and send two requests.
  ClickEachOnce(*this, r);
}

TEST_F(Actions, OwnGesturesShowThroughTheirEcho) {
  LoadingRoom& r = Connected();
  store.SetString(keys::kStep, "talking");
  r.CanLikeCheck(true);
  r.Like->Click();
  // The click publishes the like, and the animation is awaited because it starts only when the
  // message comes back from the broker.
  ASSERT_TRUE(Until([&] {
    return r.playersObjects[1]->Find<engine::Animator>("Like")->current_state == "ShowLike";
  }));
  // Sara's like for her own seat shows; her like in Ali's name does not.
  FromSara(R"({"response":"Like","activity":{"player":0,"action":"Like"}})");
  FromSara(R"({"response":"Dislike","activity":{"player":2,"action":"Dislike"}})");
  // Sara's dislike was sent after the like for seat 0. Once it shows, the earlier like has had its
  // turn, and the check below that seat 0 shows nothing means something. The Dislike animator uses
  // the state name "ShowLike" too.
  ASSERT_TRUE(Until([&] {
    return r.playersObjects[2]->Find<engine::Animator>("Dislike")->current_state == "ShowLike";
  }));
  EXPECT_NE(r.playersObjects[0]->Find<engine::Animator>("Like")->current_state, "ShowLike");
}

TEST_F(Actions, ForgedKindsFromAnotherPlayersConnectionChangeNothing) {
  LoadingRoom& r = Connected();
  // Known values for the forgeries to disturb: a kill or a checksum taken as real would be seen as
  // a change from 1 or "real".
  store.SetInt(keys::kAlive, 1);
  store.SetString(keys::kChecksum, "real");
  for (const char* forged : {R"({"state":"Killed","currentOrder":1})", R"({"state":"LobbyClosed"})",
                             R"({"state":"Back","connection":"All"})", R"({"state":"Paused"})",
                             R"({"state":"Checksum","checksum":"forged"})",
                             R"({"state":"GiveMic","activity":{"player":1}})",
                             R"({"response":"Stop"})"})
    FromSara(forged);
  // Sara's own marker comes back after her forgeries.
  FromSara(R"({"state":"Connected","activity":{"player":2}})");
  // The mark is raised by hand so that its disappearance shows Sara's last message was handled,
  // and with it the ones she sent before.
  r.playersObjects[2]->Find("Disconnect")->SetActive(true);
  ASSERT_TRUE(Until([&] { return !r.playersObjects[2]->Find("Disconnect")->active_self(); }));
  // A few more ticks, so that an effect that is put off by some frames would also show up in the
  // checks.
  for (int f = 0; f < 5; ++f) engine.Tick();
  EXPECT_EQ(engine.scenes().active_scene(), "LoadingRoom");
  EXPECT_EQ(store.GetInt(keys::kAlive), 1);
  EXPECT_FALSE(r.playersObjects[1]->Find("Grave")->active_self());
  EXPECT_TRUE(r.allowRunManager);
  EXPECT_EQ(store.GetString(keys::kChecksum), "real");
  EXPECT_FALSE(LoadingRoom::_stop);
}

// The runner's own turn step for this player: the phase machine opens Next, one click passes the turn
// with the step's checksum and publishes one Next, and the gate closes.
TEST_F(Actions, TheSpeakerPassesARunnersTurnStepOnce) {
  LoadingRoom& r = Connected();
  // Connects as the game server's user, whose steps the room obeys; the same kinds of message from
  // another player are ignored.
  testsupport::StepPublisher steps(broker.server_user(), "room-a");
  ASSERT_TRUE(steps.Connect());
  store.SetString(keys::kStep, "InGame");  // the role card has been seen
  testsupport::ScriptStep step = testsupport::MakeStep("talking", 30);
  // Seat 1 is the own player, and connection "41" is the only one allowed to speak, so this turn
  // is his to pass.
  step.states["speakerID"] = 1;
  step.states["states"] = testsupport::SeatStates({"", "white", "", ""});
  step.speakers = testsupport::OnlyConnection("41");
  step.listeners = testsupport::Json{{"response", "All"}};
  ASSERT_TRUE(steps.Send(step, "41"));
  // Both conditions are needed: a visible button may still be disabled, and an enabled one may sit
  // under a hidden parent.
  ASSERT_TRUE(Until([&] { return r.Next->object()->active_in_hierarchy() && r.Next->interactable; }));
  // Read from the data as it goes to connection "41", since a step can differ by recipient. The
  // request below must carry exactly this value.
  const std::string checksum = step.StatesFor("41").at("checksum").get<std::string>();
  ASSERT_EQ(store.GetString(keys::kChecksum), checksum);
  EXPECT_FALSE(r.Like->interactable) << "the speaker does not like himself";

  r.Next->Click();
  // With the gate closed this click has to be ignored; otherwise there would be two gestures and
  // two requests below.
  r.Next->Click();  // the gate closed with the first click
  auto published = Published();
  Settle();
  EXPECT_EQ(Count(published, R"("response":"Next")"), 1u);
  EXPECT_EQ(Requests("/api/lobbies/next/room-a/" + checksum), 1u);
  EXPECT_FALSE(r.Next->object()->active_self());
}

TEST_F(Actions, DecisionRequestsAreBuiltAsTheServerExpects) {
  LoadingRoom& r = Connected();
  // A role ends the address; without one the player does.
  r.StartRoutine(r.Action("sixsense", 2, std::string("Doctor")));
  // Here the target is given as text and goes into the path as it is: the own seat 1, then "42".
  r.StartRoutine(r.Action("exile", std::string("42")));
  r.StartRoutine(r.ActionCleaner("shot"));
  Settle();
  EXPECT_EQ(Requests("/api/lobbies/action/room-a/sixsense/1/2/Doctor"), 1u);
  EXPECT_EQ(Requests("/api/lobbies/action/room-a/exile/1/42"), 1u);
  EXPECT_EQ(Requests("/api/lobbies/cleaner/room-a/shot"), 1u);
  // The act on seat 2 above also disables that seat's button, so the same target cannot be picked
  // again.
  EXPECT_TRUE(r.playersObjects[2]->Get<engine::Button>()->interactable == false)
      << "a target act takes the target's button";

  // Only the speaker hands out a challenge.
  store.SetInt(keys::kSpeakerID, 3);
  // The speaker is seat 3 while the player sits on 1, so this call must send nothing. It is
  // repeated below once he is the speaker.
  r.LinkChallenges(2);
  Settle();
  EXPECT_EQ(Requests("/api/lobbies/action/room-a/challenge/1/2"), 0u);
  store.SetInt(keys::kSpeakerID, 1);
  // The own seat is tried first: it must send nothing and must not use up the challenge, for seat
  // 2 still gets it afterwards.
  r.LinkChallenges(1);
  r.LinkChallenges(2);
  Settle(8);
  EXPECT_EQ(Requests("/api/lobbies/action/room-a/challenge/1/1"), 0u) << "not to oneself";
  EXPECT_EQ(Requests("/api/lobbies/action/room-a/challenge/1/2"), 1u);
  // The chosen seat's challenge mark changes colour, while another seat's animator is told that
  // the offer has ended.
  EXPECT_EQ(r.playersObjects[2]->Find<engine::Image>("Challenge")->color, (engine::Color{0, 0.4745098f, 0.4392157f, 1}));
  EXPECT_TRUE(r.playersObjects[0]->Find<engine::Animator>("Challenge")->GetBool("Ended"));

  // A last card from someone who is not the suspect sends nothing, yet the choice is published.
  store.SetInt(keys::kSuspectID, 3);
  LoadingRoom::cards[0] = "فرش قرمز";
  r.lastCards[0]->interactable = true;
  r.lastCardsBox->SetActive(true);
  // Counts requests to every address, because the point is that nothing at all is sent, not just
  // that one path stays unused.
  size_t before = server.request_count();
  r.lastCards[0]->Click();
  auto published = Published();
  Settle();
  EXPECT_EQ(server.request_count(), before);
  // The gesture is published although the suspect is seat 3: the check on the suspect holds back
  // the request alone.
  EXPECT_EQ(Count(published, "LastCardChoice"), 1u);
}

TEST_F(Actions, AFailedNextStillPassesTheTurnLocally) {
  LoadingRoom& r = Connected();
  // The answer is a server error, yet everything the turn's end does on the client must still
  // happen.
  Answer("/api/lobbies/next/room-a/c-1", "{}", 500);
  store.SetString(keys::kChecksum, "c-1");
  store.SetInt(keys::kAlive, 0);
  // The votes, the visible counter, the stopped clock and the 12 seconds spent are all set away
  // from their end values, so each check below can pass only if GoNext did its work.
  store.SetInt(keys::kVotesFor, 4);
  r.counter->SetActive(true);
  LoadingRoom::_canCount = false;
  r._spentTime = 12;
  r.StartRoutine(r.GoNext());
  Settle();
  EXPECT_EQ(Requests("/api/lobbies/next/room-a/c-1"), 1u);
  EXPECT_FALSE(r.counter->active_self()) << "the cleaner ran";
  EXPECT_EQ(store.GetInt(keys::kVotesFor), 0);
  EXPECT_TRUE(LoadingRoom::_canCount) << "a dead player's clock runs on from 0";
  // Below 1 rather than equal to 0, because the clock is running again and may advance while the
  // requests settle.
  EXPECT_LT(r._spentTime, 1);
}

}  // namespace
}  // namespace roomtest
