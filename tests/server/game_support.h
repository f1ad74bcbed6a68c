// What the whole-game tests share: a table of wire players seated in one room over the real stack,
// played to the end at a high time scale, and checks over everything each of them received.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/server/server_test_support.h"
#include "tests/support/wire_player/wire_player.h"

namespace servertest {

using wireplayer::Message;
using wireplayer::WirePlayer;

struct Table {
  std::string channel;
  std::vector<std::unique_ptr<WirePlayer>> players;  // in seat order once seated
};

// Signs `count` players in, seats them in a ranked room of `kind`, connects them and has each ask
// to start (as the client does after its role card). Players are sorted by seat.
Table SeatRanked(testsupport::GameServer& server, int kind, int count, uint64_t seed,
                 wireplayer::Policy policy = {}, bool ask_start = true);
// Every player asks to start.
void AskStart(Table& table);
// Waits until every player saw the win step (real seconds).
bool PlayToEnd(Table& table, double seconds);
// The coins of an account as the profile answer shows them.
int Coins(testsupport::GameServer& server, const testsupport::Account& account);

// The events a player got, states only, in order.
std::vector<Message> StepsOf(const WirePlayer& player);

}  // namespace servertest
