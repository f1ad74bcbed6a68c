// The role card, a night with its targets lit, the speaker's day box and the owner's panel, drawn
// offscreen with the real room controller; each picture is written to the build's shots folder.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "engine/components.h"
#include "engine/scene_manager.h"
#include "foundation/format/store_keys.h"
#include "foundation/records/json_mapping.h"
#include "tests/play/offscreen_view.h"
#include "tests/room/room_roles_support.h"

namespace {

namespace keys = foundation::keys;
using playtest::CountInk;
using room::LoadingRoom;

class RolesLook : public roomtest::RoomTest {
 protected:
  // Eight named seats of a ranked room, the own seat 1.
  LoadingRoom& Seated() {
    Answer("/api/lobbies/join/0", R"({"status":true,"data":{}})");
    LoadingRoom& r = Enter();
    Settle();
    LoadingRoom::_maxCharacters = 8;
    r.AddCharacter(8);
    const char* names[] = {"علی", "سارا", "نیما", "مریم", "کاوه", "لیلا", "بهار", "پویا"};
    const char* states[] = {"in_game", "in_game", "killed", "in_game", "in_game", "exiled", "in_game", "in_game"};
    std::string players;
    for (int i = 0; i < 8; ++i)
      players += (i ? "," : "") + roomtest::PlayerJson(std::to_string(40 + i), names[i], "white", states[i]);
    store.SetString(keys::kConnection, "41");
    r.StartRoutine(r.UpdatePlayers(Models::Response::ParseGeneral(
        R"({"status":true,"data":{"channel":"room-a","current_state":"created","maximum_players":9,)"
        R"("minimum_players":9,"players":[)" +
        players + "]}}")));
    for (int f = 0; f < 25; ++f) engine.Tick();
    for (int s = 0; s < 8; ++s) store.SetString(keys::PlayerState(s), states[s]);
    store.SetInt(keys::kCurrentPlayers, 8);
    store.SetString(keys::kChannel, "room-a");
    return r;
  }
  void FetchRole(LoadingRoom& r, const std::string& role) {
    Answer("/api/roles/details/7", roomtest::RoleAnswer(role));
    store.SetInt(keys::kRole_id, 7);
    r.StartRoutine(r.GetRoleDetails());
    EXPECT_TRUE(Until([&] { return RequestsTo("/api/roles/details/7") > 0; }));
    Settle();
  }
  QImage Shot(const std::string& name) {
    for (int f = 0; f < 30; ++f) engine.Tick();  // past the panels' appear tweens
    Advance(0.5);
    QImage image = view.Render();
    std::filesystem::create_directories(MAFIA_SHOTS_DIR);
    EXPECT_TRUE(image.save(QString::fromStdString(std::string(MAFIA_SHOTS_DIR) + "/" + name + ".png")));
    return image;
  }
  // Pixels of the label's box that its text changes: the text is drawn where it belongs.
  int TextInk(engine::Object* o) {
    auto* label = o->Get<engine::Label>();
    QRect box = view.Box(o);
    if (!label || box.isEmpty()) return 0;
    QImage with = view.Render();
    std::string text = label->text;
    label->text.clear();
    engine.Tick();
    QImage without = view.Render();
    label->text = text;
    engine.Tick();
    int changed = 0;
    QRect area = box & with.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        if (with.pixel(x, y) != without.pixel(x, y)) ++changed;
    return changed;
  }

  playtest::OffscreenView view{engine};
};

TEST_F(RolesLook, TheRoleCardShowsTheRolesTitleAndDescription) {
  LoadingRoom& r = Seated();
  FetchRole(r, roomtest::RoleJson("Doctor", "1", {{.name = "heal", .per_night = 1, .on_self = 1}}, "دکتر",
                                  "دکتر هر شب یک نفر را نجات می دهد."));
  ASSERT_TRUE(r.card->active_in_hierarchy());
  Shot("role-card");
  EXPECT_FALSE(view.Box(r.card).isEmpty());
  EXPECT_GT(TextInk(r.title->object()), 50) << "the title is drawn";
  EXPECT_GT(TextInk(r.description->object()), 50) << "the description is drawn";
  EndScene();
}

TEST_F(RolesLook, ANightLightsTheSeatsTheRoleMayTarget) {
  LoadingRoom& r = Seated();
  FetchRole(r, roomtest::RoleJson("Doctor", "1", {{.name = "heal", .per_night = 1, .on_self = 1}}));
  r.card->SetActive(false);
  r.playing->SetActive(true);
  store.SetInt(keys::kAlive, 1);
  LoadingRoom::_currentRound = 1;
  r.DisableClick();
  QImage locked = Shot("night-locked");
  r.OpenOwnAbilities();
  QImage image = Shot("night-targets");
  // A seat that takes the click is ringed: every seat in the game or finished but the own one (no
  // self-save given yet); the dead take the click and do nothing, so they are not ringed.
  // Gold pixels on the seat: the ring's colour.
  auto gold = [&](const QImage& picture, int seat) {
    return CountInk(picture, view.Box(r.playersObjects[seat]), [](QRgb p) {
      return qRed(p) > 200 && qGreen(p) > 150 && qBlue(p) < 120;
    });
  };
  for (int seat : {0, 3, 4, 6, 7}) EXPECT_GT(gold(image, seat) - gold(locked, seat), 300) << "ringed " << seat;
  for (int seat : {1, 2, 5}) EXPECT_LT(std::abs(gold(image, seat) - gold(locked, seat)), 20) << "not ringed " << seat;
  EndScene();
}

TEST_F(RolesLook, TheSpeakersDayBoxOpensOnTheSeatTheSpeakerPressed) {
  LoadingRoom& r = Seated();
  r.playing->SetActive(true);
  r.LinkPlayersDayVoid(true);
  view.Refresh();
  view.Press(r.playersObjects[3]->Path());
  ASSERT_TRUE(r.dayClickBox->active_self()) << "the press on the drawn seat opens the box";
  EXPECT_EQ(LoadingRoom::clickedPlayer, 3);
  Shot("day-box");
  for (const char* button : {"Cover", "Target", "Profile", "Report"})
    EXPECT_GT(TextInk(r.dayClickBox->Find(std::string(button) + "/Text")), 20) << button;
  EndScene();
}

TEST_F(RolesLook, TheOwnersPanelAndTheBoxOfThePickedPlayer) {
  LoadingRoom& r = Seated();
  r.mainPanel->SetActive(false);
  r.searching->SetActive(false);
  r.playing->SetActive(true);
  r.ownerPanel->SetActive(true);
  r.StartRoutine(r.LinkForOwner());
  engine.Tick();
  ASSERT_TRUE(r.playersObjects[4]->Get<engine::Button>()->Click());
  ASSERT_TRUE(r.ownerBox->active_self());
  Shot("owner-panel");
  for (const char* button : {"Start", "Ready", "Mic", "Hearts", "Close"})
    EXPECT_FALSE(view.Box(r.ownerPanel->Find(button)).isEmpty()) << button;
  for (const char* button : {"GiveMic", "MakeAdmin", "RemoveAdmin", "Kick", "Close"})
    EXPECT_GT(TextInk(r.ownerBox->Find(std::string(button) + "/Text")), 20) << button;
  EndScene();
}

}  // namespace
