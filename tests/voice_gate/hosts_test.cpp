// A host hands a player the floor (GiveMic, the host's own gesture): the gated voice server lets that
// player be heard for the step, takes it back on the second gesture, and ignores the same gesture from
// a player who is no host.
#include <gtest/gtest.h>

#include "platform/realtime/topics.h"
#include "tests/voice_gate/gate_support.h"

namespace gatetest {
namespace {

using servertest::ParseOk;
using wireplayer::Message;
using wireplayer::WirePlayer;

// The text is the same for giving and for taking back, so publishing it twice for one seat is the
// toggle this test relies on. The seat goes in as a bare JSON number, as in "player":2.
std::string GiveMic(int seat) {
  return R"({"status":true,"data":{"state":"GiveMic","activity":{"player":)" + std::to_string(seat) + "}}}";
}

// An account the viewer cannot see counts as suppressed, so waiting for the opposite proves both
// that the user is there and that it may speak.
bool Suppressed(const RawVoiceClient& viewer, int64_t account) {
  auto u = viewer.UserByAccount(account);
  return !u || u->suppress;
}

TEST(VoiceGateHostsTest, TheHostsGiveMicLetsThePlayerSpeakForTheStep) {
  GatedStack stack(4);
  Account owner = stack.game->SignIn("میزبان");
  ASSERT_TRUE(stack.WaitGate(owner));
  auto created = ParseOk(stack.game->PostForm(
      "api/lobbies/create-friendly", {{"game", "چهار نفره"}, {"name", "لابی"}, {"password", ""}}, owner.token));
  int64_t lobby = (*created.data->games)[0].id;
  std::vector<std::unique_ptr<WirePlayer>> seated;
  // The host has to be first: index 0 is taken for the host in the seat search, as the watching
  // voice client and for the last step check.
  seated.push_back(std::make_unique<WirePlayer>(*stack.game, owner, wireplayer::Policy{3}));
  for (int i = 0; i < 3; ++i)
    seated.push_back(std::make_unique<WirePlayer>(*stack.game, stack.game->SignIn("مهمان " + std::to_string(i)),
                                                  wireplayer::Policy{static_cast<uint64_t>(4 + i)}));
  std::string channel;
  for (auto& p : seated) {
    auto joined = p->JoinFriendly(lobby);
    ASSERT_TRUE(joined);
    channel = *joined->data->channel;
    ASSERT_TRUE(p->Connect(channel));
    p->set_acting(false);
  }
  std::vector<std::unique_ptr<RawVoiceClient>> voice;
  for (auto& p : seated) {
    voice.push_back(stack.Client(p->account()));
    ASSERT_TRUE(voice.back()->SignIn());
    ASSERT_TRUE(voice.back()->Join(channel));
  }
  ParseOk(stack.game->Get("api/lobbies/start/" + channel, owner.token));
  auto turn = seated[0]->WaitFor(
      [](const Message& m) { return m.event == "states" && m.general.data && m.general.data->state == "started"; }, 20);
  ASSERT_TRUE(turn && turn->general.data->speakerID);
  const int speaker = *turn->general.data->speakerID;
  auto seat_of = [](const WirePlayer& p) { return p.seat(); };
  // Someone who is neither the speaker nor the host gets the floor; another guest tries it on itself.
  int given = -1, pretender = -1;
  // Index 0, the host, is left out, and so is the speaker, who leaves at least two of the three
  // guests. If the speaker is index 2, given becomes 1 and pretender 3; if the host speaks, they
  // become 1 and 2.
  for (size_t i = 1; i < seated.size(); ++i) {
    int s = seat_of(*seated[i]);
    if (s == speaker) continue;
    (given < 0 ? given : pretender) = static_cast<int>(i);
    if (pretender >= 0) break;
  }
  ASSERT_GE(given, 0);
  ASSERT_GE(pretender, 0);
  size_t watcher = 0;  // the host's own connection watches
  RawVoiceClient& viewer = *voice[watcher];
  const int64_t given_account = seated[given]->account().id;
  const int64_t pretender_account = seated[pretender]->account().id;
  // The player must be silent beforehand, or the wait after the gesture would pass without the
  // gesture having done anything.
  ASSERT_TRUE(viewer.PumpUntil([&] { return Suppressed(viewer, given_account); }, 5));

  servertest::Listener host_link(*stack.game, owner);
  servertest::Listener pretender_link(*stack.game, seated[pretender]->account());
  const std::string from_host = realtime::topics::FromClient(channel, owner.connection(), "activities");
  const std::string from_pretender =
      realtime::topics::FromClient(channel, seated[pretender]->account().connection(), "activities");
  // The pretender publishes first, so by the time the host's gesture has worked and a further 0.3
  // has been pumped, its own has had at least as long to show an effect.
  ASSERT_TRUE(pretender_link.Publish(from_pretender, GiveMic(seat_of(*seated[pretender]))));
  ASSERT_TRUE(host_link.Publish(from_host, GiveMic(seat_of(*seated[given]))));
  EXPECT_TRUE(viewer.PumpUntil([&] { return !Suppressed(viewer, given_account); }, 5)) << "the floor was not given";
  viewer.Pump(0.3);
  EXPECT_TRUE(Suppressed(viewer, pretender_account)) << "a player gave itself the floor";
  // The flag alone is not enough: real packets have to reach the host's connection from this
  // player's session.
  voice[given]->Talk(10);
  viewer.Pump(0.3);
  EXPECT_GT(viewer.VoiceFrom(voice[given]->session()), 0);

  // The second gesture takes it back.
  ASSERT_TRUE(host_link.Publish(from_host, GiveMic(seat_of(*seated[given]))));
  EXPECT_TRUE(viewer.PumpUntil([&] { return Suppressed(viewer, given_account); }, 5)) << "the floor stayed given";
  // An unchanged checksum shows that the same step is still running, so it was the second gesture
  // that silenced the player and not the end of the turn.
  EXPECT_EQ(servertest::StepsOf(*seated[0]).back().checksum, turn->checksum) << "the turn ended meanwhile";
}

}  // namespace
}  // namespace gatetest
