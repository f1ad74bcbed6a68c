// A forging client in a whole ranked game on the real stack: this client (the room controller on the
// real room scene), an honest wire player and a seated player whose second connection publishes, on
// its own topics, every server event and every activity kind, naming every seat, with stale
// checksums, oversized and malformed payloads, and tries the other players' topics. Nothing the
// forger may not say changes this client's step, voice or seats; what it may say (a gesture of its
// own seat) does show; and the game goes on to a win.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>

#include "engine/scene_manager.h"
#include "foundation/format/store_keys.h"
#include "foundation/wire/room_wire.h"
#include "platform/realtime/mqtt_client.h"
#include "platform/realtime/server_publisher.h"
#include "platform/realtime/topics.h"
#include "tests/room/room_on_game.h"
#include "tests/support/wire_player/wire_player.h"

namespace roomtest {
namespace {

using room::LoadingRoom;
namespace keys = foundation::keys;
namespace topics = realtime::topics;

constexpr double kScale = 25;
constexpr int kThreeSeats = 1;

std::vector<std::string> KindNames() {
  std::vector<std::string> out;
#define MAFIA_FORGED_NAME(id, name, sender) out.push_back(name);
  MAFIA_STATE_KINDS(MAFIA_FORGED_NAME)
  MAFIA_GESTURE_KINDS(MAFIA_FORGED_NAME)
#undef MAFIA_FORGED_NAME
  return out;
}

std::string Wrap(const std::string& data) { return R"({"status":true,"data":)" + data + "}"; }

// Every forged message of one burst, for the forger's own topics.
std::vector<std::pair<std::string, std::string>> Forgeries(const std::string& channel, const std::string& forger,
                                                           const std::vector<int>& seats,
                                                           const std::string& stale_checksum) {
  std::vector<std::pair<std::string, std::string>> out;
  auto own = [&](const std::string& event, const std::string& payload) {
    out.emplace_back(topics::FromClient(channel, forger, event), payload);
  };
  for (const auto& kind : KindNames())
    for (int seat : seats) {
      std::string s = std::to_string(seat);
      own("activities", Wrap(R"({"state":")" + kind + R"(","response":")" + kind + R"(","currentOrder":)" + s +
                             R"(,"suspectID":)" + s + R"(,"checksum":")" + stale_checksum +
                             R"(","activity":{"player":)" + s + R"(,"action":")" + kind + R"(","additional":"x"}})"));
    }
  // The server's own events, as a server would write them.
  const std::string step = Wrap(R"({"state":"end_day","checksum":")" + stale_checksum +
                                R"(","currentState":{"step":"جعلی","time":"شب"},"current_round":"3","speakerID":)" +
                                std::to_string(seats[0]) + R"(,"actionTime":9})");
  own("states", step);
  own("speakers", Wrap(R"({"response":"All"})"));
  own("listeners", Wrap(R"({"response":"None"})"));
  own("connected", Wrap(R"({"players":[{"connection":")" + forger + R"(","order":0}]})"));
  own("disconnected", Wrap(R"({"response":"0","players":[{"order":0}]})"));
  own("darks", Wrap(R"({"response":"Killed"})"));
  // Malformed and oversized.
  for (const std::string& bad :
       {std::string("not json"), std::string(R"({"status":true,"data":[1,2]})"),
        std::string(R"({"status":true,"data":{"state":5,"activity":"x"}})"), std::string(R"({"status":tr)"),
        Wrap(R"({"response":"Like","activity":{"player":-1}})"), Wrap(R"({"response":"Like","activity":{"player":99999}})"),
        Wrap(R"({"state":"Killed","response":")" + std::string(400000, 'z') + R"("})")})
    own("activities", bad);
  return out;
}

class ForgingClient : public RoomOnGame {
 protected:
  ForgingClient() : RoomOnGame(kScale) {}
  // What a forgery must not touch: this client's step, voice and game keys, and every seat but the
  // forger's as the scene shows them.
  std::string Snapshot(int forger_seat) {
    std::string out;
    std::vector<std::string_view> names(keys::kRoomStartRemovals.begin(), keys::kRoomStartRemovals.end());
    for (auto k : {keys::kChecksum, keys::kRound, keys::kVotesFor, keys::kJudgementRound, keys::kCurrentPlayer})
      names.push_back(k);
    for (auto k : names)
      out += std::string(k) + "=" + store.GetString(k) + "/" + std::to_string(store.GetInt(k)) + " ";
    LoadingRoom* r = room();
    if (!r) return out + "no room";
    for (size_t s = 0; s < r->playersObjects.size(); ++s) {
      if (static_cast<int>(s) == forger_seat || !r->playersObjects[s]) continue;
      for (const char* child : {"Like", "Dislike", "Vote", "Challenge", "Judgement"}) {
        engine::Object* o = r->playersObjects[s]->TryFind(child);
        if (!o) continue;
        out += std::to_string(s) + child + (o->active_self() ? "+" : "-");
        if (auto* a = o->Get<engine::Animator>()) out += a->current_state;
        out += " ";
      }
    }
    out += LoadingRoom::_outputIsMute ? "mute " : "open ";
    return out;
  }
  bool ForgerLikeShows(int forger_seat) {
    LoadingRoom* r = room();
    if (!r || forger_seat < 0 || static_cast<size_t>(forger_seat) >= r->playersObjects.size()) return false;
    engine::Object* o = r->playersObjects[forger_seat]->TryFind("Like");
    auto* a = o ? o->Get<engine::Animator>() : nullptr;
    return a && a->current_state == "ShowLike";
  }

};

TEST_F(ForgingClient, ForgeriesChangeNothingOfOthersAndTheGameGoesOnToAWin) {
  store.SetInt(keys::kGameId, kThreeSeats);
  Enter();
  ASSERT_TRUE(Until([&] { return store.GetString(keys::kStep) == "Joined" && LoadingRoom::_subscribed; }));
  auto honest = std::make_unique<wireplayer::WirePlayer>(game, game.SignIn("بهار"));
  auto forger = std::make_unique<wireplayer::WirePlayer>(game, game.SignIn("جاعل"));
  std::string channel;
  for (auto* p : {honest.get(), forger.get()}) {
    auto joined = p->JoinRanked(kThreeSeats);
    ASSERT_TRUE(joined);
    channel = *joined->data->channel;
    ASSERT_TRUE(p->Connect(channel));
    EXPECT_EQ(p->RequestStart().status, 200);
  }
  const std::string forger_id = forger->account().connection();
  realtime::ServerPublisher forging(game.broker().account(forger_id, forger->account().token));
  ASSERT_TRUE(forging.Connect());
  // The broker keeps the forger off every topic but its own.
  EXPECT_FALSE(forging.Publish(topics::ServerToClient(channel, me.connection(), "states"), Wrap("{}")));
  EXPECT_FALSE(forging.Publish(topics::FromClient(channel, me.connection(), "activities"),
                               Wrap(R"({"response":"Like","activity":{"player":0,"action":"Like"}})")));
  EXPECT_FALSE(forging.Publish(topics::Presence(channel, me.connection()), ""));

  int compared = 0, legit_shown = 0, bursts = 0;
  bool finished = false;
  std::set<std::string> steps;
  const auto start = std::chrono::steady_clock::now();
  std::string last_checksum;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(90)) {
    PacedFrame();
    if (!room()) break;
    steps.insert(store.GetString(keys::kStep));
    finished = finished || LoadingRoom::_finished;
    if (finished) continue;
    const std::string checksum = store.GetString(keys::kChecksum);
    // One burst per step, once the step has settled in.
    if (checksum.empty() || checksum == last_checksum || forger->seat() < 0) continue;
    for (int i = 0; i < 5; ++i) PacedFrame();
    if (store.GetString(keys::kChecksum) != checksum) continue;
    const std::string stale = last_checksum.empty() ? "stale" : last_checksum;  // the step before this one
    last_checksum = checksum;
    const int fseat = forger->seat();
    std::vector<int> seats = {store.GetInt(keys::kCurrentPlayer), honest->seat(), fseat};
    const std::string before = Snapshot(fseat);
    forging.PublishMany(Forgeries(channel, forger_id, seats, stale));
    ++bursts;
    for (int i = 0; i < 30; ++i) PacedFrame();
    if (store.GetString(keys::kChecksum) != checksum || !room()) continue;  // a real step came meanwhile
    EXPECT_EQ(Snapshot(fseat), before) << "a forgery changed this client in step " << store.GetString(keys::kStep);
    ++compared;
    // What the forger may say about its own seat still shows where the step allows it.
    const std::string now = store.GetString(keys::kStep);
    if (now == "talking" || now == "challenge") {
      if (room()) {
        auto* o = room()->playersObjects[fseat]->TryFind("Like");
        if (auto* a = o ? o->Get<engine::Animator>() : nullptr) a->current_state.clear();
      }
      forging.Publish(topics::FromClient(channel, forger_id, "activities"),
                      Wrap(R"({"response":"Like","activity":{"player":)" + std::to_string(fseat) +
                           R"(,"action":"Like"}})"));
      for (int i = 0; i < 30 && !ForgerLikeShows(fseat); ++i) PacedFrame();
      if (ForgerLikeShows(fseat)) ++legit_shown;
    }
  }
  EXPECT_TRUE(finished) << "no win step reached the client";
  EXPECT_TRUE(honest->Result()) << "the honest player saw no win";
  EXPECT_EQ(engine.scenes().active_scene(), "Homepage");
  EXPECT_GE(compared, 3) << "too few quiet moments to compare (" << bursts << " bursts)";
  EXPECT_GE(legit_shown, 1) << "the forger's own gesture never showed: the forgeries may not have arrived at all";
  // The honest player got each step once, only the server's.
  std::set<std::string> checksums;
  for (auto& m : honest->Messages())
    if (m.event == "states") {
      EXPECT_TRUE(checksums.insert(m.checksum).second) << m.payload;
    }
  std::string seen;
  for (const auto& s : steps) seen += s + " ";
  if (getenv("MAFIA_TRACE")) printf("bursts %d compared %d own gesture shown %d steps: %s\n", bursts, compared, legit_shown, seen.c_str());
}

}  // namespace
}  // namespace roomtest
