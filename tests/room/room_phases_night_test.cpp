// The night's steps, the game's end, and the intake rules and the prologue every step begins with.
#include <gtest/gtest.h>

#include <functional>

#include "engine/scene_manager.h"
#include "tests/room/phase_room.h"

namespace roomtest {
namespace {

using room::LoadingRoom;
using testsupport::Json;
using testsupport::MakeStep;
using testsupport::ScriptStep;
namespace keys = foundation::keys;

bool Shown(LoadingRoom& r, int seat, const char* child) {
  return r.playersObjects[static_cast<size_t>(seat)]->Find(child)->active_self();
}
bool SlotOpen(engine::Object* slot) {
  return slot->Get<engine::Button>()->interactable && slot->Get<engine::Image>()->color == engine::Color::White();
}
bool SlotBlocked(engine::Object* slot) {
  return !slot->Get<engine::Button>()->interactable && slot->Get<engine::Image>()->color == engine::Color::Black();
}

ScriptStep With(ScriptStep step, const Json& fields) {
  if (fields.is_object()) step.states.merge_patch(fields);
  return step;
}

// The dark team as the server tells a dark player: seats 0, 5 and 9.
ScriptStep DarkView(ScriptStep step) {
  step.states["states"] = testsupport::SeatStates(
      {"dark", "dark", "", "", "", "dark", "", "", "", "dark", "", ""});
  return step;
}

struct NightCase {
  const char* what;
  std::function<ScriptStep()> step;
  std::function<void(PhaseRoom&, LoadingRoom&)> before;
  std::function<void(PhaseRoom&, LoadingRoom&)> check;
};

class Nights : public PhaseRoom, public ::testing::WithParamInterface<NightCase> {};

TEST_P(Nights, WakeTheRightPlayers) {
  const NightCase& c = GetParam();
  LoadingRoom& r = Seated();
  if (c.before) c.before(*this, r);
  Apply(c.step());
  c.check(*this, r);
}

auto DarkPlayer(const char* role) {
  return [role](PhaseRoom& t, LoadingRoom&) {
    t.store.SetString(keys::kSide, "2");
    t.store.SetString(keys::kRoleName, role);
  };
}

const NightCase kNightCases[] = {
    {"the mafia meets its team on the first night, under a day then a night clip",
     [] { return DarkView(MakeStep("first_mafia_night")); }, DarkPlayer("Godfather"),
     [](PhaseRoom& t, LoadingRoom& r) {
       for (int s : {0, 1, 5, 9}) {
         EXPECT_TRUE(Shown(r, s, "Role Frame")) << s;
         EXPECT_FALSE(Shown(r, s, "Avatar")) << s;
         EXPECT_EQ(r.playersObjects[s]->Find<engine::Image>("NoFrame")->color, engine::Color::Red());
       }
       EXPECT_FALSE(Shown(r, 2, "Role Frame"));
       EXPECT_EQ(r.Vocal->clip, r.blindDayFinished);
       EXPECT_TRUE(r._day->object()->active_self());
       t.Advance(r.blindDayFinished->length + 0.05);
       EXPECT_EQ(r.Vocal->clip, r.blindNightMafia);
       EXPECT_TRUE(r._night->object()->active_self());
       EXPECT_EQ(r.dayTime->sprite, r.moon);
       t.Advance(r.blindNightMafia->length + 0.05);
       EXPECT_FALSE(r.backgroundMusic->isPlaying()) << "the mafia is awake and hears no night music";
     }},
    {"Nostra sees only the own card, with three uses",
     [] { return DarkView(MakeStep("first_mafia_night")); },
     [](PhaseRoom& t, LoadingRoom& r) {
       DarkPlayer("Nostra")(t, r);
       t.store.SetString(keys::kCurrentScenario, "Nostra");
     },
     [](PhaseRoom& t, LoadingRoom& r) {
       EXPECT_TRUE(Shown(r, 1, "Role Frame"));
       EXPECT_FALSE(Shown(r, 0, "Role Frame"));
       EXPECT_EQ(LoadingRoom::_usageAmount, 3);
       t.Advance(r.blindDayFinished->length + r.blindNightMafia->length + 0.1);
       EXPECT_EQ(r.Vocal->clip, r.nostraAsk) << "the Nostra scenario adds Nostra's call";
     }},
    {"a citizen hears the night music once the first night falls",
     [] { return MakeStep("first_mafia_night"); }, nullptr,
     [](PhaseRoom& t, LoadingRoom& r) {
       EXPECT_FALSE(Shown(r, 0, "Role Frame"));
       t.Advance(r.blindDayFinished->length + r.blindNightMafia->length + 0.1);
       EXPECT_TRUE(r.backgroundMusic->isPlaying());
       EXPECT_FLOAT_EQ(r.backgroundMusic->volume, 0.8f);
     }},
    {"the mafia's night wakes the dark side",
     [] { return DarkView(MakeStep("normal_mafia_night")); }, DarkPlayer("Godfather"),
     [](PhaseRoom&, LoadingRoom& r) {
       EXPECT_TRUE(r.playing->active_self());
       EXPECT_TRUE(Shown(r, 9, "Role Frame"));
       EXPECT_EQ(r.dayTime->sprite, r.moon);
       EXPECT_TRUE(r._night->object()->active_self());
       EXPECT_EQ(r.Vocal->clip, r.wakeupMafia);
       EXPECT_FALSE(r.backgroundMusic->isPlaying());
     }},
    {"a citizen sleeps through the mafia's night with music",
     [] { return MakeStep("normal_mafia_night"); },
     [](PhaseRoom&, LoadingRoom& r) { r.lastCards[0]->interactable = true; },
     [](PhaseRoom& t, LoadingRoom& r) {
       EXPECT_TRUE(r.backgroundMusic->isPlaying());
       EXPECT_EQ(r.backgroundMusic->clip, r.nightMusic);
       EXPECT_FALSE(r.lastCards[0]->interactable);
       EXPECT_FALSE(t.store.HasKey(keys::kVoteLock));
       EXPECT_FALSE(Shown(r, 0, "Role Frame"));
     }},
    {"the guard hears the call after the mafia's, and gets no target in the mafia's night",
     [] { return MakeStep("normal_mafia_night"); },
     [](PhaseRoom& t, LoadingRoom& r) {
       t.store.SetString(keys::kRoleName, "Gaurd");
       t.store.SetInt(keys::kAbilities, 1);
       for (auto* seat : r.playersObjects) seat->Get<engine::Button>()->interactable = true;
     },
     [](PhaseRoom& t, LoadingRoom& r) {
       EXPECT_EQ(r.Vocal->clip, r.wakeupMafia);
       t.Advance(r.wakeupMafia->length + 0.05);
       EXPECT_EQ(r.Vocal->clip, r.guardAsk) << "not cut by the mafia's call";
       for (int s = 0; s < 12; ++s) EXPECT_FALSE(r.playersObjects[s]->Get<engine::Button>()->interactable) << s;
     }},
    {"the independents' night calls the role the server names",
     [] { return With(MakeStep("independents_night"), {{"response", "Jack"}}); }, nullptr,
     [](PhaseRoom&, LoadingRoom& r) {
       EXPECT_EQ(r.Vocal->clip, r.jackAsk);
       EXPECT_TRUE(r.backgroundMusic->isPlaying()) << "a citizen sleeps";
     }},
    {"the guard's night calls the guard",
     [] { return MakeStep("guard_night"); }, nullptr,
     [](PhaseRoom&, LoadingRoom& r) { EXPECT_EQ(r.Vocal->clip, r.guardAsk); }},
    {"the citizens' night shows the own card and cues the role",
     [] { return MakeStep("normal_citizen_night"); },
     [](PhaseRoom& t, LoadingRoom&) { t.store.SetInt(keys::kAbilities, 1); },
     [](PhaseRoom&, LoadingRoom& r) {
       EXPECT_TRUE(Shown(r, 1, "Role Frame"));
       EXPECT_FALSE(Shown(r, 1, "Avatar"));
       EXPECT_EQ(r.Vocal->clip, r.doctorAsk);
       EXPECT_TRUE(r._night->object()->active_self());
     }},
    {"a locked citizen keeps the shooting ability and loses another",
     [] { return MakeStep("normal_citizen_night"); },
     [](PhaseRoom& t, LoadingRoom& r) {
       t.store.SetString(keys::kRoleName, "Leon");
       t.store.SetInt(keys::kAbilities, 2);
       t.store.SetInt(keys::kLocked, 1);
       LoadingRoom::_abilities = 2;
       r.ability1->set_name("leonshot");
       r.ability2->set_name("inspect");
     },
     [](PhaseRoom&, LoadingRoom& r) {
       EXPECT_TRUE(r.abilityBox->active_self());
       EXPECT_TRUE(SlotBlocked(r.ability2));
       EXPECT_TRUE(r.ability1->Get<engine::Button>()->interactable);
       EXPECT_EQ(LoadingRoom::_remainAbilities, 1);
     }},
    {"Zodiak may not shoot on an odd round",
     [] { return With(MakeStep("normal_citizen_night", 30, "", "شب سوم", "3"), {}); },
     [](PhaseRoom& t, LoadingRoom& r) {
       t.store.SetString(keys::kSide, "3");
       t.store.SetString(keys::kRoleName, "Zodiak");
       r.ability1->set_name("zodiakshot");
     },
     [](PhaseRoom&, LoadingRoom& r) {
       EXPECT_TRUE(SlotBlocked(r.ability1));
       EXPECT_TRUE(SlotOpen(r.ability2));
     }},
    {"Zodiak has every ability on an even round",
     [] { return With(MakeStep("normal_citizen_night", 30, "", "شب چهارم", "4"), {}); },
     [](PhaseRoom& t, LoadingRoom& r) {
       t.store.SetString(keys::kSide, "3");
       t.store.SetString(keys::kRoleName, "Zodiak");
       r.ability1->set_name("zodiakshot");
     },
     [](PhaseRoom&, LoadingRoom& r) {
       for (auto* slot : {r.ability1, r.ability2, r.ability3}) EXPECT_TRUE(SlotOpen(slot));
     }},
    {"the commander is woken only when shot",
     [] { return With(MakeStep("normal_citizen_night"), {{"shot_on_commander", true}}); },
     [](PhaseRoom& t, LoadingRoom&) {
       t.store.SetString(keys::kRoleName, "Commander");
       LoadingRoom::_perNightAmount = 2;
     },
     [](PhaseRoom&, LoadingRoom& r) {
       EXPECT_EQ(r.Vocal->clip, r.commanderAsk);
       EXPECT_EQ(LoadingRoom::_currentAvailableAmount, 2);
     }},
    {"the night ends",
     [] { return MakeStep("end_night"); },
     [](PhaseRoom& t, LoadingRoom& r) {
       t.store.SetInt(keys::kSherlockLocked, 1);
       LoadingRoom::_currentAvailableAmount = 3;
       r.backgroundMusic->clip = r.nightMusic;
       r.backgroundMusic->Play();
     },
     [](PhaseRoom& t, LoadingRoom& r) {
       EXPECT_FALSE(t.store.HasKey(keys::kSherlockLocked));
       EXPECT_EQ(LoadingRoom::_currentAvailableAmount, 0);
       EXPECT_FALSE(r.backgroundMusic->isPlaying());
     }},
};

INSTANTIATE_TEST_SUITE_P(Night, Nights, ::testing::ValuesIn(kNightCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// ---- the game's end ----------------------------------------------------------------------------

TEST_F(PhaseRoom, TheWinStepRevealsEveryonePaysTheWinnersAndGoesHomeAtItsTimersEnd) {
  struct Case {
    const char* step;
    const char* side;
    bool friendly, watcher;
    int coins, score;  // added
  } cases[] = {
      {"whites_won", "1", false, false, 125, 1},  {"darks_won", "2", false, false, 125, 1},
      {"independent_won", "3", true, false, 125, 0}, {"whites_won", "1", true, false, 100, 0},
      {"darks_won", "1", false, false, 0, 0},     {"whites_won", "1", false, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.step) + " side " + c.side + (c.friendly ? " friendly" : "") +
                 (c.watcher ? " watcher" : ""));
    room::LoadingRoom::ResetClassState();
    store.SetInt(keys::kIsFriendly, 0);
    store.DeleteKey(keys::kIsWatcher);
    LoadingRoom& r = Seated();
    store.SetString(keys::kSide, c.side);
    store.SetInt(keys::kIsFriendly, c.friendly ? 1 : 0);
    store.SetInt(keys::kIsWatcher, c.watcher ? 1 : 0);
    store.SetInt(keys::kCoins, 1000);
    store.SetInt(keys::kScore, 10);
    store.SetInt(keys::kIsSpeaker, 0);
    r.playersObjects[3]->Find("Grave")->SetActive(true);
    r.playersObjects[3]->Find("Avatar")->SetActive(false);
    ScriptStep step = testsupport::StepScript::Load("game_end_12").Named("whites_won");
    step.state = c.step;
    Apply(step);
    EXPECT_TRUE(LoadingRoom::_finished);
    EXPECT_EQ(store.GetInt(keys::kIsSpeaker), 1) << "everyone may talk at the end";
    EXPECT_EQ(store.GetInt(keys::kCoins), 1000 + c.coins);
    EXPECT_EQ(store.GetInt(keys::kScore), 10 + c.score);
    for (int s = 0; s < 12; ++s) {
      EXPECT_TRUE(Shown(r, s, "Avatar") && Shown(r, s, "Role Frame") && Shown(r, s, "Ring")) << s;
      EXPECT_FALSE(Shown(r, s, "Grave")) << s;
    }
    EXPECT_EQ(store.GetString(keys::Player(0)), "dark") << "the win step tells every side";
    EXPECT_EQ(r.Vocal->clip, r.gameOver);
    auto* win = c.step == std::string("whites_won") ? r.whitesWon.get()
                : c.step == std::string("darks_won") ? r.darksWon.get() : r.independentWon.get();
    Advance(r.gameOver->length + 0.05);
    EXPECT_EQ(r.Vocal->clip.get(), win);
    // The closing talk: the room stays until the timer of its 20 seconds ends.
    Advance(win->length + 19.5);
    EXPECT_NE(room(), nullptr) << "still in the room during the closing talk";
    Advance(1.0);
    EXPECT_EQ(engine.scenes().active_scene(), "Homepage");
    EndScene();
  }
}

TEST_F(PhaseRoom, ARecordedGamePlaysThroughToTheHomeScreen) {
  LoadingRoom& r = Seated();
  int steps = 0;
  for (const char* script : {"day_12", "night_12", "game_end_12"}) {
    for (const ScriptStep& step : testsupport::StepScript::Load(script).steps) {
      SCOPED_TRACE(step.state);
      ASSERT_NE(room(), nullptr) << "left the room before the game ended";
      Apply(step);
      ++steps;
      if (step.state == "talking" && step.states.value("speakerID", -1) == 1) {
        EXPECT_TRUE(LoadingRoom::_canNext) << "the own turn";
      }
      if (step.state == "end_day") {
        EXPECT_TRUE(r._night->object()->active_self());
      }
      if (step.state == "early_day") {
        EXPECT_TRUE(Shown(r, 3, "Grave")) << "the night's dead";
        EXPECT_TRUE(Shown(r, 5, "Grave")) << "the day's exiled, buried when its last card's phase ended";
      }
      // The runner waits for the narration and the step's time before the next step.
      double narration = r.Vocal->clip ? r.Vocal->clip->length : 0;
      if (step.state == "first_mafia_night" || step.state == "whites_won") narration = 12;
      if (step.state != "whites_won") Advance(narration + step.states.value("actionTime", 0) + 0.5);
    }
  }
  EXPECT_EQ(steps, 23);
  EXPECT_TRUE(LoadingRoom::_finished);
  Advance(12 + 20 + 0.5);
  EXPECT_EQ(engine.scenes().active_scene(), "Homepage") << "the win's timer ends at home";
}

// ---- intake and prologue -----------------------------------------------------------------------

TEST_F(PhaseRoom, AJoinedClientOnlyReloadsTheRoster) {
  LoadingRoom& r = Seated();
  store.SetString(keys::kStep, "Joined");
  size_t lists = RequestsTo("/api/lobbies/list/room-a");
  auto step = testsupport::MakeStep("talking");
  step.states["speakerID"] = 3;
  ASSERT_TRUE(publisher.Send(step, "41"));
  ASSERT_TRUE(Until([&] { return RequestsTo("/api/lobbies/list/room-a") > lists; }));
  EXPECT_FALSE(r.loop->active_self());
  EXPECT_NE(store.GetString(keys::kStep), "talking");
}

TEST_F(PhaseRoom, APausedGameOrAStepWithoutTitleChangesNothing) {
  LoadingRoom& r = Seated();
  struct Case {
    const char* what;
    bool paused;
    bool title;
  } cases[] = {{"paused", true, true}, {"no currentState", false, false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    r.allowRunManager = !c.paused;
    auto step = testsupport::MakeStep("talking");
    step.states["speakerID"] = 3;
    if (!c.title) step.states.erase("currentState");
    r._spentTime = 12;
    Apply(step, false);
    EXPECT_EQ(store.GetString(keys::kStep), "GetRole") << "not even the step is recorded";
    EXPECT_FALSE(LoadingRoom::_canLike);
    EXPECT_FLOAT_EQ(r._spentTime, 0) << "only the clock restarts";
  }
}

TEST_F(PhaseRoom, ThePrologueResetsTheTableAndClosesEveryGate) {
  LoadingRoom& r = Seated();
  r.playersFrames[2]->color = engine::Color::Red();
  r.playersFrames[3]->color = engine::Color::Black();
  r.playersAvatar[4]->color = engine::Color::Black();
  LoadingRoom::_canLike = LoadingRoom::_canNext = LoadingRoom::_canVote = true;
  r.abilityBox->SetActive(true);
  r.ability2->Get<engine::Button>()->interactable = false;
  r.lastCardsBox->SetActive(true);
  r.alarmLayer->SetActive(true);
  store.SetString(keys::kVoteOn, "primary");
  auto step = testsupport::MakeStep("a_step_of_a_newer_server", 30, "عنوان", "روز دوم", "2");
  step.states["states"] = testsupport::SeatStates({"white", "dark", "independent", ""});
  step.states["speakerID"] = 6;
  step.states["judgement_round"] = 2;
  Apply(step);
  EXPECT_EQ(r.playersFrames[2]->color, engine::Color::Red()) << "a revealed side survives every step";
  EXPECT_EQ(r.playersFrames[3]->color, engine::Color::White());
  EXPECT_EQ(r.playersAvatar[4]->color, engine::Color::White());
  EXPECT_FALSE(LoadingRoom::_canLike || LoadingRoom::_canNext || LoadingRoom::_canVote);
  EXPECT_FALSE(r.abilityBox->active_self());
  EXPECT_TRUE(r.ability2->Get<engine::Button>()->interactable);
  EXPECT_FALSE(r.lastCardsBox->active_self());
  EXPECT_FALSE(r.alarmLayer->active_self());
  EXPECT_FALSE(store.HasKey(keys::kVoteOn));
  EXPECT_EQ(store.GetString(keys::kStep), "a_step_of_a_newer_server");
  EXPECT_EQ(store.GetString(keys::kGameStep), "عنوان");
  EXPECT_EQ(r.upTitle->text, "عنوان");
  EXPECT_EQ(r.GameTime->text, "روز دوم");
  EXPECT_EQ(store.GetInt(keys::kRound), 2);
  EXPECT_EQ(LoadingRoom::_currentRound, 2);
  EXPECT_EQ(store.GetInt(keys::kSpeakerID), 6);
  EXPECT_EQ(store.GetInt(keys::kJudgementRound), 2);
  EXPECT_EQ(store.GetString(keys::Player(1)), "dark");
  EXPECT_EQ(store.GetString(keys::PlayerState(1)), "in_game");
  auto role_frame = [&](int s) { return r.playersObjects[s]->Find<engine::Image>("Role Frame")->color; };
  EXPECT_EQ(role_frame(0), LoadingRoom::kWhiteRole);
  EXPECT_EQ(role_frame(1), LoadingRoom::kDarkRole);
  EXPECT_EQ(role_frame(2), LoadingRoom::kIndependentRole);
  EXPECT_FALSE(r.loop->active_self()) << "an unknown step does nothing beyond the prologue";
  EXPECT_EQ(r.loop->parent(), r.playing);

  // A judgement step keeps the title; a round that is no number keeps the last round.
  auto judged = testsupport::MakeStep("talking", 30, "دفاع", "روز دوم", "x");
  judged.states["on_judgement"] = Json::object();
  Apply(judged);
  EXPECT_EQ(r.upTitle->text, "عنوان");
  EXPECT_EQ(store.GetString(keys::kGameStep), "دفاع");
  EXPECT_EQ(store.GetInt(keys::kRound), 2);
}

TEST_F(PhaseRoom, TheBlindDayAnnouncesTheOwnSeatToTheTable) {
  Seated();
  store.SetString(keys::kName, "من");
  // Another player of the room, listening on the channel as every client does.
  realtime::ClientOptions other;
  other.client_id = other.username = "42";
  other.password = broker.AddAccount("42").password;
  other.host = broker.host();
  other.port = broker.port();
  realtime::MqttClient sara(engine, other);
  std::vector<Json> heard;
  sara.GetChannel("room-a").Subscribe("activities", [&](const realtime::Message& m) {
    heard.push_back(Json::parse(m.data));
  });
  sara.Connect();
  ASSERT_TRUE(Until([&] { return sara.state() == realtime::ConnectionState::Connected; }));
  engine.RunUntil([] { return false; }, 0.3);  // its subscription settles
  auto step = MakeStep("started", 40, "", "روز معارفه", "معارفه");
  step.states["speakerID"] = 0;
  Apply(step);
  ASSERT_TRUE(Until([&] {
    for (const Json& j : heard)
      if (j["data"].value("state", "") == "PlayerId") return true;
    return false;
  }));
  for (const Json& j : heard) {
    if (j["data"].value("state", "") != "PlayerId") continue;
    EXPECT_EQ(j["data"]["activity"]["player"], 1);
    EXPECT_EQ(j["data"]["activity"]["additional"], "من");
    EXPECT_TRUE(j["status"].get<bool>());
  }
  // A dead player announces nothing.
  heard.clear();
  store.SetInt(keys::kAlive, 0);
  Apply(step);
  engine.RunUntil([] { return false; }, 0.3);
  for (const Json& j : heard) EXPECT_NE(j["data"].value("state", ""), "PlayerId");
}

TEST_F(PhaseRoom, AWatcherFollowsEveryStepWithTheHostPanelAndADeadPlayerLosesTheClicks) {
  LoadingRoom& r = Seated();
  store.SetInt(keys::kIsWatcher, 1);
  store.SetInt(keys::kAlive, 0);
  LoadingRoom::_stop = true;
  Apply(With(MakeStep("talking"), {{"speakerID", 3}}));
  for (const char* name : {"Mic", "Show", "Continue", "Pause"})
    EXPECT_TRUE(r.watcherPanel->Find(name)->active_self()) << name;
  EXPECT_TRUE(r.watcherPanel->Find<engine::Button>("Show")->interactable);
  EXPECT_TRUE(r.watcherPanel->Find<engine::Button>("Pause")->interactable);
  EXPECT_FALSE(r.watcherPanel->Find<engine::Button>("Mic")->interactable);
  EXPECT_FALSE(r.watcherPanel->Find<engine::Button>("Continue")->interactable);
  EXPECT_EQ(store.GetInt(keys::kAlive), 1);
  EXPECT_TRUE(LoadingRoom::_inGame && LoadingRoom::_canCount);
  EXPECT_FALSE(LoadingRoom::_stop);
  EXPECT_FALSE(LoadingRoom::_canLike) << "a watcher takes no part in the day";

  // A player out of the game is out of it on this client too, and gets no gate.
  store.DeleteKey(keys::kIsWatcher);
  store.SetInt(keys::kAlive, 0);
  LoadingRoom::_inGame = true;
  Apply(With(MakeStep("talking"), {{"speakerID", 3}}));
  EXPECT_FALSE(LoadingRoom::_inGame);
  EXPECT_FALSE(LoadingRoom::_canLike || LoadingRoom::_canChallenge);
}

TEST_F(PhaseRoom, TheFirstInGameStartsTheGameOnlyOnce) {
  LoadingRoom& r = Seated();
  LoadingRoom::_inGame = false;
  Apply(testsupport::MakeStep("in_game", 5));
  EXPECT_TRUE(LoadingRoom::_inGame);
  EXPECT_TRUE(LoadingRoom::_canCount) << "the phase is timed at once";
  EXPECT_FLOAT_EQ(r._spentTime, 5);
  r.playersAvatar[0]->color = engine::Color::Black();
  LoadingRoom::_canCount = false;
  Apply(testsupport::MakeStep("in_game", 9));
  EXPECT_FALSE(LoadingRoom::_canCount) << "a second in_game is only its prologue";
  EXPECT_EQ(r.playersAvatar[0]->color, engine::Color::White());
}

}  // namespace
}  // namespace roomtest
