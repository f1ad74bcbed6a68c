// The room scene file against the controller's references.
#include <gtest/gtest.h>

#include "engine/binder.h"
#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/scene_file.h"
#include "engine/scene_manager.h"
#include "room/room_controller.h"
#include "room/seat_table.h"
#include "tests/room/scene_rects.h"
#include "tests/support/process.h"

namespace {

// Checks that the room's scene file holds what the code needs from it: the controller's
// references, hidden seat templates, usable clips, and rectangles that keep clear of one another.
// The fixture loads the scene into an engine on a virtual clock, and the tests look objects up by
// path. For the layout checks the room's own SeatTable places seats from the scene's templates,
// and boxes are compared after being brought into the coordinates of a shared ancestor. No server
// takes part, and the final test parses the file without an engine.
std::string SceneFile() { return testsupport::SourceDir() + "/scenes/LoadingRoom.json"; }

// The controller needs a context to be built. It is bound but not started in these tests, so the
// address only has to be present.
room::RoomContext Offline() {
  room::RoomContext c;
  c.base_address = "http://127.0.0.1:9/";
  return c;
}

struct LoadedScene : ::testing::Test {
  // The engine is built from the clock, and members are built in the order they are declared, so
  // the clock has to stay first.
  engine::VirtualClock clock;
  engine::Engine e{clock};
  void SetUp() override {
    // The folder must be known before the scene is loaded by name, and the load shows as the
    // active scene after a tick. If the assertion fails, the test body is not run.
    e.scenes().SetSceneFolder(testsupport::SourceDir() + "/scenes");
    e.scenes().Load("LoadingRoom");
    e.Tick();
    ASSERT_EQ(e.scenes().active_scene(), "LoadingRoom");
  }
};

TEST_F(LoadedScene, EveryReferenceOfTheRoomControllerIsInTheScene) {
  // The binder collects the references it could not find, so one run reports the whole list
  // instead of stopping at the first.
  engine::Binder binder(e.scenes());
  room::LoadingRoom controller(Offline());
  controller.Bind(binder);
  std::string missing;
  for (auto& m : binder.missing()) missing += "\n  " + m;
  EXPECT_TRUE(binder.complete()) << "missing:" << missing;

  // Each named reference is set.
#define ROOM_EXPECT_BOUND(name, ...) EXPECT_TRUE(controller.name) << #name;
// The sprite and clip lists hand over a name alone, while the other lists pass further arguments
// that the variadic form drops. Before C++20 a variadic macro needs at least one argument for its
// dots, hence a second macro.
#define ROOM_EXPECT_BOUND1(name) EXPECT_TRUE(controller.name) << #name;
  // The controller's own reference lists are expanded here, so a reference added to one of them is
  // checked without touching this test.
  ROOM_LABELS(ROOM_EXPECT_BOUND)
  ROOM_AUDIO_SOURCES(ROOM_EXPECT_BOUND)
  ROOM_OBJECTS(ROOM_EXPECT_BOUND)
  ROOM_TABLE_OBJECTS(ROOM_EXPECT_BOUND)
  ROOM_BUTTONS(ROOM_EXPECT_BOUND)
  ROOM_IMAGES(ROOM_EXPECT_BOUND)
  ROOM_SPRITES(ROOM_EXPECT_BOUND1)
  ROOM_CLIPS(ROOM_EXPECT_BOUND1)

  EXPECT_GE(controller.nextSound.size(), 2u);
  // The day and night clip lists may grow, so they have a lower bound; the counts of last cards
  // and god places below are exact.
  EXPECT_GE(controller.ItIsDay.size(), 3u);
  EXPECT_GE(controller.ItIsNight.size(), 1u);
  // The own-seat and connection highlights sit on the seats, made with the seats.
  EXPECT_TRUE(controller.players.empty());
  // Seats are copies of these four templates, so a template without a Highlight would give seats
  // without one.
  for (engine::Object* seat : {controller.leftSideTemplate, controller.rightSideTemplate, controller.topSideTemplate,
                               controller.bottomSideTemplate})
    EXPECT_NE(seat->Find<engine::Image>("Highlight"), nullptr) << seat->name();
  EXPECT_EQ(controller.lastCards.size(), 5u);
  EXPECT_EQ(controller.godsObjects.size(), 2u);
  EXPECT_EQ(controller.godsAvatar.size(), 2u);
  EXPECT_EQ(controller.godsName.size(), 2u);
  EXPECT_TRUE(controller._day && controller._night && controller.inquiryResult);
  EXPECT_EQ(controller.loop->parent(), controller.playing)
      << "the speaker marker rests under the in-game card";
}

TEST_F(LoadedScene, SceneContentIsUsable) {
  auto& scenes = e.scenes();
  // Templates stay hidden; copies are shown when placed.
  for (const char* t : {"Canvas/Table/Templates/LeftSeat", "Canvas/Table/Templates/RightSeat",
                        "Canvas/Table/Templates/TopSeat", "Canvas/Table/Templates/BottomSeat"})
    EXPECT_FALSE(scenes.Find(t)->active_self()) << t;
  // As many microphone buttons as ready buttons, none usable before the voice channel is joined.
  auto mics = scenes.FindAllWithTag("ChangeMicStateButton");
  auto readies = scenes.FindAllWithTag("ChangeReadyStateButton");
  EXPECT_EQ(mics.size(), readies.size());
  // Without this, two empty lists would satisfy the equality above.
  EXPECT_FALSE(mics.empty());
  for (auto* m : mics) EXPECT_FALSE(m->Get<engine::Button>()->interactable);
  // On entry the room destroys a Music object carried over from another scene and keeps its own,
  // so the scene has to bring exactly one.
  EXPECT_EQ(scenes.FindAllWithTag("Music").size(), 1u);
  // Exactly one background video shows.
  EXPECT_TRUE(scenes.Find("Canvas/Background/Day")->active_self());
  EXPECT_FALSE(scenes.Find("Canvas/Background/Night")->active_self());
  // Clips name an audio file and last a while.
  for (auto& [name, clip] : scenes.assets().clips) {
    // The clip's own name has to match the key it is stored under.
    EXPECT_EQ(clip->name, name);
    EXPECT_NE(clip->path.find("audio/"), std::string::npos) << name;
    EXPECT_NE(clip->path.find(".wav"), std::string::npos) << name;
    EXPECT_GT(clip->length, 0.0) << name;
  }
  // The canvas is the portrait reference size.
  EXPECT_FLOAT_EQ(scenes.Find("Canvas")->rect.width, 1080);
  EXPECT_FLOAT_EQ(scenes.Find("Canvas")->rect.height, 1920);
}

// The room's table bound to the scene's canvas, seat parent and seat templates.
void BindTable(engine::SceneManager& scenes, room::SeatTable& table) {
  table.canvas = scenes.Find("Canvas");
  // The rectangle is read through the canvas, so the canvas must be set first.
  table.canvasRect = table.canvas->rect;
  table.playersParent = scenes.Find("Canvas/Table/Players");
  table.leftSideTemplate = scenes.Find("Canvas/Table/Templates/LeftSeat");
  table.rightSideTemplate = scenes.Find("Canvas/Table/Templates/RightSeat");
  table.topSideTemplate = scenes.Find("Canvas/Table/Templates/TopSeat");
  table.bottomSideTemplate = scenes.Find("Canvas/Table/Templates/BottomSeat");
}

TEST_F(LoadedScene, EighteenSeatsFromTheSceneTemplatesFitTheCanvas) {
  room::SeatTable table;
  auto& scenes = e.scenes();
  BindTable(scenes, table);
  // An empty text means nothing is missing. It is checked before seats are placed because placing
  // copies the templates.
  ASSERT_EQ(table.MissingReferenceError(), "");
  table.AddCharacter(scenes, 18, 18);
  ASSERT_EQ(table.seat_count(), 18);
  // A seat's rectangle (its pivot sits on the edge) stays on the canvas.
  for (auto* seat : table.playersObjects) {
    // Positions count from the canvas centre, so a canvas of 1080 by 1920 runs from -540 to 540
    // and from -960 to 960. As an example, a seat 200 wide at x 540 with pivot 1 has its left edge
    // at 540 - 1 * 200 = 340 and its right edge at 540, just inside.
    const auto& r = seat->rect;
    float left = r.x - r.pivot_x * r.width, right = left + r.width;
    float bottom = r.y - r.pivot_y * r.height, top = bottom + r.height;
    EXPECT_GE(left, -540.0f) << seat->name();
    EXPECT_LE(right, 540.0f) << seat->name();
    EXPECT_GE(bottom, -960.0f) << seat->name();
    EXPECT_LE(top, 960.0f) << seat->name();
    EXPECT_NE(seat->Find<engine::Label>("NoFrame/Number"), nullptr);
  }
}

// Seats for n players placed by the room's table from the scene's templates.
std::vector<engine::Object*> PlacedSeats(engine::SceneManager& scenes, room::SeatTable& table, int n) {
  // The caller owns the table and has to remove the seats through it; the returned list holds
  // plain pointers to objects that live in the scene.
  BindTable(scenes, table);
  table.AddCharacter(scenes, n, n);
  return table.playersObjects;
}

TEST_F(LoadedScene, OnceTheRoleCardIsPutAwayTheInGameCardLeavesTheTableClear) {
  using testsupport::BoxIn;
  auto& scenes = e.scenes();
  engine::Object& canvas = *scenes.Find("Canvas");
  engine::Object* playing = scenes.Find("Canvas/Playing");
  ASSERT_NE(playing, nullptr);
  // What shows on the table panel once the card is away: the own role, small, and the roles button.
  std::vector<engine::Object*> shown;
  // The visible children are read from the scene, so a part added to the card later is measured
  // too.
  for (auto& child : playing->children())
    if (child->active_self()) shown.push_back(child.get());
  // With nothing shown, the loops below would compare nothing and still pass.
  ASSERT_FALSE(shown.empty());
  // The table's middle is where the boxes of the game open; the bars and the buttons keep their places.
  std::vector<std::string> kept = {"Canvas/TopBar", "Canvas/Notification", "Canvas/FinalLastCard",
                                   "Canvas/DayClickBox", "Canvas/InfoBox", "Canvas/HeartObject",
                                   "Canvas/InquiryResult", "Canvas/AbilityBox", "Canvas/AbilityCard",
                                   "Canvas/LastCardsBox", "Canvas/Searching", "Canvas/Table/Gods"};
  // Panel buttons are added one by one and not as whole panels, so the space between the buttons
  // counts as free.
  for (auto& button : scenes.Find("Canvas/MainPanel")->children()) kept.push_back("Canvas/MainPanel/" + button->name());
  for (const char* panel : {"Canvas/OwnerPanel", "Canvas/WaiterPanel", "Canvas/WatcherPanel"})
    for (auto& button : scenes.Find(panel)->children()) kept.push_back(std::string(panel) + "/" + button->name());
  for (engine::Object* o : shown) {
    SCOPED_TRACE(o->name());
    // The objects hang under different parents, so their boxes are comparable only once both are
    // expressed in canvas coordinates.
    const testsupport::Box b = BoxIn(*o, canvas);
    EXPECT_TRUE(BoxIn(canvas, canvas).Contains(b)) << b;
    for (const std::string& path : kept) {
      engine::Object* other = scenes.Find(path);
      ASSERT_NE(other, nullptr) << path;
      // The gods' container is judged by its children for the same reason: the gap between them
      // may be used.
      if (path == "Canvas/Table/Gods") {
        for (auto& god : other->children())
          EXPECT_FALSE(b.Overlaps(BoxIn(*god, canvas))) << b << " over " << god->name();
        continue;
      }
      EXPECT_FALSE(b.Overlaps(BoxIn(*other, canvas))) << b << " over " << path << " " << BoxIn(*other, canvas);
    }
  }
  // No seat of any table size is covered.
  for (int n = 3; n <= 18; ++n) {
    // A new table for each size, so its list holds just the seats placed in this pass.
    room::SeatTable table;
    for (engine::Object* seat : PlacedSeats(scenes, table, n))
      for (engine::Object* o : shown)
        EXPECT_FALSE(BoxIn(*o, canvas).Overlaps(BoxIn(*seat, canvas)))
            << o->name() << " covers " << seat->name() << " of " << n;
    // The seats live in the scene, not in the table, so they must be taken out before the next
    // size. Left in place, the 16 sizes from 3 to 18 would pile up 168 seats.
    table.RemoveCharacter(scenes, n);
  }
}

TEST_F(LoadedScene, TheTopBarsTextsSitOnTheirPlateClearOfTheSkyAndTheIcons) {
  using testsupport::BoxIn;
  auto& scenes = e.scenes();
  engine::Object& bar = *scenes.Find("Canvas/TopBar");
  engine::Object* plate = bar.TryFind("Plate");
  ASSERT_NE(plate, nullptr) << "the round label and the clock need a plate: the night sky's stars run behind them";
  auto* image = plate->Get<engine::Image>();
  ASSERT_NE(image, nullptr);
  EXPECT_GE(image->color.a, 0.9f) << "a star must not show through the label";
  // Gives a child's place among the bar's children, which is also the drawing order: a plate at 0
  // lies under a label at 3. An object that is not a direct child gets the child count, one past
  // the last index, so a plate nested elsewhere fails the comparison below.
  auto index_of = [&](const engine::Object* o) {
    for (size_t i = 0; i < bar.children().size(); ++i)
      if (bar.children()[i].get() == o) return i;
    return bar.children().size();
  };
  // Plate, labels and icons are all measured in the bar's coordinates.
  const testsupport::Box p = BoxIn(*plate, bar);
  for (const char* text : {"GameTime", "SpentTime", "UpTitle"}) {
    engine::Object* label = bar.Find(text);
    ASSERT_NE(label, nullptr) << text;
    // Containment is asked for, not mere overlap, so a label sticking out past the plate's edge
    // fails.
    EXPECT_TRUE(p.Contains(BoxIn(*label, bar))) << text << " " << BoxIn(*label, bar) << " plate " << p;
    EXPECT_LT(index_of(plate), index_of(label)) << "the plate is drawn under " << text;
  }
  for (const char* icon : {"DayTime", "Counter"})
    EXPECT_FALSE(p.Overlaps(BoxIn(*bar.Find(icon), bar))) << icon;
  // The three lines of text do not run into one another.
  EXPECT_FALSE(BoxIn(*bar.Find("UpTitle"), bar).Overlaps(BoxIn(*bar.Find("SpentTime"), bar)));
  EXPECT_FALSE(BoxIn(*bar.Find("SpentTime"), bar).Overlaps(BoxIn(*bar.Find("GameTime"), bar)));
}

// Calls the loader directly, so a file that cannot be parsed shows up here by itself and not just
// as a failed set-up of the tests above.
TEST(SceneFileText, ParsesOnItsOwn) { EXPECT_NO_THROW(engine::LoadSceneFile(SceneFile())); }

}  // namespace
