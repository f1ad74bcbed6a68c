// The room's night channel, on real mumble-servers (the room's and the night one): a player whose own
// side is dark keeps it while the room's voice is on, a role change away from the dark side leaves it,
// a citizen never connects there, and leaving the room leaves both.
#include <gtest/gtest.h>

#include "foundation/format/store_keys.h"
#include "platform/audio/headless.h"
#include "platform/voice/day_night_voice.h"
#include "platform/voice/mumble_service.h"
#include "tests/platform_voice/voice_client.h"
#include "tests/room/room_fixture.h"
#include "tests/support/mumble/mumble_server.h"

namespace roomtest {
namespace {

using room::LoadingRoom;
namespace keys = foundation::keys;

class NightVoiceTable : public RoomTest {
 protected:
  // `night_password`: the night server's, which we do not know (it refuses us) unless empty.
  explicit NightVoiceTable(const std::string& night_password) : night_server({.password = night_password}) {
    voice::Settings s = day_server.ClientSettings();
    s.night_host = night_server.host();
    s.night_port = night_server.port();
    s.night_trusted_cert_file = night_server.cert_file();
    me.SetAudioDevices(&source, &sink);
    EXPECT_TRUE(Wait([&](voice::Done d) { me.Initialise(s, d); }).ok);
    EXPECT_TRUE(Wait([&](voice::Done d) { me.SignIn("Me", "token-of-me", d); }).ok);
    me.on_log = [this](const std::string& line) { refusals += line.rfind("night voice:", 0) == 0; };
    context.voice = &me;
    if (!night_password.empty()) return;
    // A dark mate already in the room's night channel.
    mate.on_participant_added = [this](const voice::Participant&) { ++mate_added; };
    mate.on_participant_removed = [this](const voice::Participant&) { ++mate_removed; };
    EXPECT_TRUE(Wait([&](voice::Done d) { mate.Initialise(night_server.ClientSettings(), d); }).ok);
    EXPECT_TRUE(Wait([&](voice::Done d) { mate.SignIn("Mate", "", d); }).ok);
    EXPECT_TRUE(Wait([&](voice::Done d) { mate.JoinChannel("room-n", d); }).ok);
  }
  // The room's entry clears what the last room stored.
  LoadingRoom& EnterRoom() {
    LoadingRoom& r = Enter();
    Settle();
    store.SetString(keys::kChannel, "room-n");
    return r;
  }
  void TearDown() override { EndScene(); }

  voice::Outcome Wait(const std::function<void(voice::Done)>& start) {
    return voicetest::RunToOutcome(engine, start);
  }

  testsupport::MumbleServer day_server;
  testsupport::MumbleServer night_server;
  voice::MumbleService day{engine};
  voice::MumbleService night{engine};
  voice::DayNightVoice me{engine, day, night};
  audio::HeadlessSource source;
  audio::HeadlessSink sink;
  voice::MumbleService mate{engine};
  int mate_added = 0;
  int mate_removed = 0;
  int refusals = 0;
};

class RoomNightVoice : public NightVoiceTable {
 protected:
  RoomNightVoice() : NightVoiceTable("") {}
};

// A night server that refuses us, as the gate refuses one it does not count in the dark team yet.
class RoomNightVoiceRefused : public NightVoiceTable {
 protected:
  RoomNightVoiceRefused() : NightVoiceTable("not-ours") {}
};

TEST_F(RoomNightVoice, ADarkPlayerKeepsTheNightChannelUntilItsSideChanges) {
  LoadingRoom& r = EnterRoom();
  store.SetString(keys::kSide, "2");
  r.JoinVoice();
  ASSERT_TRUE(Until([&] { return me.night_channel_joined() && mate_added == 1; }));
  EXPECT_EQ(me.active_channel_count(), 2);
  // Bought by the citizens (or any role change away from the dark team): the night channel goes.
  store.SetString(keys::kSide, "1");
  ASSERT_TRUE(Until([&] { return mate_removed == 1; }));
  EXPECT_FALSE(me.night_channel_joined());
  EXPECT_EQ(night.init_state(), voice::InitState::kUninitialised);
  EXPECT_EQ(me.active_channel_count(), 1);
  // Turned dark again: back in.
  store.SetString(keys::kSide, "2");
  ASSERT_TRUE(Until([&] { return me.night_channel_joined() && mate_added == 2; }));
  // Leaving the room leaves both channels.
  r.LeaveVoice();
  ASSERT_TRUE(Until([&] { return me.active_channel_count() == 0 && mate_removed == 2; }));
  EXPECT_FALSE(r._isJoined);
}

TEST_F(RoomNightVoice, ACitizenNeverConnectsToTheNightServer) {
  LoadingRoom& r = EnterRoom();
  for (const char* side : {"1", "3", "", "Nostra"}) {
    // The Nostra's side is dark, but it is not of the dark team.
    bool nostra = std::string(side) == "Nostra";
    store.SetString(keys::kSide, nostra ? "2" : side);
    store.SetString(keys::kRole_name, nostra ? "Nostra" : "Citizen");
    r.JoinVoice();
    ASSERT_TRUE(Until([&] { return day.active_channel_count() == 1; }));
    for (int i = 0; i < 20; ++i) engine.Tick();
    EXPECT_EQ(night.init_state(), voice::InitState::kUninitialised) << "side " << side;
    EXPECT_EQ(mate_added, 0);
  }
}


TEST_F(RoomNightVoiceRefused, ARefusedNightJoinIsTriedAgainAtTheNextStepOnly) {
  LoadingRoom& r = EnterRoom();
  store.SetString(keys::kSide, "2");
  r.JoinVoice();
  ASSERT_TRUE(Until([&] { return refusals == 1; }));
  for (int i = 0; i < 30; ++i) engine.Tick();
  EXPECT_EQ(refusals, 1) << "frames alone do not knock again";
  r.FollowNightVoice(true);  // the next applied step
  ASSERT_TRUE(Until([&] { return refusals == 2; }));
  EXPECT_FALSE(me.night_channel_joined());
  EXPECT_EQ(day.active_channel_count(), 1) << "the room's channel is not disturbed";
}

}  // namespace
}  // namespace roomtest
