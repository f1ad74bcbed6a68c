// The table policy against the real room scene (no controller, no servers): it presses only what is
// offered, once per kind and step, the same way for the same seed; on its turn it says a line once the
// microphone opens and then passes the turn; seats are targets only where a step offers targets.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bots/screen_driver.h"
#include "bots/table_player.h"
#include "engine/clock.h"
#include "engine/components.h"
#include "engine/engine.h"
#include "engine/scene_manager.h"
#include "foundation/format/store_keys.h"
#include "platform/audio/headless.h"
#include "services/client_services.h"
#include "tests/support/process.h"

namespace {

namespace keys = foundation::keys;
using bots::TablePlayer;
namespace controls = bots::controls;

// The fixture loads the real room scene with no controller behind it, so each test plays the
// room's part itself: it writes the running step to the store and decides which buttons can be
// pressed. A test then calls Act on a TablePlayer, whose presses reach the scene's buttons through
// the screen driver. Listeners put on those buttons log each press in one shared list, which the
// tests compare with what was offered. Time is virtual and passes only when a test advances the
// engine, so waits and settling times are exact.
class PolicyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.scenes().SetSceneFolder(testsupport::SourceDir() + "/scenes");
    services::ServiceOptions o;
    o.data_dir = dir.file("data");
    o.server = "http://127.0.0.1:1/";
    o.log_to_stderr = false;
    client = std::make_unique<services::ClientServices>(engine, o);
    // The scene alone: the policy reads widgets and the store, never the controller.
    engine.scenes().Register("LoadingRoom", nullptr);
    engine.scenes().Load("LoadingRoom");
    engine.Tick();
    driver = std::make_unique<bots::ScreenDriver>(engine);
  }

  // Shows the button at `path`, makes it pressable and counts its presses under `name`.
  void Offer(const std::string& path, const std::string& name) {
    engine::Object* o = engine.scenes().Find(path);
    ASSERT_NE(o, nullptr) << path;
    // Activates every ancestor too, since a button under an inactive parent is not shown. The
    // ancestors stay active afterwards, so a test that wants a box hidden must hide it after this
    // call.
    for (engine::Object* p = o; p; p = p->parent()) p->SetActive(true);
    auto* b = o->Get<engine::Button>();
    ASSERT_NE(b, nullptr) << path;
    b->interactable = true;
    // Clearing first keeps one press equal to one entry. A button offered in 40 rounds would
    // otherwise carry 40 listeners and log its last press 40 times.
    b->onClick.RemoveAllListeners();
    b->onClick.AddListener([this, name] { pressed.push_back(name); });
  }
  // Leaves the object active and only stops it being pressable. The path must exist in the scene,
  // as the result of Find is used unchecked.
  void Withdraw(const std::string& path) {
    if (auto* b = engine.scenes().Find(path)->Get<engine::Button>()) b->interactable = false;
  }
  // A seat of the table with its own button.
  void AddSeat(const std::string& name) {
    auto seat = engine::Object::Create(name);
    seat->Add<engine::Button>();
    // Placed under the seats' parent so that the seat can be found as that path plus "/" and its
    // name. It has no listener until Offer adds one.
    engine.scenes().Add(seat, engine.scenes().Find(controls::kSeats));
  }
  // Tests raise the checksum with every new step; where a step and number are used again, a new
  // player is built first, so no memory of the earlier run remains.
  void Step(const std::string& step, int checksum) {
    client->store.SetString(keys::kStep, step);
    client->store.SetString(keys::kChecksum, std::to_string(checksum));
  }
  // The sky the room shows behind the table.
  void Sky(bool night) {
    engine.scenes().Find("Canvas/Background/Night")->SetActive(night);
    engine.scenes().Find("Canvas/Background/Day")->SetActive(!night);
  }
  std::unique_ptr<TablePlayer> Player(uint32_t seed, const bots::SpeechBank* speech = nullptr) {
    return std::make_unique<TablePlayer>(*client, *driver, seed, speech);
  }

  // Declaration order matters here. Members are destroyed in reverse, so the driver and the
  // client, both built on the engine, go before it, the engine goes before its clock, and the data
  // folder goes last.
  testsupport::TempDir dir;
  engine::VirtualClock clock;
  engine::Engine engine{clock};
  std::unique_ptr<services::ClientServices> client;
  std::unique_ptr<bots::ScreenDriver> driver;
  std::vector<std::string> pressed;
};

TEST_F(PolicyTest, TheSameSeedReplaysTheSameChoicesAndEachKindIsDecidedOncePerStep) {
  auto play = [this](uint32_t seed) {
    pressed.clear();
    auto player = Player(seed);
    for (int round = 0; round < 40; ++round) {
      // Step name and checksum both change every round, while the three looks below fall within
      // one step.
      Step(round % 2 ? "primary_judgement" : "talking", round);
      Offer(controls::kVote, "vote");
      Offer(controls::kLike, "like");
      Offer(controls::kChallenge, "challenge");
      // Looking again within the same step changes nothing.
      for (int look = 0; look < 3; ++look) player->Act();
    }
    return pressed;
  };
  auto first = play(7);
  EXPECT_EQ(play(7), first);
  EXPECT_NE(play(8), first) << "another seed, other choices (40 steps of three coin tosses)";
  int votes = static_cast<int>(std::count(first.begin(), first.end(), "vote"));
  // The vote is offered in all 40 rounds, so 6 to 34 presses rule out both a player that hardly
  // votes and one that votes every time.
  EXPECT_GT(votes, 5);
  EXPECT_LT(votes, 35) << "votes are a choice, not a reflex";
  EXPECT_LE(first.size(), 120u) << "at most one press per kind and step";
}

TEST_F(PolicyTest, PressesNothingThatIsNotOffered) {
  auto player = Player(1);
  Step("primary_judgement", 1);
  Offer(controls::kVote, "vote");
  // The two buttons are closed in different ways: the vote stays visible but cannot be pressed,
  // while the like is hidden altogether. Offering the vote first makes sure that being withdrawn
  // is the only thing that stops it.
  Withdraw(controls::kVote);
  engine.scenes().Find(controls::kLike)->SetActive(false);
  for (int i = 0; i < 5; ++i) player->Act();
  EXPECT_TRUE(pressed.empty());
  EXPECT_EQ(player->presses(), 0);
}

TEST_F(PolicyTest, OnItsTurnSaysALineOnceTheMicrophoneOpensThenPassesTheTurn) {
  bots::SpeechBank speech = bots::SpeechBank::Load(bots::SpeechBank::DefaultFolder());
  if (speech.empty()) GTEST_SKIP() << "the build has no espeak-ng: no lines";
  auto* mic = dynamic_cast<audio::HeadlessSource*>(client->microphone.get());
  ASSERT_NE(mic, nullptr);
  auto player = Player(3, &speech);
  Step("talking", 5);
  Offer(controls::kNext, "next");
  client->voice.MuteInput(true);
  // Twenty looks cover 4 seconds of virtual time with the microphone muted, so neither the line
  // nor the pass may come from waiting alone.
  for (int i = 0; i < 20; ++i) {
    player->Act();
    engine.Advance(0.2);
  }
  EXPECT_TRUE(pressed.empty()) << "the turn waits for the microphone the step opens";
  EXPECT_EQ(player->lines_said(), 0);

  client->voice.MuteInput(false);
  player->Act();
  EXPECT_EQ(player->lines_said(), 1);
  std::vector<int16_t> frame(960);
  // Two frames are read and dropped before the loudness is measured over the next twenty. Reading
  // the microphone does not move the engine's clock, so the turn must still be unpassed
  // afterwards.
  mic->Read(frame);
  mic->Read(frame);
  int16_t loudest = 0;
  for (int i = 0; i < 20; ++i) {
    mic->Read(frame);
    for (int16_t s : frame) loudest = std::max<int16_t>(loudest, static_cast<int16_t>(std::abs(s)));
  }
  EXPECT_GT(loudest, 1000) << "the line plays into the microphone";
  EXPECT_TRUE(pressed.empty()) << "the turn lasts as long as the line";
  // Allows up to 12 virtual seconds for the line to finish and stops at the first press, so a
  // missing pass fails the assertion below instead of looping forever.
  for (int i = 0; i < 60 && pressed.empty(); ++i) {
    engine.Advance(0.2);
    player->Act();
  }
  ASSERT_EQ(pressed, std::vector<std::string>{"next"});
  EXPECT_EQ(player->lines_said(), 1) << "one line per turn";
}

TEST_F(PolicyTest, SeatsAreTargetsOnlyWhereTheStepOffersThem) {
  for (const char* s : {"Seat0", "Seat1", "Seat2"}) AddSeat(s);
  for (const char* s : {"Seat0", "Seat1", "Seat2"}) Offer(std::string(controls::kSeats) + "/" + s, s);
  auto player = Player(11);
  Step("talking", 1);
  for (int i = 0; i < 3; ++i) player->Act();
  EXPECT_TRUE(pressed.empty()) << "a seat click in the day talk opens the speaker's box, not a target";
  // The room closes a clicked seat; while others stay open (charges left) the next look takes another.
  for (const char* name : {"Seat0", "Seat1", "Seat2"}) {
    auto* b = engine.scenes().Find(std::string(controls::kSeats) + "/" + name)->Get<engine::Button>();
    // The first click strips the seat of its listeners, the press recorder included, so a later
    // click on the same seat would leave no entry.
    b->onClick.AddListener([b] { b->onClick.RemoveAllListeners(); });
  }
  Step("normal_mafia_night", 2);
  player->Act();
  ASSERT_EQ(pressed.size(), 1u) << "one target per look";
  // With the look above this makes five looks for three seats; the two spare ones must add
  // nothing.
  for (int i = 0; i < 4; ++i) player->Act();
  ASSERT_EQ(pressed.size(), 3u) << "one target per open seat";
  EXPECT_EQ(std::set<std::string>(pressed.begin(), pressed.end()).size(), 3u) << "a clicked seat is not clicked again";
  pressed.clear();
  Step("normal_citizen_night", 3);
  // Offering the seats again restores the listeners that the clicks of the previous step removed.
  // This time nothing closes a clicked seat, so Seat2 stays open and only the player's own limit
  // holds the count down.
  for (const char* s : {"Seat0", "Seat1", "Seat2"}) Offer(std::string(controls::kSeats) + "/" + s, s);
  Withdraw(std::string(controls::kSeats) + "/Seat0");
  Withdraw(std::string(controls::kSeats) + "/Seat1");
  player->Act();
  ASSERT_EQ(pressed.size(), 1u);
  EXPECT_EQ(pressed[0], "Seat2") << "only a seat the room opened";
  for (int i = 0; i < 5; ++i) player->Act();
  EXPECT_LE(pressed.size(), 3u) << "at most three targets a step, even where the room keeps seats open";
}

TEST_F(PolicyTest, AnswersEachFormTheRoomOpensThroughItsFieldAndButtonOncePerStep) {
  namespace forms = controls::forms;
  auto text_of = [this](const char* field) { return engine.scenes().Find(field)->Get<engine::InputField>()->text; };
  // The six sense's choices are copies of the role button, named by role.
  auto choice = engine::Object::Create("Doctor");
  choice->Add<engine::Button>();
  engine.scenes().Add(choice, engine.scenes().Find(forms::kSixSenseRoles));
  // Puts every form on offer at once and empties the press log. The eight buttons belong to six
  // forms, because the keeper and the nostra each have two buttons of which one may be chosen.
  auto offer_all = [&] {
    pressed.clear();
    Offer(forms::kBombSend, "bomb");
    Offer(forms::kGuessSend, "guess");
    Offer(forms::kLetterSend, "letter");
    Offer(forms::kKeeperYes, "keeper-yes");
    Offer(forms::kKeeperNo, "keeper-no");
    Offer(forms::kNostraMafia, "nostra-mafia");
    Offer(forms::kNostraCitizen, "nostra-citizen");
    Offer(std::string(forms::kSixSenseRoles) + "/Doctor", "six-sense");
  };
  auto answer = [&](uint32_t seed) {
    offer_all();
    auto player = Player(seed);
    Step("normal_mafia_night", 1);
    for (int i = 0; i < 3; ++i) player->Act();
    // The order is relied on below: the presses come first, then the bomb code, the guessed code
    // and the letter. With six presses these texts sit at indexes 6, 7 and 8.
    std::vector<std::string> answers = pressed;
    answers.push_back(text_of(forms::kBombCode));
    answers.push_back(text_of(forms::kGuessCode));
    answers.push_back(text_of(forms::kLetter));
    return answers;
  };
  std::vector<std::string> first = answer(5);
  ASSERT_EQ(first.size(), 6u + 3u) << "six forms, each answered once";
  for (const char* one : {"bomb", "guess", "letter", "six-sense"})
    EXPECT_EQ(std::count(first.begin(), first.end(), one), 1) << one;
  // A match of rfind at position 0 is a prefix test, so either answer of the pair counts, but not
  // both.
  EXPECT_EQ(std::count_if(first.begin(), first.end(), [](const std::string& a) { return a.rfind("keeper-", 0) == 0; }), 1);
  EXPECT_EQ(std::count_if(first.begin(), first.end(), [](const std::string& a) { return a.rfind("nostra-", 0) == 0; }), 1);
  for (const std::string& code : {first[6], first[7]}) {
    ASSERT_EQ(code.size(), 1u) << "a code of digits: " << code;
    EXPECT_TRUE(code[0] >= '1' && code[0] <= '3') << code;
  }
  EXPECT_FALSE(first[8].empty()) << "a letter is written before it is sent";
  // Nothing here empties the text fields between the runs, so a new answer must replace the old
  // one: a code added to an earlier "2" would read "22" and differ.
  EXPECT_EQ(answer(5), first) << "the same seed, the same answers";

  // A form that is not shown is not answered.
  offer_all();
  // Hidden after offer_all, which would otherwise switch the box back on along with the button's
  // other ancestors.
  engine.scenes().Find("Canvas/AdditionalBox/Bomber")->SetActive(false);
  auto player = Player(6);
  Step("normal_mafia_night", 2);
  player->Act();
  EXPECT_EQ(std::count(pressed.begin(), pressed.end(), "bomb"), 0);
}

// The result stays empty through ordinary steps and is set by the look that finds an end step in
// the store.
TEST_F(PolicyTest, TheEndStepIsTheResult) {
  auto player = Player(1);
  Step("normal_citizen_night", 1);
  player->Act();
  EXPECT_EQ(player->result(), "");
  Step("whites_won", 2);
  player->Act();
  EXPECT_EQ(player->result(), "whites_won");
}

}  // namespace

namespace {

TEST_F(PolicyTest, EachKindOfStepIsPicturedOnceAfterItSettles) {
  auto player = Player(1);
  std::vector<std::string> shots;
  player->shoot = [&](const std::string& kind) { shots.push_back(kind); };
  // Ten steps yield six pictures. The second primary_judgement adds none, because its kind was
  // already pictured.
  const char* steps[] = {"started", "talking", "primary_judgement", "pre_exile_talking", "last_card_selection",
                         "end_day", "normal_mafia_night", "new_round", "primary_judgement", "whites_won"};
  int checksum = 0;
  std::set<std::string> seen;
  for (const char* step : steps) {
    Step(step, ++checksum);
    Sky(std::string(step) == "end_day" || TablePlayer::IsNightStep(step));
    player->Act();
    // Each step is looked at after 0, 0.5 and 1.2 seconds. The picture must be missing at the
    // second look and taken by the third, so the settling time has to fall between those two.
    engine.Advance(0.5);
    player->Act();
    const std::string kind = bots::TablePlayer::KindOf(step);
    // Only a kind met for the first time is checked, since a repeated one already has its picture
    // from before.
    if (!kind.empty() && !seen.count(kind))
      EXPECT_EQ(std::count(shots.begin(), shots.end(), kind), 0) << step << ": not before the step settled";
    seen.insert(kind);
    engine.Advance(0.7);
    player->Act();
  }
  EXPECT_EQ(shots, (std::vector<std::string>{"day-turn", "vote", "defence", "last-card", "night", "win"}));
}

TEST_F(PolicyTest, TheFirstNightIsPicturedOnceItsNightSkyShows) {
  auto player = Player(1);
  std::vector<std::string> shots;
  player->shoot = [&](const std::string& kind) { shots.push_back(kind); };
  // The first night opens with the day's last clip under the day sky.
  Step("first_mafia_night", 1);
  Sky(false);
  player->Act();
  // Two seconds is longer than the 1.2 within which the test above gets its pictures, so only the
  // sky can be holding this one back.
  engine.Advance(2);
  player->Act();
  EXPECT_TRUE(shots.empty()) << "the night pictured under the day sky";
  // The night's clip: the night sky.
  Sky(true);
  // No time passes between the change of sky and this look: the wait already served since the step
  // began counts, and the picture is due at once.
  player->Act();
  EXPECT_EQ(shots, (std::vector<std::string>{"night"}));
}

}  // namespace
