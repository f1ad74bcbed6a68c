// The voice server killed and started again in the middle of a step: the room's voice connection
// comes back into its channel, and the microphone and speaker are again as the running step says
// (an open microphone reaches the server again, a closed one stays closed).
#include <gtest/gtest.h>

#include "engine/scene_manager.h"
#include "platform/audio/headless.h"
#include "platform/voice/mumble_service.h"
#include "tests/room/phase_room.h"
#include "tests/support/mumble/mumble_server.h"

namespace roomtest {
namespace {

using room::LoadingRoom;
namespace keys = foundation::keys;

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

struct VoiceCase {
  const char* what;
  const char* script;
  const char* state;
  const char* side;
  const char* role;
  bool mic, speaker;
};

class VoiceRestart : public PhaseRoom, public ::testing::WithParamInterface<VoiceCase> {
 protected:
  VoiceRestart() {
    context.voice = &me.service;
    me.source.SetTone(440, 8000);
  }
  std::pair<bool, bool> Open() const { return {!me.service.input_muted(), !me.service.output_muted()}; }
  void PlayOut(double seconds) {
    for (double t = 0; t < seconds; t += 0.05) Advance(0.05);
  }

  // Another player in the room's voice channel, talking all along.
  void AliJoins() {
    bool done = false;
    ali.service.JoinChannel("room-a", [&](const voice::Outcome&) { done = true; });
    ASSERT_TRUE(Until([&] { return done && ali.service.active_channel_count() == 1; }));
    ali.source.SetTone(660, 8000);
    ali.service.MuteInput(false);
    ali.service.MuteOutput(false);
  }
  // Whether `sink` hears `frequency` within a few seconds of the game's time.
  bool Hears(const audio::HeadlessSink& sink, double frequency) {
    for (int i = 0; i < 150; ++i) {
      Advance(0.02);
      engine.RunUntil([] { return false; }, 0.01);
      if (sink.HearsTone(frequency, 25, 4000)) return true;
    }
    return false;
  }

  testsupport::MumbleServer mumble;
  VoiceClient me{engine, mumble, "Me"};
  VoiceClient ali{engine, mumble, "Ali"};
};

TEST_P(VoiceRestart, VoiceComesBackAsTheStepSays) {
  const VoiceCase& c = GetParam();
  LoadingRoom& r = Seated();
  LoadingRoom::_inGame = true;
  store.SetString(keys::kSide, c.side);
  store.SetString(keys::kRoleName, c.role);
  Apply(Step(c.script, c.state));
  ASSERT_TRUE(Until([&] { return me.service.active_channel_count() == 1; }));
  AliJoins();
  PlayOut(r.Vocal->clip->length + 0.3);
  const std::pair<bool, bool> expected{c.mic, c.speaker};
  ASSERT_EQ(Open(), expected) << "as the step says, before the fault";

  mumble.Kill();
  ASSERT_TRUE(Until([&] {
    Advance(0.05);
    return !me.service.signed_in();
  })) << "the loss is noticed";
  mumble.Restart();
  // The reconnection waits on the engine clock; a few seconds of it, well inside the step's time.
  ASSERT_TRUE(Until([&] {
    Advance(0.05);
    return me.service.signed_in() && me.service.active_channel_count() == 1;
  })) << "voice is back in the room's channel";
  EXPECT_EQ(store.GetString(keys::kStep), c.state) << "still the same step";
  EXPECT_EQ(Open(), expected) << "the microphone and speaker as the step says, after the restart";
  uint64_t sent = me.service.voice_packets_sent();
  PlayOut(1.0);
  if (c.mic)
    EXPECT_TRUE(Until([&] { return me.service.voice_packets_sent() > sent; })) << "the open microphone is heard";
  else
    EXPECT_EQ(me.service.voice_packets_sent(), sent) << "a closed microphone stays closed";
  // And both ways through the server: the other player hears this one only with the microphone
  // open, this one hears the other only with the speaker open.
  ASSERT_TRUE(Until([&] { return ali.service.signed_in() && ali.service.active_channel_count() == 1; }));
  ali.sink.Clear();
  me.sink.Clear();
  EXPECT_EQ(Hears(ali.sink, 440), c.mic);
  EXPECT_EQ(Hears(me.sink, 660), c.speaker);
}

const VoiceCase kCases[] = {
    {"own turn", "day_12", "talking", "1", "Doctor", true, true},
    {"another's turn", "day_12", "new_round", "1", "Doctor", false, true},
    {"a citizen sleeps through the mafia's night", "night_12", "normal_mafia_night", "1", "Doctor", false, false},
};

INSTANTIATE_TEST_SUITE_P(Steps, VoiceRestart, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace roomtest
