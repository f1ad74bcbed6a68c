// A room's voice channel, made by the game server: only the room's members enter it; a member of
// another room and a player in no room are refused; one who leaves the room is taken out of it.
#include <gtest/gtest.h>

#include "tests/voice_gate/gate_support.h"

namespace gatetest {
namespace {

using servertest::ParseOk;
using Models::Response::General;

constexpr const char* kFourPlayers = "چهار نفره";

struct Lobby {
  int64_t id = 0;
  std::string channel;
};

Lobby OpenLobby(testsupport::GameServer& game, const Account& owner, const std::string& name) {
  General created = ParseOk(
      game.PostForm("api/lobbies/create-friendly", {{"game", kFourPlayers}, {"name", name}, {"password", ""}}, owner.token));
  Lobby l;
  l.id = (*created.data->games)[0].id;
  l.channel = *ParseOk(game.PostForm("api/lobbies/join-friendly/" + std::to_string(l.id), {{"password", ""}}, owner.token))
                   .data->channel;
  return l;
}

void JoinLobby(testsupport::GameServer& game, const Account& a, const Lobby& l) {
  ParseOk(game.PostForm("api/lobbies/join-friendly/" + std::to_string(l.id), {{"password", ""}}, a.token));
}

TEST(VoiceGateRoomsTest, OnlyTheRoomsMembersEnterItsChannel) {
  GatedStack stack;
  Account owner_a = stack.game->SignIn("میزبان یک");
  Account guest_a = stack.game->SignIn("مهمان یک");
  Account owner_b = stack.game->SignIn("میزبان دو");
  Account nobody = stack.game->SignIn("بی اتاق");
  ASSERT_TRUE(stack.WaitGate(nobody));
  Lobby a = OpenLobby(*stack.game, owner_a, "لابی یک");
  JoinLobby(*stack.game, guest_a, a);
  Lobby b = OpenLobby(*stack.game, owner_b, "لابی دو");
  ASSERT_NE(a.channel, b.channel);

  auto v_owner_a = stack.Client(owner_a);
  auto v_guest_a = stack.Client(guest_a);
  auto v_owner_b = stack.Client(owner_b);
  auto v_nobody = stack.Client(nobody);
  for (auto* c : {v_owner_a.get(), v_guest_a.get(), v_owner_b.get(), v_nobody.get()}) ASSERT_TRUE(c->SignIn());

  EXPECT_TRUE(v_owner_a->Join(a.channel));
  EXPECT_TRUE(v_guest_a->Join(a.channel));
  EXPECT_TRUE(v_owner_b->Join(b.channel));
  // Another room's member and a player of no room: refused, and still in the root.
  EXPECT_FALSE(v_owner_b->Join(a.channel));
  EXPECT_GE(v_owner_b->permission_denials(), 1);
  EXPECT_EQ(v_owner_b->Me()->channel, *v_owner_b->ChannelId(b.channel));
  EXPECT_FALSE(v_nobody->Join(a.channel));
  EXPECT_FALSE(v_nobody->Join(b.channel));
  EXPECT_EQ(v_nobody->Me()->channel, 0u);

  // A waiting lobby's members hear each other; the other room hears none of it.
  ASSERT_TRUE(v_guest_a->PumpUntil([&] { return !v_guest_a->Me()->suppress; }, 5));
  v_owner_a->Talk(15);
  v_guest_a->Pump(0.3);
  v_owner_b->Pump(0.1);
  v_nobody->Pump(0.1);
  EXPECT_GT(v_guest_a->VoiceFrom(v_owner_a->session()), 0);
  EXPECT_EQ(v_owner_b->VoiceFrom(), 0);
  EXPECT_EQ(v_nobody->VoiceFrom(), 0);

  // The guest leaves the lobby: the gate takes it out of the channel, and it cannot come back.
  ParseOk(stack.game->Get("api/lobbies/leave", guest_a.token));
  EXPECT_TRUE(v_guest_a->PumpUntil([&] { return v_guest_a->Me()->channel == 0; }, 5));
  EXPECT_FALSE(v_guest_a->Join(a.channel));
}

// A ranked client joins voice only with the game's first step, and hears and says nothing before it:
// a ranked room that is still filling, or full but not yet started, is silent for everybody in it.
TEST(VoiceGateRoomsTest, ARankedRoomIsSilentUntilItsGameBegins) {
  constexpr int kThreeSeats = 1;
  GatedStack stack;
  Account first = stack.game->SignIn("اول");
  Account second = stack.game->SignIn("دوم");
  Account third = stack.game->SignIn("سوم");
  ASSERT_TRUE(stack.WaitGate(first));
  auto join = [&](const Account& a) {
    return *ParseOk(stack.game->Get("api/lobbies/join/" + std::to_string(kThreeSeats), a.token)).data->channel;
  };
  const std::string channel = join(first);
  ASSERT_EQ(join(second), channel);

  auto v_first = stack.Client(first);
  auto v_second = stack.Client(second);
  for (auto* c : {v_first.get(), v_second.get()}) ASSERT_TRUE(c->SignIn());
  ASSERT_TRUE(v_first->Join(channel)) << "the room's members enter its channel";
  ASSERT_TRUE(v_second->Join(channel));
  auto both_silent = [&](const RawVoiceClient& viewer) {
    auto a = viewer.UserByAccount(first.id), b = viewer.UserByAccount(second.id);
    return a && b && a->channel == b->channel && a->suppress && b->suppress;
  };
  EXPECT_TRUE(v_second->PumpUntil([&] { return both_silent(*v_second); }, 5)) << "filling: nobody speaks";
  v_first->Talk(15);
  v_second->Pump(0.3);
  EXPECT_EQ(v_second->VoiceFrom(v_first->session()), 0);

  // Full, the roles dealt, the start not yet asked for: still silent.
  ASSERT_EQ(join(third), channel);
  auto v_third = stack.Client(third);
  ASSERT_TRUE(v_third->SignIn());
  ASSERT_TRUE(v_third->Join(channel));
  EXPECT_TRUE(v_third->PumpUntil(
      [&] {
        auto me = v_third->UserByAccount(third.id);
        return me && me->suppress && both_silent(*v_third);
      },
      5));
  v_second->ForgetVoice();
  v_third->Talk(15);
  v_second->Pump(0.3);
  EXPECT_EQ(v_second->VoiceFrom(v_third->session()), 0);
}

TEST(VoiceGateRoomsTest, AClosedRoomsChannelIsGone) {
  GatedStack stack;
  Account owner = stack.game->SignIn("میزبان");
  ASSERT_TRUE(stack.WaitGate(owner));
  Lobby a = OpenLobby(*stack.game, owner, "لابی");
  auto v = stack.Client(owner);
  ASSERT_TRUE(v->SignIn());
  ASSERT_TRUE(v->Join(a.channel));
  ParseOk(stack.game->PostForm("api/lobbies/close-friendly/" + std::to_string(a.id),
                                {{"user_id", owner.connection()}}, owner.token));
  EXPECT_TRUE(v->PumpUntil([&] { return !v->ChannelId(a.channel); }, 5));
  EXPECT_EQ(v->Me()->channel, 0u);
}

}  // namespace
}  // namespace gatetest
