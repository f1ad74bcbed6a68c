// Narration and the phase timer under the virtual clock: the clip first, then the timer; a step that
// arrives mid-narration; the timer's ends; clip lengths from the clip index. Then voice against a
// real mumble-server: the microphone and speaker open exactly as the step says, after its narration.
#include <gtest/gtest.h>

#include "assets/clip_index.h"
#include "engine/scene_manager.h"
#include "foundation/format/internal_helper.h"
#include "platform/audio/headless.h"
#include "platform/voice/mumble_service.h"
#include "tests/room/phase_room.h"
#include "tests/support/mumble/mumble_server.h"

namespace roomtest {
namespace {

using room::LoadingRoom;
using testsupport::Json;
using testsupport::MakeStep;
using testsupport::ScriptStep;
namespace keys = foundation::keys;

ScriptStep Turn(int speaker, int action_time = 30) {
  ScriptStep step = MakeStep("talking", action_time);
  step.states["speakerID"] = speaker;
  return step;
}

class Narration : public PhaseRoom {};

TEST_F(Narration, TheTimerStartsOnlyWhenTheClipHasPlayed) {
  LoadingRoom& r = Seated();
  LoadingRoom::_inGame = true;
  LoadingRoom::_canCount = false;
  Apply(Turn(3, 30));
  auto clip = r.Vocal->clip;
  ASSERT_TRUE(clip);
  ASSERT_GT(clip->length, 0.5);
  EXPECT_TRUE(r.Vocal->isPlaying());
  Advance(clip->length - 0.1);
  EXPECT_FALSE(LoadingRoom::_canCount) << "no countdown while the narrator speaks";
  EXPECT_EQ(r.spentTime->text, foundation::InternalHelper::SpentTime(0));
  Advance(0.2);
  EXPECT_TRUE(LoadingRoom::_canCount);
  EXPECT_NEAR(r._spentTime, 30, 0.2);
  EXPECT_TRUE(r.playersObjects[3]->Find("Speak")->active_self());
  Advance(20);
  EXPECT_NEAR(r._spentTime, 10, 0.3);
  EXPECT_EQ(r.spentTime->text, foundation::InternalHelper::SpentTime(r._spentTime));
  Advance(10.2);
  EXPECT_FALSE(r.playersObjects[3]->Find("Speak")->active_self()) << "the cleaner ended the phase";
  EXPECT_EQ(store.GetInt(keys::kVotesFor), 0);
}

TEST_F(Narration, AStepArrivingMidNarrationLetsTheOldRoutineRunItsTimerAndCleaner) {
  LoadingRoom& r = Seated();
  LoadingRoom::_inGame = true;
  Apply(Turn(3, 30));
  auto first = r.Vocal->clip;
  Advance(first->length / 2);
  Apply(Turn(5, 10));
  auto second = r.Vocal->clip;
  const double t_second = first->length / 2;  // when the second narration began
  EXPECT_TRUE(r.playersObjects[5]->Find("Speak")->active_self());
  // The old routine still starts its timer when its own clip would have ended.
  Advance(first->length / 2 + 0.1);
  if (first->length < t_second + second->length) {
    EXPECT_TRUE(LoadingRoom::_canCount);
    EXPECT_NEAR(r._spentTime, 30, 0.2) << "the old step's timer";
  }
  // The new step's timer starts after its own clip, and the old timer's end cleans mid-step.
  Advance(t_second + second->length - first->length + 0.1);
  EXPECT_NEAR(r._spentTime, 10, 0.2) << "the new step's timer";
  Advance(10);
  EXPECT_FALSE(r.playersObjects[5]->Find("Speak")->active_self());
}

// The runner sends the win as the last step's time runs out, so the last step's timer may end just
// after the win arrived: the room stays for the end's narration and timer, and only then goes home.
TEST_F(Narration, AnEarlierTimerEndingAfterTheWinLeavesTheEndItsNarrationAndTimer) {
  LoadingRoom& r = Seated();
  LoadingRoom::_inGame = true;
  Apply(Turn(3, 2));
  ASSERT_TRUE(r.Vocal->clip);
  Advance(r.Vocal->clip->length + 2 - 0.3);
  ScriptStep win = Step("game_end_12", "whites_won");
  win.states["actionTime"] = 5;
  Apply(win);
  ASSERT_TRUE(LoadingRoom::_finished);
  const double end = r.gameOver->length + r.whitesWon->length + 5;
  Advance(0.6);
  EXPECT_EQ(engine.scenes().active_scene(), "LoadingRoom") << "the turn's timer ended: the end stays";
  EXPECT_EQ(store.GetString(keys::kStep), "whites_won");
  Advance(end - 0.6 - 0.3);
  EXPECT_EQ(engine.scenes().active_scene(), "LoadingRoom") << "the end's narration and timer run out first";
  Advance(0.6);
  EXPECT_EQ(engine.scenes().active_scene(), "Homepage") << "the win's own timer ends at home";
}

TEST_F(Narration, TimerEnds) {
  LoadingRoom& r = Seated();
  struct Case {
    const char* what;
    std::function<void()> set;
    std::function<void()> check;
  } cases[] = {
      {"a drop during the phase forgets the checksum",
       [&] { LoadingRoom::_disconnected = true; },
       [&] {
         EXPECT_FALSE(store.HasKey(keys::kChecksum));
         EXPECT_FALSE(LoadingRoom::_disconnected);
         EXPECT_FALSE(LoadingRoom::_canCount);
       }},
      {"the own player left the game: stopped, then a spectator's clock",
       [&] {
         LoadingRoom::_stop = true;
         store.SetInt(keys::kAlive, 0);
       },
       [&] {
         EXPECT_TRUE(LoadingRoom::_stop) << "a player out of the game stays stopped";
         EXPECT_TRUE(LoadingRoom::_canCount);
         EXPECT_FLOAT_EQ(r._spentTime, 0);
       }},
      {"a spectator's clock runs on from zero",
       [&] { store.SetInt(keys::kIsWatcher, 1); },
       [&] {
         EXPECT_TRUE(LoadingRoom::_canCount);
         EXPECT_FLOAT_EQ(r._spentTime, 0);
         store.DeleteKey(keys::kIsWatcher);
       }},
      {"an alive player's phase ends plainly",
       [&] { LoadingRoom::_stop = false; },
       [&] {
         EXPECT_TRUE(LoadingRoom::_canCount);
         EXPECT_TRUE(store.HasKey(keys::kChecksum));
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    store.SetInt(keys::kAlive, 1);
    store.SetString(keys::kChecksum, "x");
    r._spentTime = 3;
    c.set();
    r.StartRoutine(r.Manager(0, r._stepNumber));
    engine.Tick();
    engine.Tick();
    c.check();
  }
}

TEST_F(Narration, AnEmptySequenceStartsTheTimerAtOnce) {
  LoadingRoom& r = Seated();
  LoadingRoom::_canCount = false;
  r.StartRoutine(r.PlaySound(std::vector<LoadingRoom::Clip>{}, 7, {}, true));
  engine.Tick();
  EXPECT_TRUE(LoadingRoom::_canCount);
  EXPECT_FLOAT_EQ(r._spentTime, 7);
}

TEST_F(Narration, ClipsWaitTheGeneratedAudiosLengthNotTheScenesGuess) {
  auto index = std::make_shared<assets::ClipIndex>(assets::LoadClipIndex(assets::DefaultClipIndexPath()));
  if (index->empty()) GTEST_SKIP() << "clips were not generated (espeak-ng or sox missing)";
  assets::InstallClipIndex(engine.scenes(), index);
  LoadingRoom& r = Seated();
  int checked = 0;
  for (const auto& [name, clip] : engine.scenes().assets().clips) {
    const engine::AudioClip* generated = index->Find(name);
    if (!generated || clip->path != generated->path) continue;
    EXPECT_DOUBLE_EQ(clip->length, generated->length) << name;
    ++checked;
  }
  EXPECT_GE(checked, 60);
  // The narrator finishes before the microphone opens.
  store.SetInt(keys::kIsSpeaker, 1);
  LoadingRoom::_inGame = true;
  Apply(MakeStep("first_pre_exile_talking", 30));
  EXPECT_DOUBLE_EQ(r.Befarmaeid->length, index->Find("Befarmaeid")->length);
  Advance(index->Find("Befarmaeid")->length - 0.1);
  EXPECT_FALSE(LoadingRoom::_canCount);
}

// ---- voice on a real mumble-server -------------------------------------------------------------

struct VoiceClient {
  VoiceClient(engine::Engine& engine, const testsupport::MumbleServer& server, const std::string& name)
      : service(engine) {
    service.SetAudioDevices(&source, &sink);
    bool done = false;
    voice::Outcome outcome;
    service.Initialise(server.ClientSettings(), [&](const voice::Outcome& o) { outcome = o, done = true; });
    EXPECT_TRUE(engine.RunUntil([&] { return done; }, 20));
    done = false;
    service.SignIn(name, "token-" + name, [&](const voice::Outcome& o) { outcome = o, done = true; });
    EXPECT_TRUE(engine.RunUntil([&] { return done; }, 20));
    EXPECT_TRUE(outcome.ok) << outcome.error;
  }
  audio::HeadlessSource source;
  audio::HeadlessSink sink;
  voice::MumbleService service;
};

class VoiceSteps : public PhaseRoom {
 protected:
  VoiceSteps() {
    context.voice = &me.service;
    me.source.SetTone(440, 8000);
  }
  // The first step joins the room's voice channel; its join settles before the narration ends.
  void FirstStepJoins(const ScriptStep& step) {
    EXPECT_EQ(me.service.active_channel_count(), 0) << "a ranked room joins voice with its first step";
    Apply(step);
    ASSERT_TRUE(Until([&] {
      return me.service.active_channel_count() == 1 &&
             me.service.transmission_mode() == voice::TransmissionMode::kVoiceActivity;
    }));
  }
  struct Devices {
    bool mic, speaker;
    friend bool operator==(const Devices&, const Devices&) = default;
  };
  Devices Open() const { return {!me.service.input_muted(), !me.service.output_muted()}; }
  // Runs the narration (and a little of the timed phase) on the virtual clock.
  void PlayOut(double seconds) {
    for (double t = 0; t < seconds; t += 0.05) Advance(0.05);
  }

  testsupport::MumbleServer mumble;
  VoiceClient me{engine, mumble, "Me"};
};

struct VoiceCase {
  const char* what;
  const char* script;
  const char* state;
  const char* side;
  const char* role;
  bool mic, speaker;  // open once the narration is over
};

class VoiceFollowsTheStep : public VoiceSteps, public ::testing::WithParamInterface<VoiceCase> {};

TEST_P(VoiceFollowsTheStep, AfterItsNarration) {
  const VoiceCase& c = GetParam();
  LoadingRoom& r = Seated();
  LoadingRoom::_inGame = true;
  store.SetString(keys::kSide, c.side);
  store.SetString(keys::kRoleName, c.role);
  FirstStepJoins(Step(c.script, c.state));
  EXPECT_EQ(Open(), (Devices{false, false})) << "closed by the step";
  const bool win = c.state == std::string("whites_won");
  const double narration = win ? r.gameOver->length + r.whitesWon->length : r.Vocal->clip->length;
  uint64_t sent = me.service.voice_packets_sent();
  PlayOut(narration - 0.2);
  EXPECT_EQ(Open(), (Devices{false, false})) << "still closed while the narrator speaks";
  EXPECT_EQ(me.service.voice_packets_sent(), sent) << "nothing reached the voice server";
  PlayOut(0.4);
  EXPECT_EQ(Open(), (Devices{c.mic, c.speaker})) << "opened as the step's speakers and listeners said";
  EXPECT_EQ(r.connection_notificaton->isPlaying(), c.mic) << "the cue when the microphone opens";
  // The voice server hears the microphone exactly when it is open.
  PlayOut(1.0);
  if (c.mic)
    EXPECT_TRUE(Until([&] { return me.service.voice_packets_sent() > sent; }));
  else
    EXPECT_EQ(me.service.voice_packets_sent(), sent);
}

const VoiceCase kVoiceCases[] = {
    {"own turn", "day_12", "talking", "1", "Doctor", true, true},
    {"another's turn", "day_12", "new_round", "1", "Doctor", false, true},
    {"the mafia wakes together", "night_12", "normal_mafia_night", "2", "Godfather", true, true},
    {"a citizen sleeps through the mafia's night", "night_12", "normal_mafia_night", "1", "Doctor", false, false},
    {"Nostra is not woken with the team", "night_12", "normal_mafia_night", "2", "Nostra", false, false},
    {"a citizen sleeps through the independent's call", "night_12", "independents_night", "1", "Doctor", false,
     false},
    {"everyone talks at the end", "game_end_12", "whites_won", "1", "Doctor", true, true},
};

INSTANTIATE_TEST_SUITE_P(Steps, VoiceFollowsTheStep, ::testing::ValuesIn(kVoiceCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(VoiceSteps, TheWinStepOpensTheMicrophoneEvenWhenTheSpeakersSaidNone) {
  LoadingRoom& r = Seated();
  ScriptStep step = Step("game_end_12", "whites_won");
  step.speakers = Json{{"response", "None"}};
  FirstStepJoins(step);
  PlayOut(r.gameOver->length + r.whitesWon->length + 0.2);
  EXPECT_FALSE(me.service.input_muted());
  r.Back();
  EXPECT_TRUE(Until([&] { return me.service.active_channel_count() == 0; })) << "voice is left with the room";
  EXPECT_EQ(engine.scenes().active_scene(), "Homepage");
}

}  // namespace
}  // namespace roomtest
