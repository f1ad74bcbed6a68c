// The room's layout as a player sees it, drawn offscreen with the real room controller: the seats
// stay on the screen and clear of the top bar and of the button rows, every button's label sits
// beside its icon instead of under it, and the host panels read from right to left. Each picture is
// written to the build's shots folder, a vote and a win among them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/components.h"
#include "engine/scene_manager.h"
#include "foundation/format/store_keys.h"
#include "foundation/records/json_mapping.h"
#include "tests/play/offscreen_view.h"
#include "tests/room/room_fixture.h"

namespace {

namespace keys = foundation::keys;
using room::LoadingRoom;

class RoomLayoutLook : public roomtest::RoomTest {
 protected:
  // A ranked room of `seats` named players, the own seat 1, in the game.
  LoadingRoom& Seated(int seats) {
    Answer("/api/lobbies/join/0", R"({"status":true,"data":{}})");
    LoadingRoom& r = Enter();
    Settle();
    LoadingRoom::_maxCharacters = seats;
    r.AddCharacter(seats);
    std::string players;
    for (int i = 0; i < seats; ++i)
      players += (i ? "," : "") + roomtest::PlayerJson(std::to_string(40 + i), "بازیکن " + std::to_string(i + 1), "");
    store.SetString(keys::kConnection, "41");
    r.StartRoutine(r.UpdatePlayers(Models::Response::ParseGeneral(
        R"({"status":true,"data":{"channel":"room-a","current_state":"created","maximum_players":)" +
        std::to_string(seats) + R"(,"minimum_players":)" + std::to_string(seats) + R"(,"players":[)" + players +
        "]}}")));
    for (int f = 0; f < 25; ++f) engine.Tick();
    store.SetInt(keys::kCurrentPlayers, seats);
    store.SetString(keys::kStep, "GetRole");
    store.SetInt(keys::kAlive, 1);
    r.searching->SetActive(false);
    r.playing->SetActive(true);
    return r;
  }
  void Step(LoadingRoom& r, const std::string& data) {
    realtime::Message m;
    m.name = "states";
    m.data = data;
    m.sender = realtime::Sender::Server;
    r.OnStatesMessage(m);
  }
  void Shot(const std::string& name) {
    for (int f = 0; f < 30; ++f) engine.Tick();
    QImage image = view.Render();
    std::filesystem::create_directories(MAFIA_SHOTS_DIR);
    EXPECT_TRUE(image.save(QString::fromStdString(std::string(MAFIA_SHOTS_DIR) + "/" + name + ".png")));
  }
  // What a seat draws of itself: the highlight disc round the picture, the name plate, the badge.
  std::vector<QRect> SeatParts(LoadingRoom& r, int seat) {
    std::vector<QRect> parts;
    for (const char* part : {"Highlight", "Name Frame", "NoFrame"})
      parts.push_back(view.Box(r.playersObjects[static_cast<size_t>(seat)]->Find(part)));
    return parts;
  }
  // No seat of the table overlaps `box`; `what` names it in the failure.
  void ClearOfSeats(LoadingRoom& r, const QRect& box, const std::string& what) {
    ASSERT_FALSE(box.isEmpty()) << what << " is drawn";
    for (int s = 0; s < static_cast<int>(r.playersObjects.size()); ++s)
      for (const QRect& part : SeatParts(r, s)) EXPECT_FALSE(part.intersects(box)) << what << " over seat " << s;
  }
  // Each shown button of the panel: its label is drawn, off its icon, and no two buttons overlap.
  void LabelsBesideIcons(engine::Object* panel) {
    std::vector<QRect> taken;
    for (const auto& child : panel->children()) {
      engine::Object* button = child.get();
      if (!button->active_self() || !button->Get<engine::Button>()) continue;
      engine::Object* text = button->TryFind("Text");
      ASSERT_NE(text, nullptr) << button->name();
      QRect icon = view.Box(button), label = view.Box(text);
      ASSERT_FALSE(label.isEmpty()) << button->name();
      // A text button carries its label inside a plain pill; an icon must never cover its label.
      auto* image = button->Get<engine::Image>();
      bool pill = image && image->sprite && image->sprite->name.rfind("button-", 0) == 0;
      if (pill)
        EXPECT_TRUE(icon.contains(label.center())) << button->name() << ": label on its pill";
      else
        EXPECT_FALSE(label.intersects(icon)) << button->name() << ": label under its icon";
      QRect whole = icon | label;
      for (const QRect& other : taken) EXPECT_FALSE(whole.intersects(other)) << button->name() << " overlaps a neighbour";
      taken.push_back(whole);
    }
  }

  playtest::OffscreenView view{engine};
};

TEST_F(RoomLayoutLook, EveryTableSizeKeepsItsSeatsOnTheScreenAndClearOfTheBars) {
  for (int seats : {8, 12}) {
    SCOPED_TRACE(seats);
    LoadingRoom& r = Seated(seats);
    r.mainPanel->SetActive(true);
    r.CanLikeCheck(true);
    r.CanDisLikeCheck(true);
    r.CanChallengeCheck(true);
    r.CanVoteCheck(true);
    r.CanInquiryCheck(true);
    r.CanNextCheck(true);
    Shot("table-" + std::to_string(seats));
    QRect screen(0, 0, 1080, 1920);
    for (int s = 0; s < seats; ++s)
      for (const QRect& part : SeatParts(r, s)) EXPECT_TRUE(screen.contains(part)) << "seat " << s << " on the screen";
    ClearOfSeats(r, view.Box(r.dayTime->object()), "the sun/moon");
    r.notificationText->text = "بازیکن ۳ از بازی خارج شد";
    r.notification->SetActive(true);
    r.searching->SetActive(true);
    Shot("table-" + std::to_string(seats) + "-notified");
    ClearOfSeats(r, view.Box(r.notification), "the notification");
    ClearOfSeats(r, view.Box(r.searching), "the searching panel");
    EXPECT_FALSE(view.Box(r.notification).intersects(view.Box("Canvas/TopBar/UpTitle"))) << "the step's title shows";
    r.notification->SetActive(false);
    r.searching->SetActive(false);
    for (const char* button : {"Like", "Dislike", "Challenge", "Vote", "Inquiry", "Next"}) {
      engine::Object* b = r.mainPanel->Find(button);
      ClearOfSeats(r, view.Box(b) | view.Box(b->Find("Text")), button);
    }
    LabelsBesideIcons(r.mainPanel);
    EndScene();
  }
}

TEST_F(RoomLayoutLook, TheHostPanelsShowEachLabelBesideItsIconFromRightToLeft) {
  struct Case {
    const char* panel;
    std::vector<const char*> order;  // as read: the first on the right
  };
  const Case cases[] = {
      {"OwnerPanel", {"Start", "Ready", "Mic", "Hearts", "Close"}},
      {"WaiterPanel", {"Ready", "Mic", "Back"}},
      {"WatcherPanel", {"Mic", "Show", "Pause", "Continue", "Next"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.panel);
    LoadingRoom& r = Seated(8);
    r.mainPanel->SetActive(false);
    engine::Object* panel = engine.scenes().Find(std::string("Canvas/") + c.panel);
    panel->SetActive(true);
    for (const char* name : c.order) panel->Find(name)->SetActive(true);
    Shot(c.panel);
    LabelsBesideIcons(panel);
    for (size_t i = 1; i < c.order.size(); ++i)
      EXPECT_GT(view.Box(panel->Find(c.order[i - 1])).center().x(), view.Box(panel->Find(c.order[i])).center().x())
          << c.order[i - 1] << " reads before " << c.order[i];
    ClearOfSeats(r, view.Box(panel), c.panel);
    EndScene();
  }
}

TEST_F(RoomLayoutLook, AVoteAndTheWinStayOnTheTable) {
  LoadingRoom& r = Seated(8);
  r.mainPanel->SetActive(true);
  Step(r, R"({"status":true,"data":{"state":"primary_judgement","currentState":{"step":"رای گیری","time":"روز اول"},)"
          R"("current_round":"1","checksum":"v","onVoteID":3,"actionTime":10}})");
  r.CanVoteCheck(true);
  Shot("vote");
  ASSERT_TRUE(r.Vote->object()->active_in_hierarchy());
  ClearOfSeats(r, view.Box(r.Vote->object()) | view.Box(r.Vote->object()->Find("Text")), "Vote");
  LabelsBesideIcons(r.mainPanel);
  Step(r, R"({"status":true,"data":{"state":"whites_won","currentState":{"step":"پیروزی شهروندان","time":"روز دوم"},)"
          R"("current_round":"2","checksum":"w","actionTime":10}})");
  Shot("whites-won");
  // Every role is shown on its own seat, over the seat's picture.
  for (int s = 0; s < 8; ++s) {
    QRect role = view.Box(r.playersObjects[static_cast<size_t>(s)]->Find("Role Frame"));
    ASSERT_FALSE(role.isEmpty()) << s;
    EXPECT_TRUE(view.Box(r.playersObjects[static_cast<size_t>(s)]->Find("Highlight")).contains(role)) << s;
  }
  EndScene();
}

}  // namespace
