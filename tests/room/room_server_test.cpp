// The room against the real local stack: mafia-server with its broker, accounts signed in through the
// real endpoints. Entry, the roster pushes of players arriving, and the membership check.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/scene_manager.h"
#include "foundation/format/store_keys.h"
#include "platform/realtime/mqtt_client.h"
#include "tests/room/room_fixture.h"
#include "tests/support/server/game_server.h"

namespace roomtest {
namespace {

using room::LoadingRoom;
namespace keys = foundation::keys;

class RoomOnStack : public RoomTest {
 protected:
  RoomOnStack() {
    context.base_address = game.base();
    context.realtime_host = game.broker().host();
    context.realtime_port = game.broker().port();
    context.make_realtime = [this](const realtime::ClientOptions& o) {
      return std::make_unique<realtime::MqttClient>(engine, o);
    };
    store.SetString(keys::kToken, me.token);
    store.SetInt(keys::kId, static_cast<int32_t>(me.id));
  }
  void TearDown() override { EndScene(); }
  bool NameShown(LoadingRoom& r, const std::string& name) {
    for (auto* label : r.playersName)
      if (label->text == name) return true;
    return false;
  }

  testsupport::GameServer game;
  testsupport::Account me = game.SignIn("من");
};

TEST_F(RoomOnStack, ARankedRoomFillsAsPlayersArriveAndLocksWhenFull) {
  store.SetInt(keys::kGameId, 1);  // the three-player kind
  LoadingRoom& r = Enter();
  ASSERT_TRUE(Until([&] { return store.GetString(keys::kStep) == "Joined" && LoadingRoom::_subscribed; }));
  ASSERT_EQ(r.playersObjects.size(), 3u);
  int own = store.GetInt(keys::kCurrentPlayer);
  EXPECT_EQ(r.playersName[own]->text, "من");
  EXPECT_EQ(r.SeatOccupantOf(own), me.connection());
  EXPECT_EQ(store.GetString(keys::kConnection), me.connection());
  EXPECT_FALSE(store.GetString(keys::kChannel).empty());

  auto bahar = game.SignIn("بهار");
  ASSERT_EQ(game.Get("api/lobbies/join/1", bahar.token).status, 200);
  ASSERT_TRUE(Until([&] { return NameShown(r, "بهار"); }));
  EXPECT_TRUE(r.playersObjects[0]->Get<engine::Button>()->interactable) << "two of three: not full yet";

  auto kaveh = game.SignIn("کاوه");
  ASSERT_EQ(game.Get("api/lobbies/join/1", kaveh.token).status, 200);
  ASSERT_TRUE(Until([&] {
    for (auto* seat : r.playersObjects)
      if (seat->Get<engine::Button>()->interactable) return false;
    return NameShown(r, "کاوه");
  }));
  EXPECT_EQ(engine.scenes().active_scene(), "LoadingRoom") << "the membership check keeps us in";
  EXPECT_TRUE(LoadingRoom::_connected);
}

TEST_F(RoomOnStack, AFriendlyLobbyOwnerSeesPlayersJoin) {
  auto created = game.PostForm("api/lobbies/create-friendly",
                               {{"game", "سریع"}, {"name", "لابی آزمون"}, {"password", ""}}, me.token);
  ASSERT_EQ(created.status, 200) << created.body;
  auto answer = nlohmann::json::parse(created.body);
  ASSERT_TRUE(answer["status"].get<bool>()) << created.body;
  int lobby = answer["data"]["games"][0]["id"].get<int>();
  store.SetInt(keys::kIsFriendly, 1);
  store.SetInt(keys::kIsOwner, 1);
  store.SetInt(keys::kGameId, lobby);
  store.SetString(keys::kLobbyPassword, "");
  LoadingRoom& r = Enter();
  ASSERT_TRUE(Until([&] { return LoadingRoom::_subscribed && r._iWas; }));
  EXPECT_TRUE(r.ownerPanel->active_self());
  EXPECT_EQ(store.GetString(keys::kStep), "Joined");
  EXPECT_EQ(r.playersObjects[store.GetInt(keys::kCurrentPlayer)]->name(), me.connection());

  auto bahar = game.SignIn("بهار");
  auto joined =
      game.PostForm("api/lobbies/join-friendly/" + std::to_string(lobby), {{"password", ""}}, bahar.token);
  ASSERT_EQ(joined.status, 200) << joined.body;
  ASSERT_TRUE(Until([&] { return NameShown(r, "بهار"); }));
  EXPECT_TRUE(r.ownerPanel->active_self());
  EXPECT_EQ(engine.scenes().active_scene(), "LoadingRoom");
  EXPECT_EQ(r.SeatOccupantOf(1), bahar.connection());
}

}  // namespace
}  // namespace roomtest
