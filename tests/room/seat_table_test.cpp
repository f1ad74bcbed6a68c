/*
 * Runs the seat table and the PersonManager component on a small scene in a real engine, then
 * reads back seats, lists, positions and log lines. The fixture builds the canvas and templates,
 * and Wire hands them to a table. Seats are made, edge by edge, from the template of their edge
 * and then placed by the counts for the current number of seats. Later additions and removals
 * change the placement but not the template a seat came from. Manager tests wire the table before
 * the first tick, because that tick does the seating.
 */
#include "room/seat_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/scene_manager.h"
#include "platform/log/log.h"
#include "room/person_manager.h"

namespace {

using engine::Object;

// Builds one inactive template whose child names form the paths the tests look up: "Avatar",
// "Frame", "Name Frame/Name" and "NoFrame/Number". Renaming a child here breaks those lookups. The
// template starts inactive, while the first test expects a seat made from it to be active once
// arranged.
std::shared_ptr<Object> MakeTemplate(const std::string& name) {
  auto seat = Object::Create(name);
  seat->SetActive(false);
  seat->Add<engine::Button>();
  seat->AddChild(Object::Create("Avatar"))->Add<engine::Image>();
  seat->AddChild(Object::Create("Frame"))->Add<engine::Image>();
  seat->AddChild(Object::Create("Name Frame"))->AddChild(Object::Create("Name"))->Add<engine::Label>();
  auto* no_frame = seat->AddChild(Object::Create("NoFrame"));
  no_frame->Add<engine::Image>();
  no_frame->AddChild(Object::Create("Number"))->Add<engine::Label>();
  return seat;
}

// A canvas of 1000 x 2000 with a seat parent and the four templates, in a running engine.
struct Table : ::testing::Test {
  // Must stay above the engine: members are initialised in declaration order, and the engine is
  // constructed from this clock.
  engine::VirtualClock clock;
  engine::Engine e{clock};
  Object* canvas = nullptr;
  Object* parent = nullptr;
  Object* templates = nullptr;
  std::vector<std::pair<platform::log::Level, std::string>> lines;

  void SetUp() override {
    auto c = Object::Create("Canvas");
    c->rect.width = 1000;
    c->rect.height = 2000;
    canvas = e.scenes().Add(std::move(c));
    parent = e.scenes().Add(Object::Create("Players"), canvas);
    templates = e.scenes().Add(Object::Create("Templates"), canvas);
    for (const char* n : {"RightSeat", "BottomSeat", "LeftSeat", "TopSeat"})
      templates->AddChild(MakeTemplate(n));
    // The sink captures this fixture and the default logger outlives it, so TearDown has to take
    // the sink off again. Otherwise a later log call would write into a destroyed vector.
    platform::log::Default().SetSink(
        [this](platform::log::Level l, const std::string& s) { lines.emplace_back(l, s); });
  }
  void TearDown() override { platform::log::Default().SetSink(nullptr); }

  // Sets every reference the table needs. Since it overwrites them all, a test can also call it
  // again to restore one it has set to null.
  void Wire(room::SeatTable& t) {
    t.canvas = canvas;
    t.canvasRect = canvas->rect;
    t.playersParent = parent;
    t.rightSideTemplate = templates->Child("RightSeat");
    t.bottomSideTemplate = templates->Child("BottomSeat");
    t.leftSideTemplate = templates->Child("LeftSeat");
    t.topSideTemplate = templates->Child("TopSeat");
  }
  static std::vector<std::string> Names(const room::SeatTable& t) {
    std::vector<std::string> out;
    for (auto* s : t.playersObjects) out.push_back(s->name());
    return out;
  }
  // Matches part of a line at whatever level it was logged. Lines pile up over a test, so clear
  // them first when an earlier action could have logged the same text.
  bool Logged(const std::string& text) const {
    for (auto& [l, s] : lines)
      if (s.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(Table, AddCharacterFillsTheListsNumbersAndPlacesTheSeats) {
  room::SeatTable t;
  Wire(t);
  std::vector<int> created;
  // Set before AddCharacter, so that the callback sees the first seat too. The indices are
  // expected in creation order, 0 to 9.
  t.on_seat_created = [&](Object&, int i) { created.push_back(i); };
  t.AddCharacter(e.scenes(), 10, 10);
  ASSERT_EQ(t.seat_count(), 10);
  EXPECT_EQ(t.playersAvatar.size(), 10u);
  EXPECT_EQ(t.playersFrames.size(), 10u);
  EXPECT_EQ(t.playersName.size(), 10u);
  EXPECT_EQ(created, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // The four lists run in parallel: index i must mean the same seat in each of them. The number
  // shown to players is the index plus one.
  for (int i = 0; i < 10; ++i) {
    Object* seat = t.playersObjects[i];
    EXPECT_EQ(seat->parent(), parent);
    EXPECT_TRUE(seat->active_self()) << "arranged seats are shown";
    EXPECT_EQ(t.playersAvatar[i], seat->Find<engine::Image>("Avatar"));
    EXPECT_EQ(t.playersFrames[i], seat->Find<engine::Image>("Frame"));
    EXPECT_EQ(t.playersName[i], seat->Find<engine::Label>("Name Frame/Name"));
    EXPECT_EQ(seat->Find<engine::Label>("NoFrame/Number")->text, std::to_string(i + 1));
  }
  // Ten seats give 4 on each side and 1 each on bottom and top, so indices 0-3 are right, 4 is
  // bottom, 5-8 are left and 9 is top.
  EXPECT_EQ(Names(t),
            (std::vector<std::string>{"RightSeat", "RightSeat", "RightSeat", "RightSeat", "BottomSeat",
                                      "LeftSeat", "LeftSeat", "LeftSeat", "LeftSeat", "TopSeat"}));
  EXPECT_FLOAT_EQ(t.playersObjects[0]->rect.x, 500);
  EXPECT_FLOAT_EQ(t.playersObjects[0]->rect.y, 625);
  EXPECT_FLOAT_EQ(t.playersObjects[4]->rect.x, 50);
  EXPECT_FLOAT_EQ(t.playersObjects[9]->rect.x, -50);
  EXPECT_FLOAT_EQ(t.playersObjects[9]->rect.y, 1000);
  EXPECT_EQ(t.rightSideCharacters.size(), 4u);
  EXPECT_EQ(t.bottomSideCharacters.size(), 1u);
  EXPECT_EQ(t.leftSideCharacters.size(), 4u);
  EXPECT_EQ(t.topSideCharacters.size(), 1u);
  EXPECT_EQ(t.GetCharacterCounts(), (room::EdgeCounts{4, 1, 4, 1}));
  EXPECT_EQ(t.currentSideCount, 4);
  EXPECT_EQ(t.currentTopBottomCount, 1);
  EXPECT_TRUE(lines.empty()) << "the room's table keeps quiet";
}

// The last argument is a cap on the total, not a number to add. With three seats and a cap of 3,
// asking for two more adds none, and the moved seat stays at 12345 because no arrangement runs.
TEST_F(Table, AddingNothingOrPastTheCapChangesNothingAndDoesNotRearrange) {
  room::SeatTable t;
  Wire(t);
  t.AddCharacter(e.scenes(), 3, 3);
  t.playersObjects[0]->rect.x = 12345;  // an arrangement would move it back
  t.AddCharacter(e.scenes(), 0, 3);
  t.AddCharacter(e.scenes(), 2, 3);
  EXPECT_EQ(t.seat_count(), 3);
  EXPECT_FLOAT_EQ(t.playersObjects[0]->rect.x, 12345);
}

// The template depends on the total a call reaches, not on its cap. The first call reaches three
// seats (right, right, left). The second reaches six, where indices 3, 4 and 5 are left, left and
// top. The three older seats keep their templates.
TEST_F(Table, TemplatesChosenByTheTargetOfEachCallAndKeptWhenRearranged) {
  room::SeatTable t;
  Wire(t);
  t.AddCharacter(e.scenes(), 3, 6);
  EXPECT_EQ(Names(t), (std::vector<std::string>{"RightSeat", "RightSeat", "LeftSeat"}));
  t.AddCharacter(e.scenes(), 3, 6);
  EXPECT_EQ(Names(t), (std::vector<std::string>{"RightSeat", "RightSeat", "LeftSeat", "LeftSeat", "LeftSeat",
                                                "TopSeat"}));
  // Placed by the counts for six (2, 1, 2, 1) whatever template each seat was made from.
  auto expected = room::ArrangePositions(1000, 2000, 6, 0.4f, 0.1f);
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(t.playersObjects[i]->rect.x, expected[i].x) << i;
    EXPECT_FLOAT_EQ(t.playersObjects[i]->rect.y, expected[i].y) << i;
  }
  EXPECT_FLOAT_EQ(t.playersObjects[2]->rect.x, 50) << "the third seat, a left template, sits on the bottom";
}

TEST_F(Table, RemovingTakesSeatsFromTheEndAndDestroysThemAtTheEndOfTheFrame) {
  room::SeatTable t;
  Wire(t);
  t.AddCharacter(e.scenes(), 5, 18);
  Object* last = t.playersObjects.back();
  // Taken before the removal, since the raw pointer must not be used once the frame has ended. The
  // reference can still tell whether the object lives.
  auto last_ref = last->ref();
  t.RemoveCharacter(e.scenes(), 2);
  EXPECT_EQ(t.seat_count(), 3);
  EXPECT_EQ(t.playersName.size(), 3u);
  EXPECT_TRUE(t.leftSideCharacters.empty()) << "both left seats went, and left their edge list";
  // The edge lists follow the template a seat was made from, so three seats stay listed on the
  // right although the new arrangement puts only two there.
  EXPECT_EQ(t.rightSideCharacters.size(), 3u);
  EXPECT_FALSE(last_ref.expired()) << "still there until the frame ends";
  e.Tick();
  EXPECT_TRUE(last_ref.expired());
  // The rest is rearranged for three seats.
  EXPECT_EQ(t.GetCharacterCounts(), (room::EdgeCounts{2, 0, 1, 0}));
  EXPECT_FLOAT_EQ(t.playersObjects[2]->rect.x, -500);
  // Asking for more than the three seats left empties the table instead of failing.
  t.RemoveCharacter(e.scenes(), 10);
  EXPECT_EQ(t.seat_count(), 0);
}

TEST_F(Table, RemoveFromListsKeepsTheListsAlignedAndIgnoresStrangers) {
  room::SeatTable t;
  Wire(t);
  t.AddCharacter(e.scenes(), 4, 18);
  Object* second = t.playersObjects[1];
  engine::Label* third_name = t.playersName[2];
  // The canvas is no seat of this table, so nothing may change.
  t.RemoveFromLists(canvas);
  EXPECT_EQ(t.seat_count(), 4);
  t.RemoveFromLists(second);
  ASSERT_EQ(t.seat_count(), 3);
  // Removing index 1 moves the third seat down to index 1 in every list. A list left unshifted
  // would pair a seat with another player's name.
  EXPECT_EQ(t.playersName[1], third_name);
  EXPECT_EQ(t.playersAvatar.size(), 3u);
  EXPECT_EQ(t.playersFrames.size(), 3u);
}

TEST_F(Table, UpdateRatiosClampsStoresAndRearranges) {
  room::SeatTable t;
  Wire(t);
  t.AddCharacter(e.scenes(), 6, 18);
  // The ratios are stored as 0.5 and 0. Six seats then split into 3 right and 3 left, with none on
  // the bottom or top.
  t.UpdateRatios(0.7f, -1.0f);
  EXPECT_FLOAT_EQ(t.sideRatio, 0.5f);
  EXPECT_FLOAT_EQ(t.topBottomRatio, 0.0f);
  EXPECT_EQ(t.GetCharacterCounts(), (room::EdgeCounts{3, 0, 3, 0}));
  EXPECT_FLOAT_EQ(t.playersObjects[3]->rect.x, -500) << "the bottom seat moved to the left edge";
}

// References are checked in the order canvas, seat parent, templates, and the first one absent
// decides the message. One absent template of the four is enough for the template error, and an
// empty text means nothing is absent.
TEST_F(Table, MissingReferencesAreNamedInCheckOrder) {
  room::SeatTable t;
  EXPECT_EQ(t.MissingReferenceError(), room::SeatTable::kNoCanvas);
  t.canvas = canvas;
  EXPECT_EQ(t.MissingReferenceError(), room::SeatTable::kNoPlayersParent);
  t.playersParent = parent;
  EXPECT_EQ(t.MissingReferenceError(), room::SeatTable::kNoTemplate);
  Wire(t);
  t.topSideTemplate = nullptr;
  EXPECT_EQ(t.MissingReferenceError(), room::SeatTable::kNoTemplate);
  Wire(t);
  EXPECT_EQ(t.MissingReferenceError(), "");
}

TEST_F(Table, PersonManagerSeatsElevenAtStartAndLogsWhatItDoes) {
  auto& pm = canvas->Add<room::PersonManager>();
  Wire(pm.table());
  e.Tick();
  ASSERT_TRUE(pm.ready());
  EXPECT_EQ(pm.GetPlayersObjects().size(), 11u);
  EXPECT_EQ(pm.GetPlayersName().size(), 11u);
  // 4.4 rounds to 4 and 1.1 to 1, which seats ten. The eleventh raises the side size to 5, and
  // right, bottom and left then use up all eleven. The counts therefore show 0 on top, while the
  // logged sizes still show 1.
  EXPECT_EQ(pm.GetCharacterCounts(), (room::EdgeCounts{5, 1, 5, 0}));
  EXPECT_TRUE(Logged("Right: 5, Bottom: 1, Left: 5, Top: 1")) << "the sizes s, t, s, t for eleven";
  EXPECT_TRUE(Logged("On Right 0"));
  EXPECT_TRUE(Logged("On Bottom 5"));
  EXPECT_TRUE(Logged("On Left 10"));
  EXPECT_TRUE(Logged("تعداد کل آبجکتها: 11"));
  EXPECT_TRUE(Logged("ابعاد Canvas: عرض = 1000, ارتفاع = 2000"));
  EXPECT_TRUE(Logged("تعداد موقعیتهای تخصیصدادهشده: 11"));

  pm.AddCharacter(20);
  EXPECT_EQ(pm.GetPlayersObjects().size(), 18u) << "capped at eighteen";
  // Cleared so that the message looked for next can come only from the following call.
  lines.clear();
  pm.AddCharacter(1);
  EXPECT_TRUE(Logged("حداکثر تعداد کاراکترها (18) پر شده است."));
  EXPECT_EQ(pm.GetPlayersObjects().size(), 18u);

  pm.RemoveCharacter(18);
  lines.clear();
  pm.RemoveCharacter(1);
  EXPECT_TRUE(Logged("هیچ کاراکتری برای حذف وجود ندارد."));
}

TEST_F(Table, PersonManagerWithAMissingReferenceLogsAndSeatsNobody) {
  auto& pm = canvas->Add<room::PersonManager>();
  Wire(pm.table());
  pm.table().playersParent = nullptr;
  e.Tick();
  EXPECT_FALSE(pm.ready());
  EXPECT_TRUE(pm.GetPlayersObjects().empty());
  ASSERT_FALSE(lines.empty());
  // The error has to be the last line logged, so nothing may be logged after it in that tick.
  EXPECT_EQ(lines.back().first, platform::log::Level::Error);
  EXPECT_EQ(lines.back().second, "Players Parent رفرنس داده نشده است!");
}

TEST_F(Table, PersonManagerRearrangesWhenTheCanvasChangesSize) {
  auto& pm = canvas->Add<room::PersonManager>();
  Wire(pm.table());
  e.Tick();
  EXPECT_FLOAT_EQ(pm.GetPlayersObjects()[0]->rect.x, 500);
  // Nothing calls the table here: the next tick has to notice the new width by itself. The right
  // edge lies at half the width, so it moves from 500 to 600.
  canvas->rect.width = 1200;
  e.Tick();
  EXPECT_FLOAT_EQ(pm.GetPlayersObjects()[0]->rect.x, 600);
}

}  // namespace
