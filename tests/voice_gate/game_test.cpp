// A whole ranked table on the gated voice server: in a day turn only the speaker is heard, whatever
// the others send; at the dark team's night step the room's channel is silent for everybody (a
// citizen keeping its speaker open hears nothing) while the dark team hears each other on the night
// server, which a citizen cannot even enter; outside its steps the dark team is silent there too.
#include <gtest/gtest.h>

#include <set>

#include "platform/voice/message_kinds.h"
#include "platform/voice/mumble_messages.pb.h"
#include "tests/voice_gate/gate_support.h"

namespace gatetest {
namespace {

using servertest::Table;
using wireplayer::Message;
using wireplayer::WirePlayer;

constexpr int kClassicTen = 2;  // Godfather, Mafia, Nostra and seven of the city
constexpr double kTimeScale = 4;

using Clients = std::vector<std::unique_ptr<RawVoiceClient>>;

bool PumpAll(const Clients& clients, const std::function<bool()>& done, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    for (const auto& c : clients) c->Pump(0.005);
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
  }
}

// Every user of `channel` as `viewer` sees them: suppressed unless `speaks` says otherwise.
bool FloorIs(const RawVoiceClient& viewer, uint32_t channel, const std::function<bool(const RawVoiceClient::User&)>& speaks,
             size_t expected_users) {
  size_t seen = 0;
  for (const auto& [session, u] : viewer.users()) {
    if (u.channel != channel) continue;
    ++seen;
    if (u.suppress == speaks(u)) return false;
  }
  return seen == expected_users;
}
std::function<bool(const RawVoiceClient::User&)> Accounts(std::set<int64_t> speaking) {
  return [speaking](const RawVoiceClient::User& u) { return speaking.count(u.user_id) > 0; };
}

std::optional<Message> LastStep(const WirePlayer& p) {
  auto steps = servertest::StepsOf(p);
  if (steps.empty()) return std::nullopt;
  return steps.back();
}

std::optional<Message> WaitStep(WirePlayer& p, const std::set<std::string>& names, double seconds) {
  return p.WaitFor(
      [&](const Message& m) {
        return m.event == "states" && m.general.data && m.general.data->state && names.count(*m.general.data->state);
      },
      seconds);
}

TEST(VoiceGateGameTest, DayTurnsHearOnlyTheSpeakerAndTheNightOnlyTheDarkTeam) {
  GatedStack stack(kTimeScale);
  Account probe = stack.game->SignIn("آزمون");
  ASSERT_TRUE(stack.WaitGate(probe));
  wireplayer::Policy idle;
  idle.act = false;  // nobody passes: a turn lasts its whole time
  Table table = servertest::SeatRanked(*stack.game, kClassicTen, 10, 5, idle);
  ASSERT_EQ(table.players.size(), 10u);
  const size_t n = table.players.size();

  // Everyone in the room's voice channel; the dark team also on the night server.
  Clients day;
  for (auto& p : table.players) {
    day.push_back(stack.Client(p->account()));
    ASSERT_TRUE(day.back()->SignIn());
    ASSERT_TRUE(day.back()->Join(table.channel)) << "seat " << p->seat();
  }
  auto turn = WaitStep(*table.players[0], {"talking", "started"}, 60);
  ASSERT_TRUE(turn && turn->general.data->speakerID);
  const int speaker = *turn->general.data->speakerID;
  const std::string turn_checksum = turn->checksum;

  std::vector<int> dark_seats, city_seats;
  for (size_t s = 0; s < n; ++s) {
    // A dark-team member's copy of the step shows its team's sides: two darks, itself included (the
    // Nostra, dark but not yet of the team, sees only itself).
    int darks = 0;
    auto step = LastStep(*table.players[s]);
    if (step && step->general.data->states)
      for (const auto& seat : *step->general.data->states) darks += seat.side == std::string("dark");
    (darks >= 2 ? dark_seats : city_seats).push_back(static_cast<int>(s));
  }
  ASSERT_EQ(dark_seats.size(), 2u);
  Clients night;
  for (int s : dark_seats) {
    night.push_back(stack.Client(table.players[s]->account(), /*night=*/true));
    ASSERT_TRUE(night.back()->SignIn()) << "dark seat " << s;
    ASSERT_TRUE(night.back()->Join(table.channel)) << "dark seat " << s;
  }
  // A citizen is refused by the night server; a citizen that forces its way is not let in.
  const int citizen = city_seats[0] == speaker ? city_seats[1] : city_seats[0];
  auto intruder = stack.Client(table.players[citizen]->account(), /*night=*/true);
  EXPECT_FALSE(intruder->SignIn());
  EXPECT_EQ(intruder->reject_type(), kWrongUserPassword);

  // ---- a day turn ----
  const uint32_t room = *day[0]->ChannelId(table.channel);
  const int64_t speaker_account = table.players[speaker]->account().id;
  ASSERT_TRUE(PumpAll(day, [&] {
    for (const auto& c : day)
      if (!FloorIs(*c, room, Accounts({speaker_account}), n)) return false;
    return true;
  }, 10)) << "the turn's floor never showed";
  const int forcer = speaker == 0 ? 1 : 0;  // a non-speaker whose microphone is forced open
  for (auto& c : day) c->ForgetVoice();
  day[speaker]->Talk(10);
  day[forcer]->Talk(10);
  night[0]->Talk(10);  // the dark team outside its step, on the night server
  PumpAll(day, [] { return false; }, 0.4);
  PumpAll(night, [] { return false; }, 0.1);
  ASSERT_EQ(LastStep(*table.players[0])->checksum, turn_checksum) << "the turn ended while measuring";
  for (size_t s = 0; s < n; ++s) {
    if (static_cast<int>(s) != speaker) EXPECT_GT(day[s]->VoiceFrom(day[speaker]->session()), 0) << "seat " << s;
    EXPECT_EQ(day[s]->VoiceFrom(day[forcer]->session()), 0) << "seat " << s << " heard the forcer";
  }
  EXPECT_EQ(night[1]->VoiceFrom(), 0) << "the night channel carried voice in the day";
  // Every room's night channel and its users are listed to everybody on the night server: nobody there
  // goes by an account's id or name, so it tells no one another room's dark team.
  for (const auto& [session, u] : night[0]->users())
    for (const auto& p : table.players) {
      EXPECT_NE(u.user_id, p->account().id) << "an account's id on the night server";
      EXPECT_NE(u.name, p->account().name) << "a profile name on the night server";
    }

  // ---- the first night ----
  wireplayer::Policy passing;
  passing.pass_turn = 1.0;
  for (auto& p : table.players) {
    p->set_policy(passing);
    p->set_acting(true);
  }
  auto dusk = WaitStep(*table.players[0], {"first_mafia_night"}, 120);
  ASSERT_TRUE(dusk) << "no night came";
  const std::string night_checksum = dusk->checksum;
  const uint32_t night_room = *night[0]->ChannelId(table.channel);
  ASSERT_TRUE(PumpAll(day, [&] {
    for (const auto& c : day)
      if (!FloorIs(*c, room, Accounts({}), n)) return false;
    for (const auto& c : night) c->Pump(0.005);
    // Both of the dark team are alive: both may speak.
    for (const auto& c : night)
      if (!FloorIs(*c, night_room, [](const RawVoiceClient::User&) { return true; }, dark_seats.size())) return false;
    return true;
  }, 10)) << "the night's floor never showed";
  const size_t citizen_seen = day[citizen]->control().size();
  for (auto& c : day) c->ForgetVoice();
  for (auto& c : night) c->ForgetVoice();
  night[0]->Talk(10);
  night[1]->Talk(10);
  day[dark_seats[0]]->Talk(10);  // the dark team forcing its day microphone
  day[citizen]->Talk(10);        // a citizen forcing its microphone
  PumpAll(night, [] { return false; }, 0.3);
  PumpAll(day, [] { return false; }, 0.3);
  ASSERT_EQ(LastStep(*table.players[0])->checksum, night_checksum) << "the night step ended while measuring";
  EXPECT_GT(night[1]->VoiceFrom(night[0]->session()), 0);
  EXPECT_GT(night[0]->VoiceFrom(night[1]->session()), 0);
  for (size_t s = 0; s < n; ++s) EXPECT_EQ(day[s]->VoiceFrom(), 0) << "seat " << s << " heard voice at night";

  // Nothing the citizen's connection got in the night names anyone as awake: once all were suppressed
  // nobody moved, was let speak or changed a flag.
  const auto& got = day[citizen]->control();
  for (size_t i = citizen_seen; i < got.size(); ++i) {
    if (got[i].kind != static_cast<uint16_t>(voice::mumble::MessageKind::kUserState)) continue;
    mafia::mumble::UserState m;
    ASSERT_TRUE(m.ParseFromString(got[i].payload));
    EXPECT_FALSE(m.has_channel_id()) << "a user moved at night";
    EXPECT_FALSE(m.has_suppress() && !m.suppress()) << "a user was let speak at night";
    EXPECT_FALSE(m.has_self_mute() || m.has_self_deaf() || m.has_mute() || m.has_deaf());
  }
}

}  // namespace
}  // namespace gatetest
