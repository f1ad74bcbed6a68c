// The floor the runner hands the voice gate at each step: the same speakers the players are told, the
// room's channel silent at night, the night channel for the living dark team at its steps only, and
// the dark team followed through team changes.
#include <gtest/gtest.h>

#include "server/game/step_voice.h"

namespace server::game {
namespace {

using voice_gate::Accounts;
using S = wire::Step;

constexpr int64_t kGod = 900;

// Seats 0..5: Godfather, Mafia, Nostra, Doctor, Citizen, Citizen; accounts 100 + seat.
Table SixSeats() {
  Table t;
  t.channel = "room";
  const std::pair<const char*, Side> deal[] = {{"Godfather", Side::Dark}, {"Mafia", Side::Dark},
                                               {"Nostra", Side::Dark},    {"Doctor", Side::White},
                                               {"Citizen", Side::White},  {"Citizen", Side::White}};
  for (int s = 0; s < 6; ++s) {
    Seat seat;
    seat.account = 100 + s;
    seat.role = deal[s].first;
    seat.side = deal[s].second;
    t.state.seats.push_back(seat);
  }
  t.gods = {kGod};
  return t;
}

TEST(VoiceFloorTest, EachStepLetsSpeakWhomThePlayersAreTold) {
  struct Case {
    const char* what;
    S step;
    std::optional<int> speaker;
    bool night;
    Accounts speakers, night_speakers;
  };
  const Case cases[] = {
      {"a turn: its holder and the gods", S::Talking, 3, false, {103, kGod}, {}},
      {"a defence", S::PreExileTalking, 5, false, {105, kGod}, {}},
      {"a dead seat named as speaker is not heard", S::Talking, 4, false, {kGod}, {}},
      {"a vote: nobody but the gods", S::PrimaryJudgement, std::nullopt, false, {kGod}, {}},
      {"the chaos: the living", S::Chaos, std::nullopt, false, {100, 101, 102, 103, 105, kGod}, {}},
      {"a win: everybody", S::WhitesWon, std::nullopt, false, {100, 101, 102, 103, 104, 105, kGod}, {}},
      {"the introduction night", S::FirstMafiaNight, std::nullopt, true, {}, {100, 101, kGod}},
      {"the dark team's night", S::NormalMafiaNight, std::nullopt, true, {}, {100, 101, kGod}},
      {"the city's night", S::NormalCitizenNight, std::nullopt, true, {}, {}},
      {"the end of the night", S::EndNight, std::nullopt, true, {}, {}},
  };
  for (const auto& c : cases) {
    Table t = SixSeats();
    t.state.seats[4].state = SeatState::Killed;  // the dead do not speak
    if (c.step == S::WhitesWon) t.state.seats[4].state = SeatState::InGame;
    t.step = c.step;
    t.speaker = c.speaker;
    voice_gate::Floor f = FloorOf(t);
    EXPECT_EQ(f.night, c.night) << c.what;
    EXPECT_EQ(f.speakers, c.speakers) << c.what;
    EXPECT_EQ(f.night_speakers, c.night_speakers) << c.what;
    // The Nostra is dark but not of the team until it joins it.
    EXPECT_EQ(f.dark_team, (Accounts{100, 101})) << c.what;
    // The same rule as the "speakers" event.
    for (int s = 0; s < 6; ++s)
      if (!f.night && SeatSpeaks(t, s) == true) EXPECT_TRUE(f.speakers.count(100 + s)) << c.what << " seat " << s;
  }
}

TEST(VoiceFloorTest, TheNightChannelFollowsTheDarkTeam) {
  Table t = SixSeats();
  t.step = S::NormalMafiaNight;
  // The Doctor is bought; the Mafia has left the game; the Godfather is dead.
  t.state.seats[3].side = Side::Dark;
  t.state.seats[1].state = SeatState::Left;
  t.state.seats[0].state = SeatState::Killed;
  voice_gate::Floor f = FloorOf(t);
  EXPECT_EQ(f.dark_team, (Accounts{100, 103}));   // a dead member may still listen there
  EXPECT_EQ(f.night_speakers, (Accounts{103, kGod}));  // only the living speak
  // A face-off hands the dark role to a citizen: the team is the seats' sides, step by step.
  t.state.seats[3].side = Side::White;
  t.state.seats[5].side = Side::Dark;
  f = FloorOf(t);
  EXPECT_EQ(f.dark_team, (Accounts{100, 105}));
}

TEST(VoiceFloorTest, AModeratorSpeaksInTheDayOnly) {
  Table t = SixSeats();
  t.moderators = {104};
  t.step = S::Talking;
  t.speaker = 3;
  EXPECT_EQ(FloorOf(t).speakers, (Accounts{103, 104, kGod}));
  t.step = S::NormalMafiaNight;
  EXPECT_EQ(FloorOf(t).night_speakers, (Accounts{100, 101, kGod}));
  t.step = S::Talking;
  t.state.seats[4].state = SeatState::Left;
  EXPECT_EQ(FloorOf(t).speakers, (Accounts{103, kGod}));
}

}  // namespace
}  // namespace server::game

namespace server::game {
namespace {

TEST(VoiceFloorTest, AHostsGiveMicLastsItsStep) {
  Table t = SixSeats();
  t.step = S::Talking;
  t.speaker = 3;
  t.checksum = "step-1";
  t.floor_given[5] = "step-1";
  t.floor_given[4] = "step-0";  // given in an earlier step
  EXPECT_EQ(FloorOf(t).speakers, (Accounts{103, 105, kGod}));
  t.checksum = "step-2";
  EXPECT_EQ(FloorOf(t).speakers, (Accounts{103, kGod}));
  t.checksum = "step-1";
  t.step = S::NormalMafiaNight;  // never at night
  EXPECT_EQ(FloorOf(t).speakers, Accounts{});
}

}  // namespace
}  // namespace server::game
