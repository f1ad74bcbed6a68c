// The activity feed, kind by kind and gesture by gesture, on the real room scene: what each changes on
// the table, in the store and in the room's state, and that a kind from anyone but its legitimate
// sender changes nothing.
#include <gtest/gtest.h>

#include <functional>

#include "engine/scene_manager.h"
#include "foundation/format/store_keys.h"
#include "tests/room/room_fixture.h"

namespace roomtest {
namespace {

using room::LoadingRoom;
namespace keys = foundation::keys;

// Seats 0..3: "40", "41" (this player), "42", "43"; a fifth seat stays empty.
const std::string kRoster = PlayerJson("40", "Ali", "dark") + "," + PlayerJson("41", "Me", "white") + "," +
                            PlayerJson("42", "Sara", "dark") + "," + PlayerJson("43", "Reza", "white");

// Puts the player on a seated table before each case, then hands messages straight to the room's
// OnActivityMessage, so no live channel takes part. The room, the store and LoadingRoom's static
// flags stay as they are for the whole of one test, so a step sees what the steps before it left
// behind.
class Feed : public RoomTest {
 public:
  // The cases' checks reach the room and its store.
  using RoomTest::engine;
  using RoomTest::store;

 protected:
  // Runs before each test. The answer for the join path has to be scripted before Enter, because
  // the room asks for it while it loads, and paths without an answer get 404.
  void SetUp() override {
    // The id is the last part of the join path answered below; with another number the room would
    // ask for a path that has no answer.
    store.SetInt(keys::kGameId, 7);
    // The roster names the hosts: owner 40, moderator 43, god 77.
    Answer("/api/lobbies/join/7", R"({"status":true,"data":{"channel":"room-a","connection":"41",)"
                                  R"("current_state":"created","minimum_players":5,"owner":40,"moderator1":43,)"
                                  R"("gods":[{"connection":"77"}],"players":[)" +
                                      kRoster + "]}}");
    LoadingRoom& r = Enter();
    // Four players are in the roster but minimum_players is 5, so five seat objects are expected.
    // Connection "41" is second in the roster, which makes this player seat 1, counted from 0. The
    // assert comes first because the cases index seats directly.
    ASSERT_TRUE(Until([&] { return r.playersObjects.size() == 5 && store.GetInt(keys::kCurrentPlayer) == 1; }));
    // Lets requests still under way finish, so that a late answer cannot change the room in the
    // middle of a case.
    Settle();
  }
 public:
  // Usable only while the room's scene is up: room() returns null when the controller object is
  // not found, and this dereferences it without a check.
  LoadingRoom& r() { return *room(); }
  // No gesture showing on any seat.
  void ResetSeats() {
    // Only the four occupied seats are reset; seat 4 has no player and no case here looks for a
    // gesture on it.
    for (int s = 0; s < 4; ++s) {
      // With the state emptied, a "ShowLike" read later can only come from a message sent after
      // the reset.
      for (const char* a : {"Like", "Dislike"}) Part<engine::Animator>(s, a)->current_state.clear();
      // For votes the resting value is true: a vote that shows has "Ended" false, so this is the
      // opposite of the SetActive(false) calls below.
      Part<engine::Animator>(s, "Vote")->SetBool("Ended", true);
      Seat(s, "Challenge")->SetActive(false);
      Seat(s, "Judgement")->SetActive(false);
    }
  }
  // The seat is the same zero-based number the messages carry as "order" or "player". The child
  // has to exist under the seat, since Shown and Part use the result without a check.
  engine::Object* Seat(int seat, const char* child) { return r().playersObjects.at(seat)->Find(child); }
  bool Shown(int seat, const char* child) { return Seat(seat, child)->active_self(); }
  template <class C>
  C* Part(int seat, const char* child) {
    // The component may be missing even where the child exists, so a caller that tries several
    // kinds of child, as the gesture table does, tests the pointer before use.
    return Seat(seat, child)->Get<C>();
  }
  // An "activities" message with `data`, from the server or (with `from`) from that client.
  void Send(const std::string& data, const std::string& from = "") {
    // Wraps the payload the way the channel delivers it. The data is pasted in as raw text and
    // must already be valid JSON. The sender follows from the second argument: Send(x) is the
    // server's message with an empty client id, Send(x, "42") is a client's message with id "42".
    realtime::Message m;
    m.channel = "room-a";
    m.name = "activities";
    m.data = R"({"status":true,"data":)" + data + "}";
    m.sender = from.empty() ? realtime::Sender::Server : realtime::Sender::Client;
    m.client_id = from;
    // The room handles the message inside this call, so most checks can follow at once; those on
    // the notification text and the day box run a frame first.
    r().OnActivityMessage(m);
  }
};

// One row of a table-driven test: set up, send, check. A null "before" is skipped, but "check" is
// called without a test and has to be given.
struct Case {
  const char* what;
  std::function<void(Feed&)> before;  // may be empty
  std::string data;
  std::function<void(Feed&)> check;
};

// Runs the rows in order on the same room with no reset between them. Order is therefore part of a
// test: a row may count on what an earlier one left, and moving or removing one can break those
// after it.
void RunCases(Feed& f, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Adds the row's description to each failure inside the loop, since the line number of a
    // shared lambda or helper would not say which row was running.
    SCOPED_TRACE(c.what);
    if (c.before) c.before(f);
    f.Send(c.data);
    c.check(f);
  }
}

// The rows form one story of deaths and returns. Seat 1, this player, dies, revives, is killed
// twice and is reborn; seat 3 is buried in the second row and raised in the third. The last row
// names order 9 on a table of five seats and asks only that the room scene is still the active
// one.
TEST_F(Feed, DeathsRevivalsAndShownRolesChangeTheSeats) {
  RunCases(*this, {
    {"a death buries the seat and takes the own player out with every gate closed",
     [](Feed& f) {
       // The player starts alive, in the game and with both gates asked to open, so the zeros and
       // hidden buttons checked afterwards are the work of the message.
       f.store.SetInt(keys::kAlive, 1);
       LoadingRoom::_inGame = true;
       f.r().CanNextCheck(true);
       f.r().CanInquiryCheck(true);
     },
     R"({"state":"NewSituation","deaths":[{"order":1},{"order":2}]})",
     [](Feed& f) {
       // Orders are seat numbers as they stand, with no offset: order 2 buries seat 2, and order 1
       // is this player's own seat, which is why the checks on the store and the static flags
       // follow as well.
       EXPECT_TRUE(f.Shown(2, "Grave"));
       EXPECT_FALSE(f.Shown(2, "Avatar"));
       EXPECT_FALSE(f.Shown(2, "Ring"));
       EXPECT_TRUE(f.Shown(1, "Grave"));
       EXPECT_EQ(f.store.GetInt(keys::kAlive), 0);
       EXPECT_EQ(f.store.GetInt(keys::kIsSpeaker), 0);
       EXPECT_FALSE(LoadingRoom::_inGame);
       EXPECT_TRUE(LoadingRoom::_stop);
       EXPECT_FALSE(f.r().Next->object()->active_self());
       EXPECT_FALSE(f.r().Inquiry->object()->active_self());
     }},
    {"revivals after the deaths",
     nullptr,
     R"({"state":"NewSituation","deaths":[{"order":3}],"lives":[{"order":1}]})",
     [](Feed& f) {
       // One message can carry both lists. Seat 3 goes down while seat 1, buried by the row
       // before, comes back, and because seat 1 is this player the alive, in-game and stop values
       // turn round too.
       EXPECT_TRUE(f.Shown(3, "Grave"));
       EXPECT_FALSE(f.Shown(1, "Grave"));
       EXPECT_TRUE(f.Shown(1, "Avatar"));
       EXPECT_TRUE(f.Shown(1, "Ring"));
       EXPECT_EQ(f.store.GetInt(keys::kAlive), 1);
       EXPECT_TRUE(LoadingRoom::_inGame);
       EXPECT_FALSE(LoadingRoom::_stop);
     }},
    {"a night that only revives still revives",
     nullptr,
     R"({"state":"NewSituation","deaths":[],"lives":[{"order":3}]})",
     [](Feed& f) {
       // Seat 3 was buried by the previous row. An empty list of deaths must not keep the list of
       // lives from being applied.
       EXPECT_FALSE(f.Shown(3, "Grave"));
       EXPECT_TRUE(f.Shown(3, "Avatar"));
     }},
    {"killed, finished",
     [](Feed& f) { f.store.SetInt(keys::kAlive, 1); },
     R"({"state":"Killed","currentOrder":1,"response":"Finished"})",
     [](Feed& f) {
       EXPECT_TRUE(f.Shown(1, "Grave"));
       EXPECT_FALSE(f.Shown(1, "Avatar"));
       // The response arrives as "Finished" but is kept in lower case, under a key that belongs to
       // the seat and not to this client alone.
       EXPECT_EQ(f.store.GetString(keys::PlayerState(1)), "finished");
       EXPECT_EQ(f.store.GetInt(keys::kAlive), 0);
     }},
    {"killed, seen by a watcher, changes only the seat",
     [](Feed& f) {
       // The message names seat 1, so for a player it would set kAlive to 0, as the row above
       // shows. The watcher mark has to prevent that, and starting from 1 makes the difference
       // visible.
       f.store.SetInt(keys::kAlive, 1);
       f.store.SetInt(keys::kIsWatcher, 1);
     },
     R"({"state":"Killed","currentOrder":1})",
     [](Feed& f) {
       EXPECT_TRUE(f.Shown(1, "Grave"));
       EXPECT_EQ(f.store.GetInt(keys::kAlive), 1);
       // The watcher mark is taken away again because the rows that follow treat this client as a
       // player.
       f.store.DeleteKey(keys::kIsWatcher);
     }},
    {"reborn brings the own player back and asks for the buttons again",
     [](Feed& f) {
       // Plants each mark that a return has to wipe: the exile and suspect keys, the stop and the
       // permanent mute. Without them the checks below would pass on a room that did nothing.
       f.store.SetInt(keys::kExiled, 1);
       f.store.SetInt(keys::kSuspectID, 1);
       LoadingRoom::_initialized = true;
       LoadingRoom::_stop = LoadingRoom::_foreverMuted = true;
     },
     R"({"state":"Reborn","currentOrder":1})",
     [](Feed& f) {
       EXPECT_FALSE(f.store.HasKey(keys::kExiled));
       EXPECT_FALSE(f.store.HasKey(keys::kSuspectID));
       EXPECT_TRUE(f.Shown(1, "Avatar"));
       EXPECT_FALSE(f.Shown(1, "Grave"));
       // Back to false is what makes the room ask for its buttons again, as it did on first entry;
       // true would leave the returned player with the old set.
       EXPECT_FALSE(LoadingRoom::_initialized);
       EXPECT_EQ(f.store.GetInt(keys::kAlive), 1);
       EXPECT_FALSE(LoadingRoom::_stop);
       EXPECT_FALSE(LoadingRoom::_foreverMuted);
     }},
    {"full showed un-buries and shows the role",
     nullptr,
     R"({"state":"FullShowed","currentOrder":3})",
     [](Feed& f) {
       // The avatar and the role frame are both visible after this kind, unlike the card's return
       // further down, where the role frame shows and the avatar is hidden.
       EXPECT_FALSE(f.Shown(3, "Grave"));
       EXPECT_TRUE(f.Shown(3, "Avatar"));
       EXPECT_TRUE(f.Shown(3, "Role Frame"));
       EXPECT_TRUE(f.Shown(3, "Ring"));
     }},
    {"side showed",
     nullptr,
     R"({"state":"SideShowed","currentOrder":0,"response":"Finished"})",
     [](Feed& f) {
       EXPECT_TRUE(f.Shown(0, "Role Frame"));
       EXPECT_EQ(f.store.GetString(keys::PlayerState(0)), "finished");
     }},
    {"showed: red frame and the mafia picture",
     nullptr,
     R"({"state":"Showed","currentOrder":2})",
     [](Feed& f) {
       // This kind leaves its mark through the frame's colour and the avatar's picture. Seat 2 is
       // on the dark side in the roster.
       EXPECT_EQ(f.r().playersFrames[2]->color, engine::Color::Red());
       EXPECT_EQ(f.Part<engine::Image>(2, "Avatar")->sprite, f.r().mafia);
     }},
    {"card reborn: the actor is back",
     [](Feed& f) { f.store.SetInt(keys::kAlive, 0); },
     R"({"state":"CardReborn","currentOrder":2,"currentActor":1})",
     [](Feed& f) {
       // Two seats are involved: currentOrder 2 is the one whose role frame shows, while
       // currentActor 1 is this player, whose kAlive goes from 0 back to 1.
       EXPECT_TRUE(f.Shown(2, "Role Frame"));
       EXPECT_FALSE(f.Shown(2, "Avatar"));
       EXPECT_EQ(f.store.GetInt(keys::kAlive), 1);
     }},
    {"a seat outside the table stops the row and nothing else",
     nullptr,
     R"({"state":"Killed","currentOrder":9})",
     [](Feed& f) { EXPECT_EQ(f.r().engine().scenes().active_scene(), "LoadingRoom"); }},
  });
}

// Rows here lean on keys set earlier: the unlock needs the lock before it, and the role, side and
// step stay until another row replaces them. Targets arrive as text, and "x" must not be read as
// seat 0, which is why that row looks at seat 0.
TEST_F(Feed, KeysMarksAndNoticesOfTheServer) {
  RunCases(*this, {
    {"current scenario", nullptr, R"({"state":"CurrentScenario","response":"Nostra"})",
     [](Feed& f) { EXPECT_EQ(f.store.GetString(keys::kCurrentScenario), "Nostra"); }},
    {"checksum", nullptr, R"({"state":"Checksum","checksum":"c-9"})",
     [](Feed& f) { EXPECT_EQ(f.store.GetString(keys::kChecksum), "c-9"); }},
    {"inquiry counts", nullptr, R"({"state":"Inquiry","result":{"white":3,"dark":2}})",
     [](Feed& f) {
       // A side that the result leaves out gets an empty label and not "0": white 3 and dark 2 are
       // given, the independents are not.
       EXPECT_EQ(f.r().inquiryResultWhites->text, "3");
       EXPECT_EQ(f.r().inquiryResultDarks->text, "2");
       EXPECT_EQ(f.r().inquiryResultIndependents->text, "");
       EXPECT_EQ(f.r().inquiryResult->current_state, "Inquiry");
     }},
    {"detective's positive answer",
     [](Feed& f) { f.store.SetString(keys::kRoleName, "Detective"); },
     R"({"state":"InspectionResult","response":"like"})",
     [](Feed& f) {
       // The stored role name picks the branch of the box, and "like" picks its positive half. The
       // sentence is read from "Reporter/Title" for the detective as well, so that label serves
       // both roles.
       EXPECT_TRUE(f.r().additionalBox->active_self());
       EXPECT_TRUE(f.r().additionalBox->Find("Detective/Positive")->active_self());
       EXPECT_EQ(f.r().additionalBox->Find<engine::Label>("Reporter/Title")->text,
                 "تبریدک! این فرد یک مافیای قطعی است!");
     }},
    {"reporter's negative answer",
     [](Feed& f) { f.store.SetString(keys::kRoleName, "Reporter"); },
     R"({"state":"InspectionResult","response":"dislike"})",
     [](Feed& f) {
       // Same kind of message, but with the role now Reporter and the answer "dislike" it is the
       // other branch and the negative half that show.
       EXPECT_TRUE(f.r().additionalBox->Find("Reporter/Negative")->active_self());
       EXPECT_EQ(f.r().additionalBox->Find<engine::Label>("Reporter/Title")->text,
                 "متاسفیم! استعلام فرد اشتباهی را گرفتید.");
     }},
    {"forever locked, silenced: the named player only",
     nullptr, R"({"state":"ForeverLocked","currentOrder":1})",
     [](Feed& f) { EXPECT_EQ(f.store.GetInt(keys::kForeverLocked), 1); }},
    {"silenced someone else", nullptr, R"({"state":"Silenced","currentOrder":2})",
     [](Feed& f) { EXPECT_FALSE(f.store.HasKey(keys::kSilenced)); }},
    {"silenced me", nullptr, R"({"state":"Silenced","currentOrder":1})",
     [](Feed& f) { EXPECT_EQ(f.store.GetInt(keys::kSilenced), 1); }},
    {"locked outside the mafia night keeps nothing but the finish",
     [](Feed& f) { f.store.SetString(keys::kStep, "talking"); },
     R"({"state":"Locked","currentOrder":1,"response":"Finished"})",
     [](Feed& f) {
       // The lock depends on the step and "talking" does not allow it, yet the finished state is
       // stored all the same: the two parts of the message are handled independently.
       EXPECT_FALSE(f.store.HasKey(keys::kLocked));
       EXPECT_EQ(f.store.GetString(keys::PlayerState(1)), "finished");
     }},
    {"locked in the mafia night with one ability",
     [](Feed& f) {
       // With this step and one ability the same message does store the lock. The unlock row that
       // follows relies on it being there.
       f.store.SetString(keys::kStep, "normal_mafia_night");
       f.store.SetInt(keys::kAbilities, 1);
     },
     R"({"state":"Locked","currentOrder":1})",
     [](Feed& f) { EXPECT_EQ(f.store.GetInt(keys::kLocked), 1); }},
    {"unlocked", nullptr, R"({"state":"Unlocked","currentOrder":1})",
     [](Feed& f) { EXPECT_FALSE(f.store.HasKey(keys::kLocked)); }},
    {"sherlock locked", nullptr, R"({"state":"SherlockLocked","currentOrder":1})",
     [](Feed& f) { EXPECT_EQ(f.store.GetInt(keys::kSherlockLocked), 1); }},
    {"player id", nullptr, R"({"state":"PlayerId","activity":{"player":2,"action":"v-17"}})",
     [](Feed& f) { EXPECT_EQ(f.store.GetString(keys::PlayerId(2)), "v-17"); }},
    {"disconnected", nullptr, R"({"state":"Disconnected","activity":{"player":3}})",
     [](Feed& f) { EXPECT_TRUE(f.Shown(3, "Disconnect")); }},
    {"connected", nullptr, R"({"state":"Connected","activity":{"player":3}})",
     [](Feed& f) { EXPECT_FALSE(f.Shown(3, "Disconnect")); }},
    {"connection states: marks off, then on",
     nullptr, R"({"state":"ConnectionStates","players":[{"order":0},{"order":2}],"deaths":[{"order":2}]})",
     [](Feed& f) {
       // Seat 2 is in both lists and ends up marked, while seat 0 is only among the players and
       // ends up clear. That result needs the marks to be taken off first and put on second.
       EXPECT_FALSE(f.Shown(0, "Disconnect"));
       EXPECT_TRUE(f.Shown(2, "Disconnect"));
     }},
    {"card on", nullptr, R"({"state":"CardOn","activity":{"target":"3"}})",
     [](Feed& f) { EXPECT_TRUE(f.Shown(3, "Card")); }},
    {"a target that is not a number stops the row", nullptr, R"({"state":"CardOn","activity":{"target":"x"}})",
     [](Feed& f) { EXPECT_FALSE(f.Shown(0, "Card")); }},
    {"the team's shot on a seat",
     [](Feed& f) {
       // Side "2" lets this client see the team's marks. The row that switches the side to "1"
       // sends the same kind and expects nothing to show.
       f.store.SetString(keys::kSide, "2");
       f.store.SetString(keys::kRoleName, "Godfather");
     },
     R"({"state":"Darks","activity":{"action":"shot","target":"3"}})",
     [](Feed& f) {
       // The target "3" is text in the message and still selects seat 3; the action "shot" selects
       // the picture.
       EXPECT_TRUE(f.Shown(3, "Ability"));
       EXPECT_EQ(f.Part<engine::Image>(3, "Ability")->sprite, f.r().shot);
     }},
    {"the team removes its mark", nullptr, R"({"state":"Darks","activity":{"action":"remove","target":"3"}})",
     [](Feed& f) { EXPECT_FALSE(f.Shown(3, "Ability")); }},
    {"team marks never reach a citizen",
     [](Feed& f) { f.store.SetString(keys::kSide, "1"); },
     R"({"state":"Darks","activity":{"action":"buy","target":"2"}})",
     [](Feed& f) { EXPECT_FALSE(f.Shown(2, "Ability")); }},
    {"the own action locks its target",
     [](Feed& f) { f.r().playersObjects[2]->Get<engine::Button>()->interactable = true; },
     R"({"state":"Action","activity":{"player":1,"target":"2"}})",
     [](Feed& f) { EXPECT_FALSE(f.r().playersObjects[2]->Get<engine::Button>()->interactable); }},
    {"someone else's action does not",
     [](Feed& f) { f.r().playersObjects[3]->Get<engine::Button>()->interactable = true; },
     R"({"state":"Action","activity":{"player":2,"target":"3"}})",
     [](Feed& f) { EXPECT_TRUE(f.r().playersObjects[3]->Get<engine::Button>()->interactable); }},
    {"a charge for me",
     [](Feed& f) {
       // Starts with one use, so that one charge gives 1 + 1 = 2. The message names player 1,
       // which is this client.
       LoadingRoom::_usageAmount = 1;
       f.store.SetInt(keys::kAbilities, 2);
     },
     R"({"state":"AbilityCharge","activity":{"player":1}})",
     [](Feed& f) {
       EXPECT_EQ(LoadingRoom::_usageAmount, 2);
       EXPECT_TRUE(f.r().abilityBox->active_self());
     }},
    {"a used last card leaves every table; its player gets its targets",
     [](Feed& f) {
       f.r().lastCardsBox->SetActive(true);
       for (auto* b : f.r().lastCards) b->interactable = true;
     },
     R"({"state":"LastCard","activity":{"player":1,"target":"2","action":"silence","additional":"2"}})",
     [](Feed& f) {
       // The target "2" is an index into lastCards, not a seat. The rest applies because the
       // message's player is this client: the other cards stop responding and the box closes.
       EXPECT_FALSE(f.r().lastCards[2]->object()->active_self());
       for (auto* b : f.r().lastCards) EXPECT_FALSE(b->interactable);
       EXPECT_FALSE(f.r().lastCardsBox->active_self());
     }},
    {"ocean wakes its friend", nullptr, R"({"state":"OceanWakeup","ocean_friends":[1],"ocean_id":3})",
     [](Feed& f) {
       // Two colours tell the roles apart: ocean_id 3 gets the light blue frame, and seat 1, the
       // only friend listed, gets the teal one.
       EXPECT_EQ(f.Part<engine::Image>(3, "Frame")->color, (engine::Color{0.047058824f, 0.74509805f, 1, 1}));
       EXPECT_EQ(f.Part<engine::Image>(1, "Frame")->color, (engine::Color{0, 0.4745098f, 0.4392157f, 1}));
     }},
    {"a seat's leaving hides it", nullptr, R"({"state":"Deleted","connection":"43"})",
     [](Feed& f) { EXPECT_FALSE(f.r().playersObjects[3]->active_self()); }},
    {"someone else is ready", nullptr, R"({"state":"Ready","connection":"42"})",
     [](Feed& f) {
       // The kinds about readiness name a connection and not a seat, so the room has to look it
       // up: "42" is seat 2.
       EXPECT_EQ(f.Part<engine::Image>(2, "Frame")->color, engine::Color::Green());
       EXPECT_TRUE(LoadingRoom::_isReady) << "for every client";
       // The button stays usable because the connection is someone else's; the next row stores
       // "41" as the own connection and sends that, and the button closes.
       EXPECT_TRUE(f.r().waiterPanel->Find<engine::Button>("Back")->interactable);
     }},
    {"I am ready: my way out closes",
     [](Feed& f) { f.store.SetString(keys::kConnection, "41"); },
     R"({"state":"Ready","connection":"41"})",
     [](Feed& f) { EXPECT_FALSE(f.r().waiterPanel->Find<engine::Button>("Back")->interactable); }},
    {"not ready any more", nullptr, R"({"state":"NotReady","connection":"41"})",
     [](Feed& f) {
       // Undoes each effect of the row before: the flag, the frame's colour and the closed way
       // out.
       EXPECT_FALSE(LoadingRoom::_isReady);
       EXPECT_EQ(f.Part<engine::Image>(1, "Frame")->color, engine::Color::White());
       EXPECT_TRUE(f.r().waiterPanel->Find<engine::Button>("Back")->interactable);
     }},
    {"made moderator", nullptr, R"({"state":"MakeAdmin","connection":"41"})",
     [](Feed& f) {
       // The connection is this client's own, so it turns from player to watcher: the key is set
       // and the waiting panel gives way to the watcher's. The next row takes all of it back.
       EXPECT_EQ(f.store.GetInt(keys::kIsWatcher), 1);
       EXPECT_FALSE(f.r().waiterPanel->active_self());
       EXPECT_TRUE(f.r().watcherPanel->Find<engine::Button>("Show")->interactable);
     }},
    {"moderator no more", nullptr, R"({"state":"RemoveAdmin","connection":"41"})",
     [](Feed& f) {
       EXPECT_FALSE(f.store.HasKey(keys::kIsWatcher));
       EXPECT_TRUE(f.r().waiterPanel->active_self());
       EXPECT_FALSE(f.r().watcherPanel->active_self());
     }},
    {"paused", nullptr, R"({"state":"Paused"})",
     [](Feed& f) {
       // Three things change together: the manager stops running, the fade layer covers the table
       // and the Next button goes. The resume row checks the first two in reverse.
       EXPECT_FALSE(f.r().allowRunManager);
       EXPECT_TRUE(f.r().fadeLayer->active_self());
       EXPECT_FALSE(f.r().Next->object()->active_self());
     }},
    {"continued", nullptr, R"({"state":"Continue"})",
     [](Feed& f) {
       EXPECT_TRUE(f.r().allowRunManager);
       EXPECT_FALSE(f.r().fadeLayer->active_self());
     }},
    {"a notification", nullptr, R"({"state":"Notification","response":"سلام"})",
     [](Feed& f) {
       // The text reaches its label on a frame, not inside the call, so without this tick the
       // check would read the old text.
       f.engine.Tick();
       EXPECT_EQ(f.r().notificationText->text, "سلام");
     }},
    {"nostra's choice asked", nullptr, R"({"state":"Nostra Choose","currentOrder":1,"response":"2"})",
     [](Feed& f) {
       // The order is this player's seat, so the question opens here, and the box is left open for
       // the next row to close.
       EXPECT_TRUE(f.r().additionalBox->active_self());
       EXPECT_TRUE(f.r().additionalBox->Find("Nostra/Choose")->active_self());
     }},
    {"nostra's choice settled", nullptr, R"({"state":"Nostra Result","currentOrder":2})",
     [](Feed& f) {
       EXPECT_FALSE(f.r().additionalBox->active_self());
       EXPECT_FALSE(f.r().additionalBox->Find("Nostra")->active_self());
     }},
    {"a teammate bought, seen by the dark side",
     [](Feed& f) {
       // Sets up a team of seats 1 and 0 with seat 3 outside it. This player has to be dark,
       // because the row is about what the dark side sees.
       f.store.SetString(keys::Player(1), "dark");
       f.store.SetString(keys::Player(0), "dark");
       f.store.SetString(keys::Player(3), "white");
     },
     R"({"state":"Bought","currentOrder":3,"role":{"name":"Citizen","side":"dark","icon":null}})",
     [](Feed& f) {
       // The stored side moves from white to dark, taken from the role in the message, and seat 3
       // then shows as a member of the team.
       EXPECT_EQ(f.store.GetString(keys::Player(3)), "dark");
       EXPECT_TRUE(f.Shown(3, "Role Frame"));
       EXPECT_EQ(f.Part<engine::Image>(3, "NoFrame")->color, engine::Color::Red());
       EXPECT_TRUE(f.Shown(0, "Role Frame")) << "the whole team shows";
       // Puts the own side back to white, as in the roster, so the pretended team does not outlive
       // the row.
       f.store.SetString(keys::Player(1), "white");
     }},
  });
}

// Most gestures are tried in a step that shows them and in one that does not: a vote shows in
// secondary_judgement but not in talking, a challenge in talking but not in challenge. Unlike the
// tables above, each row starts from cleared seats and stands alone.
TEST_F(Feed, GesturesShowOnlyInTheirSteps) {
  struct G {
    const char* step;
    std::string data;
    const char* child;  // the seat child whose animator or object shows
    bool shows;
  } cases[] = {
      {"talking", R"({"response":"Like","activity":{"player":2,"action":"Like"}})", "Like", true},
      {"challenge", R"({"response":"Like","activity":{"player":2,"action":"Like"}})", "Like", true},
      {"primary_judgement", R"({"response":"Like","activity":{"player":2,"action":"Like"}})", "Like", false},
      {"new_round", R"({"response":"Dislike","activity":{"player":3,"action":"Dislike"}})", "Dislike", true},
      {"end_day", R"({"response":"Dislike","activity":{"player":3,"action":"Dislike"}})", "Dislike", false},
      {"talking", R"({"response":"Challenge","activity":{"player":2,"action":"Challenge"}})", "Challenge", true},
      {"challenge", R"({"response":"Challenge","activity":{"player":2,"action":"Challenge"}})", "Challenge", false},
      {"secondary_judgement", R"({"response":"Vote","activity":{"player":0,"action":"Vote"}})", "Vote", true},
      {"talking", R"({"response":"Vote","activity":{"player":0,"action":"Vote"}})", "Vote", false},
      {"talking", R"({"response":"Suspected","activity":{"player":3}})", "Judgement", true},
      {"talking", R"({"response":"GunUp","activity":{"player":2,"action":"gunup"}})", "Like", false},
  };
  // The seats are cleared before the step is stored and the message sent, so whatever shows
  // afterwards belongs to this row.
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.step) + " " + c.data);
    ResetSeats();
    store.SetString(keys::kStep, c.step);
    Send(c.data);
    int seat = -1;
    for (int s = 0; s < 4; ++s) {
      // Null for a child without an animator, which is why the branches that use it test it first.
      auto* a = Part<engine::Animator>(s, c.child);
      // Each child shows in its own way. Judgement and Challenge are objects that become active, a
      // vote has "Ended" set to false, and likes and dislikes both play the state "ShowLike". The
      // count test comes before at(), which throws for a key that was never set.
      bool on = std::string(c.child) == "Judgement" ? Shown(s, c.child)
                : std::string(c.child) == "Vote"    ? (a && a->bools.count("Ended") && !a->bools.at("Ended"))
                : std::string(c.child) == "Challenge"
                    ? Shown(s, c.child)
                    : (a && a->current_state == "ShowLike");
      if (on) seat = s;
    }
    // The value -1 stands for no seat, so the comparison is >= 0: a vote by player 0 gives seat 0
    // and counts as shown.
    EXPECT_EQ(seat >= 0, c.shows);
  }
}

// Covers messages keyed by "response" that report a result or set a rule. The rows run in order:
// the vote unlock removes the lock stored just before it, and the last row needs the count of 3
// from the one above.
TEST_F(Feed, GesturesOfTheServerAndTheLastCard) {
  RunCases(*this, {
    {"a chosen last card is shown with its description",
     [](Feed& f) {
       // The description lives in a static table of the room, so the text the check expects is
       // planted there by hand.
       LoadingRoom::lastCardsDesc[3] = "شرح";
       f.r().lastCardsBox->SetActive(true);
     },
     R"({"response":"LastCardChoice","activity":{"player":3,"action":"سکوت بره ها"}})",
     [](Feed& f) {
       // The selection box gives way to the single card. Its name is written in two places, the
       // upper title and the card itself, and also decides which clip is loaded.
       EXPECT_FALSE(f.r().lastCardsBox->active_self());
       EXPECT_TRUE(f.r().finalLastCard->active_self());
       EXPECT_EQ(f.r().upTitle->text, "سکوت بره ها");
       EXPECT_EQ(f.r().finalLastCard->Find<engine::Label>("Title")->text, "سکوت بره ها");
       EXPECT_EQ(f.r().finalLastCard->Find<engine::Label>("Description")->text, "شرح");
       EXPECT_EQ(f.r().Vocal->clip, f.r().silenceCard);
     }},
    {"a card the clip table misspells plays nothing",
     [](Feed& f) { f.r().Vocal->Stop(); },
     R"({"response":"LastCardChoice","activity":{"player":0,"action":"افشا هویت"}})",
     [](Feed& f) {
       // The title still changes when no clip is found. The sound was stopped beforehand, so
       // silence here means that the message started nothing.
       EXPECT_EQ(f.r().upTitle->text, "افشا هویت");
       EXPECT_FALSE(f.r().Vocal->isPlaying());
     }},
    {"stop", [](Feed&) { LoadingRoom::_stop = false; }, R"({"response":"Stop"})",
     [](Feed&) { EXPECT_TRUE(LoadingRoom::_stop); }},
    {"the speaker is lit, red frames stay red",
     [](Feed& f) { f.r().playersFrames[0]->color = engine::Color::Red(); },
     R"({"response":"Speaker","activity":{"player":2}})",
     [](Feed& f) {
       // Only the speaker's avatar is at full brightness and the others drop to half grey. Frames
       // are handled apart from avatars, and one that is already red keeps its colour.
       EXPECT_EQ(f.r().playersAvatar[2]->color, engine::Color::White());
       EXPECT_EQ(f.r().playersAvatar[1]->color, (engine::Color{0.5f, 0.5f, 0.5f, 1}));
       EXPECT_EQ(f.r().playersFrames[0]->color, engine::Color::Red());
     }},
    {"hearts while hearts are closed", [](Feed& f) { f.store.SetString(keys::kStep, "talking"); },
     R"({"response":"Hearts","activity":{"player":0,"action":"Hearts"}})",
     [](Feed& f) { EXPECT_FALSE(f.r().heartObject->active_self()); }},
    {"hearts", [](Feed&) { LoadingRoom::_heartClosed = false; },
     R"({"response":"Hearts","activity":{"player":0,"action":"Hearts"}})",
     [](Feed& f) { EXPECT_TRUE(f.r().heartObject->active_self()); }},
    {"I got the challenge",
     [](Feed& f) { f.r().CanChallengeCheck(true); },
     R"({"response":"Challenger","activity":{"player":1}})",
     [](Feed& f) {
       // Player 1 is this client, so the success is stored and the own button goes away. The
       // winner's mark is coloured while the mark on another seat is ended.
       EXPECT_EQ(f.store.GetInt(keys::kGotChallenge), 1);
       EXPECT_FALSE(f.r().Challenge->object()->active_self());
       EXPECT_EQ(f.Part<engine::Image>(1, "Challenge")->color, (engine::Color{0, 0.4745098f, 0.4392157f, 1}));
       EXPECT_TRUE(f.Part<engine::Animator>(2, "Challenge")->GetBool("Ended"));
     }},
    {"someone else got it", [](Feed& f) { f.store.DeleteKey(keys::kGotChallenge); },
     R"({"response":"Challenger","activity":{"player":3}})",
     [](Feed& f) {
       // When another seat wins, the key for a won challenge stays absent and a lock is stored in
       // its place. The earlier win was deleted first so the check means something.
       EXPECT_FALSE(f.store.HasKey(keys::kGotChallenge));
       EXPECT_EQ(f.store.GetInt(keys::kLockedChallenge), 1);
     }},
    {"vote lock for others", nullptr, R"({"response":"VoteLock","players":[{"order":2}]})",
     [](Feed& f) { EXPECT_FALSE(f.store.HasKey(keys::kVoteLock)); }},
    {"vote lock for me in the list", nullptr, R"({"response":"VoteLock","players":[{"order":0},{"order":1}]})",
     [](Feed& f) { EXPECT_EQ(f.store.GetInt(keys::kVoteLock), 1); }},
    {"vote unlock", [](Feed&) { LoadingRoom::_canVote = false; }, R"({"response":"VoteUnlock"})",
     [](Feed& f) {
       // Both halves of the lock have to go: the static flag, set to false just before, and the
       // key that the previous row stored.
       EXPECT_TRUE(LoadingRoom::_canVote);
       EXPECT_FALSE(f.store.HasKey(keys::kVoteLock));
     }},
    {"chaos mark", [](Feed&) { LoadingRoom::_isInChaos = true; },
     R"({"response":"Chaos","activity":{"player":2,"additional":"1"}})",
     [](Feed& f) {
       // The room's own chaos flag falls as the mark goes up on seat 2. The "additional" text "1"
       // appears in the label unchanged, with no offset added.
       EXPECT_FALSE(LoadingRoom::_isInChaos);
       EXPECT_TRUE(f.Shown(2, "Chaos"));
       EXPECT_EQ(f.Part<engine::Label>(2, "Chaos/Target/Number")->text, "1");
     }},
    {"votes grow the counter", [](Feed& f) { f.store.SetInt(keys::kVotesFor, 1); },
     R"({"response":"Votes","activity":{"value":3}})",
     [](Feed& f) {
       // The stored count starts at 1 and the message says 3, so the larger number replaces it in
       // both the store and the label.
       EXPECT_TRUE(f.r().counter->active_self());
       EXPECT_EQ(f.store.GetInt(keys::kVotesFor), 3);
       EXPECT_EQ(f.r().counter->Find<engine::Label>("Text")->text, "3");
     }},
    {"fewer votes leave the label", nullptr, R"({"response":"Votes","activity":{"value":2}})",
     [](Feed& f) {
       // Now 2 arrives against a stored 3. The count never goes down, so a message that comes late
       // or out of order cannot take votes off the display.
       EXPECT_EQ(f.store.GetInt(keys::kVotesFor), 3);
       EXPECT_EQ(f.r().counter->Find<engine::Label>("Text")->text, "3");
       EXPECT_EQ(f.r().counter->Get<engine::Animator>()->current_state, "Counter");
     }},
  });
}

// The server names a speaker and the client on the seat after it has to answer. This player is
// seat 1, so speaker 0 (0 + 1 = 1) calls for a request and speaker 1 (1 + 1 = 2) does not.
TEST_F(Feed, CheckOnlineIsAnsweredBySeatAfterTheOneNamed) {
  Answer("/api/lobbies/action/room-a/online/1/1", R"({"status":true})");
  Send(R"({"state":"Check Online","speakerID":1})");
  // Waits until nothing is in flight before counting, otherwise a request sent by mistake could
  // still be on its way and the zero would prove nothing.
  Settle();
  EXPECT_EQ(RequestsTo("/api/lobbies/action/room-a/online/1/1"), 0u) << "seat 1 is not seat 1 + 1";
  Send(R"({"state":"Check Online","speakerID":0})");
  EXPECT_TRUE(UntilRequests(server.request_count() + 1));
  Settle();
  EXPECT_EQ(RequestsTo("/api/lobbies/action/room-a/online/1/1"), 1u);
}

// The same message is sent twice, first as a player and then as a watcher, because the stored
// watcher key decides which panel opens.
TEST_F(Feed, StartShowsTheTableOrTheWatcherPanel) {
  // A leftover from an earlier game that the start has to clear; a player would otherwise begin
  // the new one silenced.
  store.SetInt(keys::kSilenced, 1);
  r().waiterPanel->SetActive(true);
  Send(R"({"state":"Start"})");
  EXPECT_FALSE(r().waiterPanel->active_self());
  EXPECT_TRUE(r().mainPanel->active_self());
  EXPECT_FALSE(store.HasKey(keys::kSilenced));
  store.SetInt(keys::kIsWatcher, 1);
  Send(R"({"state":"Start"})");
  EXPECT_TRUE(r().watcherPanel->active_self());
  EXPECT_EQ(store.GetString(keys::kStep), "InGame");
  // A watcher has no seat, so the seat number kept from the join is dropped.
  EXPECT_FALSE(store.HasKey(keys::kCurrentPlayer));
}

TEST_F(Feed, BackForSomeoneElseChangesNothingBackForAllGoesHome) {
  // The own connection has to be known for the comparison: "42" differs from it and is ignored,
  // while "All" counts for everybody.
  store.SetString(keys::kConnection, "41");
  Send(R"({"state":"Back","connection":"42"})");
  // A scene change takes effect on a frame, so without a tick the scene check would pass even if
  // the message had asked for one.
  engine.Tick();
  EXPECT_EQ(engine.scenes().active_scene(), "LoadingRoom");
  EXPECT_TRUE(store.HasKey(keys::kChannel));
  Send(R"({"state":"Back","connection":"All"})");
  // The channel and the step are gone as soon as the message is handled, whereas the homepage
  // appears only some frames later, hence the wait below.
  EXPECT_FALSE(store.HasKey(keys::kChannel));
  EXPECT_FALSE(store.HasKey(keys::kStep));
  ASSERT_TRUE(Until([&] { return engine.scenes().active_scene() == "Homepage"; }));
}

// This kind carries no connection, so unlike "Back" there is nobody to compare it with and each
// client that receives it leaves.
TEST_F(Feed, LobbyClosedGoesHome) {
  Send(R"({"state":"LobbyClosed"})");
  ASSERT_TRUE(Until([&] { return engine.scenes().active_scene() == "Homepage"; }));
}

// Who may send what: every kind below, from the wrong client, changes nothing; from its legitimate
// sender it does. Clients: 40 owner on seat 0, 41 me on seat 1, 42 on seat 2, 43 moderator on seat 3,
// 77 a god with no seat.
TEST_F(Feed, AKindCountsOnlyFromItsLegitimateSender) {
  // "wrong" and "right" are client connections, "reset" puts back the state in which the effect
  // has not happened, and "happened" looks for the effect. The reset also opens every other gate,
  // such as the step, so that the sender alone decides.
  struct S {
    const char* what;
    std::string data;
    const char* wrong;
    const char* right;
    std::function<void(Feed&)> reset;
    std::function<bool(Feed&)> happened;
  } cases[] = {
      {"a like for another seat", R"({"response":"Like","activity":{"player":2,"action":"Like"}})", "40", "42",
       [](Feed& f) {
         f.ResetSeats();
         // Likes are shown in this step; in a closed one the right sender would fail too.
         f.store.SetString(keys::kStep, "talking");
       },
       [](Feed& f) { return f.Part<engine::Animator>(2, "Like")->current_state == "ShowLike"; }},
      {"a vote for another seat", R"({"response":"Vote","activity":{"player":3,"action":"Vote"}})", "42", "43",
       [](Feed& f) {
         f.ResetSeats();
         f.store.SetString(keys::kStep, "primary_judgement");
       },
       [](Feed& f) { return !f.Part<engine::Animator>(3, "Vote")->GetBool("Ended"); }},
      {"the last card of the suspect", R"({"response":"LastCardChoice","activity":{"player":4,"action":"x"}})",
       "42", "43",
       [](Feed& f) {
         // Connection 43 sits on seat 3, the seat stored as the suspect, and that is what entitles
         // it; the player number in the message is 4 and does not match its seat.
         f.store.SetInt(keys::kSuspectID, 3);
         f.r().finalLastCard->SetActive(false);
       },
       [](Feed& f) { return f.r().finalLastCard->active_self(); }},
      {"the speaker's day box", R"({"state":"DailyBox","activity":{"player":2,"action":"Target"}})", "43", "40",
       [](Feed& f) {
         // The speaker is seat 0, held by connection 40. The box names seat 2 as its target, so
         // the sender is judged by the speaker's seat and not by the one being marked.
         f.store.SetInt(keys::kSpeakerID, 0);
         f.r().playersFrames[2]->color = engine::Color::White();
       },
       [](Feed& f) {
         // The frame is coloured on a frame of the engine, so one has to pass before the colour is
         // read.
         f.engine.Tick();
         return f.r().playersFrames[2]->color != engine::Color::White();
       }},
      {"a god's pause", R"({"state":"Paused"})", "43", "77",
       [](Feed& f) { f.r().allowRunManager = true; }, [](Feed& f) { return !f.r().allowRunManager; }},
      {"a god's resume", R"({"state":"Continue"})", "40", "77",
       [](Feed& f) { f.r().allowRunManager = false; }, [](Feed& f) { return f.r().allowRunManager; }},
      {"the owner's hearts", R"({"response":"Hearts","activity":{"player":0,"action":"Hearts"}})", "42", "40",
       [](Feed& f) {
         // Opens hearts as the earlier rows did, leaving the sender as the only difference between
         // the two attempts.
         LoadingRoom::_heartClosed = false;
         f.store.SetString(keys::kStep, "talking");
         f.r().heartObject->SetActive(false);
       },
       [](Feed& f) { return f.r().heartObject->active_self(); }},
      {"an occupant's connection mark", R"({"state":"Connected","activity":{"player":2}})", "43", "42",
       [](Feed& f) { f.Seat(2, "Disconnect")->SetActive(true); },
       [](Feed& f) { return !f.Shown(2, "Disconnect"); }},
      {"an occupant's voice id", R"({"state":"PlayerId","activity":{"player":2,"action":"v2"}})", "40", "42",
       [](Feed& f) { f.store.DeleteKey(keys::PlayerId(2)); },
       [](Feed& f) { return f.store.GetString(keys::PlayerId(2)) == "v2"; }},
  };
  // The wrong sender goes first and the state is reset before each attempt. The second half
  // matters as much as the first: it shows that the message works at all, so the silence of the
  // first is due to its sender.
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.reset(*this);
    Send(c.data, c.wrong);
    EXPECT_FALSE(c.happened(*this)) << "from " << c.wrong;
    c.reset(*this);
    Send(c.data, c.right);
    EXPECT_TRUE(c.happened(*this)) << "from " << c.right;
  }
}

// Kinds that belong to the server are sent by client 42, who is seated but has no right to them.
// All go out in one batch, and the checks then look for the trace each would have left.
TEST_F(Feed, TheServersKindsFromAClientChangeNothing) {
  // Starting values that differ from what the messages would set: alive before a kill, and the own
  // connection "41" so that the "Back" naming it would match.
  store.SetInt(keys::kAlive, 1);
  store.SetString(keys::kConnection, "41");
  const char* forged[] = {
      R"({"state":"Killed","currentOrder":1})",
      R"({"state":"NewSituation","deaths":[{"order":1}]})",
      R"({"state":"Back","connection":"All"})",
      R"({"state":"Back","connection":"41"})",
      R"({"state":"LobbyClosed"})",
      R"({"state":"Silenced","currentOrder":1})",
      R"({"state":"Checksum","checksum":"forged"})",
      R"({"response":"Stop"})",
      R"({"response":"Challenger","activity":{"player":2}})",
      R"({"response":"VoteLock","activity":{"player":1}})",
  };
  // A known value, because the forged message tries to overwrite it and an empty key could not
  // show whether it had.
  store.SetString(keys::kChecksum, "real");
  LoadingRoom::_stop = false;
  for (const char* data : forged) Send(data, "42");
  // Gives a scene change or another delayed effect several frames to appear before the checks say
  // that nothing happened.
  for (int f = 0; f < 5; ++f) engine.Tick();
  EXPECT_EQ(engine.scenes().active_scene(), "LoadingRoom");
  EXPECT_EQ(store.GetInt(keys::kAlive), 1);
  EXPECT_FALSE(Shown(1, "Grave"));
  EXPECT_TRUE(store.HasKey(keys::kChannel));
  EXPECT_FALSE(store.HasKey(keys::kSilenced));
  EXPECT_EQ(store.GetString(keys::kChecksum), "real");
  EXPECT_FALSE(LoadingRoom::_stop);
  // The forged challenge names player 2, not this client. From the server that stores the lock for
  // everyone else, so this is the key that would give it away.
  EXPECT_FALSE(store.HasKey(keys::kLockedChallenge));
  EXPECT_FALSE(store.HasKey(keys::kVoteLock));
}

}  // namespace
}  // namespace roomtest
