// A whole game of real bot processes on the real stack with the voice gate: every frame each bot's
// voice connections receive is recorded, and the records must tell no player more than the table
// may know. Two bots force their microphones open all game (humming), two their speakers: a hostile
// player made of the real client. The checks:
//  - nobody outside the dark team is shown the night server;
//  - at night the room's channel is silent and every user in it looks the same, to everybody;
//  - a third player looks the same whoever watches (a dark player's view of the room's channel is a
//    citizen's);
//  - no voice is relayed from a player the server has silenced, so a forced microphone is heard on
//    its own turns only, and nothing reaches the room's channel at night;
//  - no compliant player is denied anything;
//  - the dark team hears each other on the night server.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "tests/support/bots/bot_stack.h"
#include "tests/voice_leak/leak_check.h"

namespace {

using testsupport::Bot;
using testsupport::BotSpec;
using testsupport::BotStack;
using testsupport::BotStackOptions;

constexpr int kSeats = 10;
constexpr int kTenSeatGame = 2;
const std::set<int> kForcedMicrophones = {2, 6};
const std::set<int> kForcedSpeakers = {3, 8};

TEST(VoiceLeakGame, WhatEveryConnectionIsShownTellsNoSide) {
  BotStackOptions options;
  options.time_scale = 20;
  options.voice_gate = true;
  BotStack stack(options);
  testsupport::TempDir records("mafia-voice-leak");
  std::vector<std::unique_ptr<Bot>> bots;
  for (int i = 0; i < kSeats; ++i) {
    BotSpec spec;
    spec.name = "ربات " + std::to_string(i + 1);
    spec.seed = 40 + static_cast<uint32_t>(i);
    spec.game = kTenSeatGame;
    spec.speak = true;
    spec.extra_args = {"--voice-record", records.file("bot" + std::to_string(i) + ".jsonl")};
    if (kForcedMicrophones.count(i)) spec.extra_args.push_back("--force-mic-open");
    if (kForcedSpeakers.count(i)) spec.extra_args.push_back("--force-speaker-open");
    bots.push_back(std::make_unique<Bot>(stack, spec));
  }
  ASSERT_TRUE(testsupport::WaitForBots(bots, [](Bot& b) { return !b.running(); }, 280));

  std::set<std::string> results;
  std::vector<voiceleak::Observer> observers;
  for (int i = 0; i < kSeats; ++i) {
    Bot& b = *bots[i];
    SCOPED_TRACE(b.spec().name + ":\n" + b.output());
    EXPECT_EQ(b.exit_code(), 0);
    std::string over = b.LastLine("game over: ");
    results.insert(over.substr(0, over.find(',')));
    voiceleak::Observer o;
    o.name = b.spec().name;
    o.hostile = kForcedMicrophones.count(i) || kForcedSpeakers.count(i);
    o.records = voiceleak::ReadRecords(testsupport::ReadFile(records.file("bot" + std::to_string(i) + ".jsonl")));
    EXPECT_FALSE(o.records.empty()) << "a bot that recorded nothing";
    observers.push_back(std::move(o));
  }
  EXPECT_EQ(results.size(), 1u) << "one table, one result";

  voiceleak::Findings f = voiceleak::Check(observers);
  for (auto& leak : f.leaks) ADD_FAILURE() << leak;
  // The game was read through: talk in the day, nights watched, views compared.
  EXPECT_GT(f.day_talk_packets, 0);
  EXPECT_GT(f.night_samples, 0);
  EXPECT_GT(f.compared_views, 0);
  int darks = 0;
  for (auto& o : observers) darks += o.dark();
  EXPECT_GE(darks, 2);
  EXPECT_GT(f.night_talk_packets, 0) << "the dark team heard each other on the night server";
  int forced_heard = 0;
  for (int i : kForcedMicrophones) forced_heard += f.heard_from[bots[i]->spec().name];
  EXPECT_GT(forced_heard, 0) << "a forced microphone is heard on its own turn (and, by the checks, only then)";
  std::string heard;
  for (auto& [who, n] : f.heard_from) heard += who + ": " + std::to_string(n) + "  ";
  std::cout << "voice packets heard in the room's channel by sender: " << heard << "\n"
            << "night talk packets: " << f.night_talk_packets << ", night samples: " << f.night_samples
            << ", third-party views compared: " << f.compared_views << "\n";
}

}  // namespace
