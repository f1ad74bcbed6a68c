// Game steps drawn offscreen with the real room controller: a day turn (the marker on the speaker's
// seat, the others greyed) and a mafia night (the dark team's frames, the night picture). Each picture
// is written to the build's shots folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/components.h"
#include "engine/scene_manager.h"
#include "foundation/format/store_keys.h"
#include "foundation/records/json_mapping.h"
#include "tests/play/offscreen_view.h"
#include "tests/room/room_fixture.h"

namespace {

namespace keys = foundation::keys;
using room::LoadingRoom;

class PhasesLook : public roomtest::RoomTest {
 protected:
  // Eight named seats of a ranked room, the own seat 1, past the role card.
  LoadingRoom& Seated() {
    Answer("/api/lobbies/join/0", R"({"status":true,"data":{}})");
    LoadingRoom& r = Enter();
    Settle();
    LoadingRoom::_maxCharacters = 8;
    r.AddCharacter(8);
    const char* names[] = {"علی", "سارا", "نیما", "مریم", "کاوه", "لیلا", "بهار", "پویا"};
    std::string players;
    // Ids run from "40" to "47" in seat order, so the connection "41" stored next is the player at
    // index 1, the own seat.
    for (int i = 0; i < 8; ++i) players += (i ? "," : "") + roomtest::PlayerJson(std::to_string(40 + i), names[i], "");
    store.SetString(keys::kConnection, "41");
    r.StartRoutine(r.UpdatePlayers(Models::Response::ParseGeneral(
        R"({"status":true,"data":{"channel":"room-a","current_state":"created","maximum_players":9,)"
        R"("minimum_players":9,"players":[)" +
        players + "]}}")));
    // UpdatePlayers runs as a routine over engine frames, so the seats need these ticks before the
    // store and the panels are set for a running game.
    for (int f = 0; f < 25; ++f) engine.Tick();
    store.SetInt(keys::kCurrentPlayers, 8);
    store.SetString(keys::kStep, "GetRole");
    store.SetInt(keys::kAlive, 1);
    r.searching->SetActive(false);
    r.playing->SetActive(true);
    return r;
  }
  // Hands the message straight to the room's handler, marked as sent by the server, so no broker
  // takes part and the step is handled before this returns.
  void Step(LoadingRoom& r, const std::string& data) {
    realtime::Message m;
    m.name = "states";
    m.data = data;
    m.sender = realtime::Sender::Server;
    r.OnStatesMessage(m);
  }
  QImage Shot(const std::string& name) {
    // Thirty frames let the changes of the last step play out before the picture is taken.
    for (int f = 0; f < 30; ++f) engine.Tick();
    QImage image = view.Render();
    std::filesystem::create_directories(MAFIA_SHOTS_DIR);
    EXPECT_TRUE(image.save(QString::fromStdString(std::string(MAFIA_SHOTS_DIR) + "/" + name + ".png")));
    return image;
  }
  // The mean brightness of an object's box as drawn.
  double Brightness(const QImage& image, engine::Object* o) {
    QRect box = view.Box(o) & image.rect();
    double sum = 0;
    int n = 0;
    // Samples every second pixel both ways, about a quarter of the box: 100x100 pixels give 50x50
    // = 2500 samples. `n` is counted in the loop header, and a box with no pixels gives 0 instead
    // of a division by zero.
    for (int y = box.top(); y <= box.bottom(); y += 2)
      for (int x = box.left(); x <= box.right(); x += 2, ++n) sum += qGray(image.pixel(x, y));
    return n ? sum / n : 0;
  }

  // Built after the base fixture, whose engine it draws, and destroyed before it.
  playtest::OffscreenView view{engine};
};

TEST_F(PhasesLook, ADayTurnPutsTheMarkerOnTheSpeakerAndGreysTheOthers) {
  LoadingRoom& r = Seated();
  // speakerID counts from 0 like playersObjects: 3 is the fourth name, the one the step text
  // mentions.
  Step(r, R"({"status":true,"data":{"state":"talking","currentState":{"step":"صحبت مریم","time":"روز اول"},)"
          R"("current_round":"1","checksum":"a","speakerID":3,"actionTime":30}})");
  QImage image = Shot("day-turn");
  QRect marker = view.Box(r.loop);
  ASSERT_FALSE(marker.isEmpty()) << "the marker is drawn";
  QRect frame = view.Box(r.playersObjects[3]->Find("Frame"));
  // Horizontal and vertical offsets are added: centres 5 and 6 pixels apart pass with 11, 6 and 6
  // fail with 12.
  EXPECT_LT((marker.center() - frame.center()).manhattanLength(), 12) << "ringing the speaker's picture";
  EXPECT_FALSE(marker.intersects(view.Box(r.playersObjects[0])));
  EXPECT_GT(Brightness(image, r.playersAvatar[3]->object()), Brightness(image, r.playersAvatar[0]->object()) + 5)
      << "the speaker's avatar in full colour, the others greyed";
  EndScene();
}

TEST_F(PhasesLook, AMafiaNightShowsTheDarkTeamUnderTheNightPicture) {
  LoadingRoom& r = Seated();
  // The own side and role are in the store before the night message arrives, and the picture
  // before it is the baseline for the comparison at the end.
  store.SetString(keys::kSide, "2");
  store.SetString(keys::kRoleName, "Godfather");
  QImage day = Shot("before-night");
  // One entry per seat, in seat order: "dark" stands at 0, 1 and 5, the seats expected to show a
  // role frame. Seat 2 has a null side and stands for those that must not.
  Step(r, R"({"status":true,"data":{"state":"normal_mafia_night","currentState":{"step":"بیداری مافیا",)"
          R"("time":"شب اول"},"current_round":"1","checksum":"b","actionTime":30,"states":[)"
          R"({"side":"dark"},{"side":"dark"},{"side":null},{"side":null},{"side":null},{"side":"dark"},)"
          R"({"side":null},{"side":null}]}})");
  QImage night = Shot("mafia-night");
  for (int s : {0, 1, 5}) EXPECT_FALSE(view.Box(r.playersObjects[s]->Find("Role Frame")).isEmpty()) << s;
  EXPECT_TRUE(view.Box(r.playersObjects[2]->Find("Role Frame")).isEmpty());
  EXPECT_NE(day, night);
  EndScene();
}

}  // namespace
