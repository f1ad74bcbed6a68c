// The three real screens drawn offscreen with their real controllers on the real local stack: Persian
// texts in the Persian face, right to left; the response line in the colour its state calls for; the
// room's ten seats where the table layout puts them; presses on drawn buttons reaching their handlers.
#include <gtest/gtest.h>

#include <QAction>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <QGlyphRun>
#include <QTextLayout>
#include <algorithm>
#include <cstdlib>

#include "app/persian_text.h"
#include "app/sound_notice.h"
#include "engine/components.h"
#include "engine/scene_manager.h"
#include "foundation/format/store_keys.h"
#include "foundation/records/json_mapping.h"
#include "room/table_layout.h"
#include "tests/account/screen_harness.h"
#include "tests/play/offscreen_view.h"
#include "tests/room/room_fixture.h"
#include "tests/support/mumble/mumble_server.h"
#include "tests/support/server/game_server.h"

namespace {

namespace keys = foundation::keys;
using playtest::Bright;
using playtest::CountInk;
using playtest::InkBox;
using playtest::Red;

// The text is laid out right to left (digits inside it run left to right, as they should), every
// glyph from the Persian face.
void ExpectPersianRightToLeft(const std::string& text) {
  ASSERT_TRUE(app::PersianFontAvailable()) << "fonts-noto-ui-core is missing";
  EXPECT_TRUE(app::FontCovers(app::Q(text))) << text;
  QTextLayout layout(app::Q(text), app::UiFont(30));
  QTextOption option;
  option.setTextDirection(Qt::RightToLeft);
  layout.setTextOption(option);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  int rtl = 0, ltr = 0;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    EXPECT_EQ(run.rawFont().familyName(), "Noto Sans Arabic UI") << text;
    (run.isRightToLeft() ? rtl : ltr) += static_cast<int>(run.glyphIndexes().size());
  }
  EXPECT_GT(rtl, ltr) << text;
}

// The label's own ink (what changes when its text is taken away) lies inside its box.
void ExpectDrawnInside(playtest::OffscreenView& view, engine::Object* object, const std::string& what) {
  ASSERT_NE(object, nullptr) << what;
  auto* label = object->Get<engine::Label>();
  ASSERT_NE(label, nullptr) << what;
  QRect box = view.Box(object);
  ASSERT_FALSE(box.isEmpty()) << what << " is not drawn";
  QImage with = view.Render();
  std::string text = label->text;
  label->text.clear();
  QImage without = view.Render();
  label->text = text;
  QRect ink;
  for (int y = 0; y < with.height(); ++y)
    for (int x = 0; x < with.width(); ++x)
      if (with.pixel(x, y) != without.pixel(x, y)) ink |= QRect(x, y, 1, 1);
  ASSERT_FALSE(ink.isEmpty()) << what << " shows no text";
  EXPECT_TRUE(box.adjusted(-3, -3, 3, 3).contains(ink)) << what << " spills out of its box";
}

void ExpectDrawnInside(playtest::OffscreenView& view, engine::SceneManager& scenes, const std::string& path) {
  ExpectDrawnInside(view, scenes.Find(path), path);
}

// Pictures to look at, when MAFIA_LOOK_DIR names a folder.
void Keep(const QImage& image, const std::string& name) {
  if (const char* dir = std::getenv("MAFIA_LOOK_DIR")) image.save(QString(dir) + "/" + app::Q(name) + ".png");
}

class SignInLook : public ::testing::Test {
 protected:
  void SetUp() override {
    h.RegisterScenes(/*with_home=*/false);
    h.Load("Authentication");
    h.engine.Tick();
  }
  engine::Label* Response() { return h.Find<engine::Label>("Canvas/response"); }
  // The response line's ink: how much of it there is and how much is red.
  std::pair<int, int> ResponseInk() {
    QImage image = view.Render();
    QRect band = view.Box("Canvas/response");
    return {CountInk(image, band,
                     [](QRgb p) {
                       return std::max({qRed(p), qGreen(p), qBlue(p)}) > 150;
                     }),
            CountInk(image, band, Red)};
  }

  testsupport::GameServer server;
  screens_test::Harness h{screens_test::ServerAt(server.base())};
  playtest::OffscreenView view{h.engine};
};

TEST_F(SignInLook, TermsThenNumberStageWithARefusedNumberInRed) {
  QImage terms = view.Render();
  ASSERT_TRUE(h.Shown("Canvas/privacy"));
  for (const char* label : {"Canvas/privacy/Title", "Canvas/privacy/accept/Text"}) {
    ExpectPersianRightToLeft(h.Find<engine::Label>(label)->text);
    ExpectDrawnInside(view, h.engine.scenes(), label);
  }
  // The terms read from the right: every line starts at the right edge of the paragraph's box.
  QRect paragraph = view.Box("Canvas/privacy/Text");
  QRect ink = InkBox(terms, paragraph, Bright);
  ASSERT_FALSE(ink.isEmpty());
  EXPECT_GT(ink.right(), paragraph.right() - 30) << "the paragraph is not aligned to the right";

  // Nothing of the form behind shows through the terms.
  auto* form = h.engine.scenes().Find("Canvas/step1");
  const bool form_shown = form->active_self();
  form->SetActive(true);
  QImage over_form = view.Render();
  form->SetActive(false);
  QImage over_nothing = view.Render();
  form->SetActive(form_shown);
  EXPECT_TRUE(over_form == over_nothing) << "the sign-in form shows through the terms";
  Keep(terms, "terms");

  // The drawn accept button takes the press.
  view.Press("Canvas/privacy/accept");
  EXPECT_FALSE(h.Shown("Canvas/privacy"));
  EXPECT_EQ(h.store.GetInt(keys::kPrivacyAccepted), 1);
  ExpectPersianRightToLeft(h.Find<engine::Label>("Canvas/step1/Title")->text);
  ExpectDrawnInside(view, h.engine.scenes(), "Canvas/step1/Title");
  ExpectDrawnInside(view, h.engine.scenes(), "Canvas/step1/submit/Text");

  struct Case {
    const char* phone;
    const char* response;  // what the line says, in red
    bool asks_server;
  };
  for (Case c : {Case{"0912345678", "شماره موبایل میبایست 11 رقم باشد.", false},
                 Case{"12345678901", "شماره موبایل نامعتبر است.", true}}) {
    SCOPED_TRACE(c.phone);
    h.Find<engine::InputField>("Canvas/step1/phone")->SetTextFromUser(c.phone);
    view.Press("Canvas/step1/submit");
    if (c.asks_server) {
      ASSERT_TRUE(h.RunUntil([&] { return h.http.in_flight() == 0 && h.Shown("Canvas/step1/submit"); }));
    }
    EXPECT_EQ(Response()->text, c.response);
    EXPECT_EQ(Response()->color, engine::Color::Red());
    ExpectPersianRightToLeft(Response()->text);
    auto [inked, red] = ResponseInk();
    EXPECT_GT(inked, 300) << "the response line is not drawn";
    EXPECT_GT(red, inked * 8 / 10) << "the response line is not red on screen";
    // Right under the field it is about, on a dark ground that lets the red read.
    QRect field = view.Box("Canvas/step1/phone");
    QRect band = view.Box("Canvas/response");
    EXPECT_GE(band.top(), field.bottom() - 2);
    EXPECT_LT(band.top() - field.bottom(), 40) << "the response line is far from its field";
    QImage look = view.Render();
    Keep(look, std::string("refused-") + c.phone);
    int ground = 0, dark = 0;
    for (int y = band.top(); y <= band.bottom(); ++y)
      for (int x = band.left(); x <= band.right(); x += 3) {
        QRgb p = look.pixel(x, y);
        if (Red(p) || std::max({qRed(p), qGreen(p), qBlue(p)}) > 150) continue;
        ++ground;
        dark += std::max({qRed(p), qGreen(p), qBlue(p)}) < 45;
      }
    EXPECT_GT(dark, ground * 9 / 10) << "the red line stands on a reddish ground";
    EXPECT_FALSE(h.store.HasKey(keys::kPhone)) << "a refused number is not kept";
  }
}

// What a player types into a numeric field shows in Persian digits, drawn and while typing; the field
// keeps the Latin digits it sends.
TEST_F(SignInLook, TypedDigitsShowInPersian) {
  view.Press("Canvas/privacy/accept");
  auto* phone = h.Find<engine::InputField>("Canvas/step1/phone");
  phone->text = "09121234567";
  QImage latin = view.Render();
  phone->text = "۰۹۱۲۱۲۳۴۵۶۷";
  QImage persian = view.Render();
  EXPECT_EQ(latin, persian) << "the typed number is drawn in Latin digits";
  Keep(latin, "typed-number");

  phone->text.clear();
  view.Press("Canvas/step1/phone");
  auto* editor = view.view().findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(editor->isVisible()) << "the press did not open the editor";
  EXPECT_EQ(editor->placeholderText().toStdString(), "شماره موبایل (مثلا ۰۹۱۲۱۲۳۴۵۶۷)");
  QTest::keyClicks(editor, "0912");
  EXPECT_EQ(editor->text().toStdString(), "۰۹۱۲");
  EXPECT_EQ(phone->text, "0912") << "the field must hold what it sends";
  // Persian digits typed (a Persian keyboard) are kept as Latin ones.
  for (const char* digit : {"۳", "۴"})
    QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QString::fromUtf8(digit), Qt::NoModifier);
  EXPECT_EQ(phone->text, "091234");
  EXPECT_EQ(editor->text().toStdString(), "۰۹۱۲۳۴");
}

// An emoji in a player's name draws from the colour emoji face, not as an empty box.
TEST(NameLook, AnEmojiInANameDrawsInColour) {
  playtest::EnsureQtApp();
  const QString name = QString::fromUtf8("سارا 😀");
  QTextLayout layout(name, app::UiFont(40));
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  QStringList faces;
  for (const QGlyphRun& run : layout.glyphRuns()) faces << run.rawFont().familyName();
  EXPECT_TRUE(faces.contains("Noto Color Emoji")) << faces.join(", ").toStdString()
                                                   << " (fonts-noto-color-emoji is missing?)";

  QImage image(400, 100, QImage::Format_ARGB32);
  image.fill(QColor(20, 20, 30));
  {
    QPainter painter(&image);
    app::TextStyle style;
    style.pixel_size = 48;
    style.color = Qt::white;
    app::DrawText(painter, QRectF(image.rect()), name, style);
  }
  Keep(image, "emoji-name");
  // The face's yellow, which a box drawn in the text's white never has.
  int yellow = CountInk(image, image.rect(), [](QRgb p) { return qRed(p) > 200 && qGreen(p) > 150 && qBlue(p) < 90; });
  EXPECT_GT(yellow, 200) << "the emoji is not drawn in colour";
}

// A machine without a sound device: a notice over the top of the window, in Persian, that music and
// the players' voices are off.
TEST(SoundNoticeLook, ANoticeAlongTheTop) {
  playtest::EnsureQtApp();
  QWidget window;
  window.resize(540, 960);
  window.setStyleSheet("background: #301018;");
  window.show();
  QImage before = window.grab().toImage();
  QLabel* notice = app::ShowSoundNotice(window, 1);
  ASSERT_NE(notice, nullptr);
  ExpectPersianRightToLeft(notice->text().toStdString());
  QImage with = window.grab().toImage();
  Keep(with, "sound-notice");
  int changed = 0;
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 540; ++x) changed += before.pixel(x, y) != with.pixel(x, y);
  EXPECT_GT(changed, 540 * 40) << "the notice is not drawn along the top";
  EXPECT_EQ(with.copy(0, 120, 540, 840), before.copy(0, 120, 540, 840)) << "the notice covers the table";
  // It goes by itself.
  QPointer<QLabel> watched(notice);
  EXPECT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }, 3000));
}

class HomeLook : public ::testing::Test {
 protected:
  void SetUp() override {
    h.RegisterScenes();
    h.store.SetInt(keys::kVerified, 1);
    h.store.SetInt(keys::kId, static_cast<int32_t>(me.id));
    h.store.SetString(keys::kToken, me.token);
    h.store.SetString(keys::kName, me.name);
    h.store.SetString(keys::kPhone, me.phone);
    h.store.SetInt(keys::kCoins, 1000);
    h.Load("Homepage");
    h.engine.Tick();
  }
  testsupport::GameServer server;
  testsupport::Account me = server.SignIn("سارا");
  testsupport::MumbleServer voice_server;
  screens_test::Harness h{screens_test::ServerAt(server.base(), voice_server.ClientSettings())};
  playtest::OffscreenView view{h.engine};
};

TEST_F(HomeLook, NameAndBalanceThenAPressOnTheRankedButtonOpensTheGames) {
  // The play buttons slide in once the check for an unfinished game has answered.
  ASSERT_TRUE(h.RunUntil([&] { return h.http.in_flight() == 0 && !h.Shown("Canvas/loader"); }));
  h.Advance(1.0);
  QImage home = view.Render();
  EXPECT_EQ(h.Find<engine::Label>("Canvas/TopBar/profileName")->text, "سارا");
  EXPECT_EQ(h.Find<engine::Label>("Canvas/TopBar/Coins/coins")->text, "۱۰۰۰");
  ExpectPersianRightToLeft("سارا");
  for (const char* label : {"Canvas/TopBar/profileName", "Canvas/TopBar/Coins/coins"})
    ExpectDrawnInside(view, h.engine.scenes(), label);
  // The balance stands beside its coin, not on it.
  EXPECT_FALSE(view.Box("Canvas/TopBar/Coins/coins")
                   .intersects(InkBox(home, view.Box("Canvas/TopBar/Coins"),
                                      [](QRgb p) { return qRed(p) > 200 && qBlue(p) < 90; })));

  ASSERT_FALSE(h.Shown("Canvas/gamesList"));
  view.Press("Canvas/bottomPanelObj/scoreGame");
  ASSERT_TRUE(h.Shown("Canvas/gamesList")) << "the press did not reach the ranked button";
  const std::string row = "Canvas/gamesList/Panel/List/Viewport/Content/1";
  ASSERT_TRUE(h.RunUntil([&] { return h.Obj(row + "/Name") != nullptr; }));
  h.engine.Tick();
  const std::string name = h.Find<engine::Label>(row + "/Name")->text;
  EXPECT_EQ(name, "بازی سریع سه نفره");
  ExpectPersianRightToLeft(name);
  ExpectDrawnInside(view, h.engine.scenes(), row + "/Name");
}

// What the player sees when pressing the menu button, not the animator's state: the side menu's panel
// and items on screen at the right edge, its labels drawn inside their items, and the items taking
// presses; pressing the button again puts the screen back as it was.
TEST_F(HomeLook, TheMenuButtonSlidesTheSideMenuOntoTheScreen) {
  ASSERT_TRUE(h.RunUntil([&] { return h.http.in_flight() == 0 && !h.Shown("Canvas/loader"); }));
  h.Advance(1.0);
  const QImage closed = view.Render();
  const QRect screen(0, 0, 1080, 1920);
  auto changed = [&](const QImage& a, const QImage& b, const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
      for (int x = area.left(); x <= area.right(); x += 2) n += a.pixel(x, y) != b.pixel(x, y);
    return n * 4;
  };

  view.Press("Canvas/TopBar/menuButton");
  h.Advance(1.0);
  const QImage open = view.Render();
  ASSERT_EQ(h.Find<engine::Animator>("Canvas/menuObj")->current_state, "Menu Show");
  // The panel covers the right edge (the leading side of a right-to-left screen), the left stays.
  const QRect right_strip(1080 - 400, 0, 400, 1920), left_strip(0, 0, 500, 1920);
  EXPECT_GT(changed(closed, open, right_strip), 400 * 1920 * 6 / 10) << "no menu appeared at the right edge";
  EXPECT_LT(changed(closed, open, left_strip), 500 * 1920 / 20) << "the menu is not at the right edge";
  for (const char* item : {"GoProfile", "GoRoles", "GoHistories", "GoScores", "GoLottery", "GoEducation",
                           "ChangeName", "GoPromotions", "GoAffiliation", "GoSupport", "CreateScenario",
                           "ShowLogout"}) {
    SCOPED_TRACE(item);
    std::string path = std::string("Canvas/menuObj/Items/") + item;
    QRect box = view.Box(path);
    ASSERT_FALSE(box.isEmpty());
    EXPECT_TRUE(screen.contains(box)) << "item off screen";
    ExpectPersianRightToLeft(h.Find<engine::Label>(path + "/Text")->text);
    ExpectDrawnInside(view, h.engine.scenes(), path + "/Text");
  }

  view.Press("Canvas/TopBar/menuButton");
  h.Advance(1.0);
  EXPECT_LT(changed(closed, view.Render(), screen), 1080 * 1920 / 100) << "the closed menu left a trace";

  view.Press("Canvas/TopBar/menuButton");
  h.Advance(1.0);
  view.Press("Canvas/menuObj/Items/GoRoles");
  h.engine.Tick();
  EXPECT_EQ(h.active_scene(), "Roles") << "the press did not reach the menu item";
}

// The scenario drop-down of the friendly-lobby creation box: each option's picture, on the leading side
// of the closed field and beside its name in the open list.
TEST_F(HomeLook, TheScenarioDropDownShowsEachScenariosPicture) {
  h.Load("Homepage");
  ASSERT_TRUE(h.RunUntil([&] { return h.Find<engine::Button>("Canvas/bottomPanelObj/friendlyGame")->interactable; }));
  view.Refresh();
  view.Press("Canvas/bottomPanelObj/friendlyGame");
  ASSERT_TRUE(h.RunUntil([&] { return h.http.in_flight() == 0; }));
  view.Press("Canvas/lobbyBox/Panel/CreateLobby");
  ASSERT_TRUE(h.Shown("Canvas/createLobbyBox"));
  const std::string path = "Canvas/createLobbyBox/Panel/Scenario";
  auto* scenarios = h.Find<engine::Dropdown>(path);
  ASSERT_TRUE(h.RunUntil([&] {
    return !scenarios->options.empty() && scenarios->images.size() == scenarios->options.size() &&
           std::all_of(scenarios->images.begin(), scenarios->images.end(), [](auto& i) { return i != nullptr; });
  })) << "not every scenario's picture arrived";
  view.Refresh();
  QImage with = view.Render();
  Keep(with, "scenario-dropdown");
  // The picture stands in the field's leading (right) end: taking it away changes those pixels.
  QRect field = view.Box(path);
  ASSERT_FALSE(field.isEmpty());
  QRect leading(field.right() - field.height(), field.top(), field.height(), field.height());
  auto images = scenarios->images;
  scenarios->images.clear();
  view.Refresh();
  QImage without = view.Render();
  scenarios->images = images;
  int changed = 0;
  for (int y = leading.top(); y <= leading.bottom(); ++y)
    for (int x = leading.left(); x <= leading.right(); ++x) changed += with.pixel(x, y) != without.pixel(x, y);
  EXPECT_GT(changed, leading.width() * leading.height() / 4) << "no picture at the field's leading end";

  // The open list: every option carries its picture.
  view.Refresh();
  view.Press(path);
  auto* menu = view.view().findChild<QMenu*>();
  ASSERT_NE(menu, nullptr) << "the press did not open the list";
  ASSERT_EQ(menu->actions().size(), static_cast<int>(scenarios->options.size()));
  for (QAction* action : menu->actions()) EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
  menu->close();
}

class RoomLook : public roomtest::RoomTest {
 protected:
  playtest::OffscreenView view{engine};
};

TEST_F(RoomLook, TenSeatsStandWhereTheTableLayoutPutsThem) {
  using room::LoadingRoom;
  LoadingRoom& r = Enter();
  Settle();
  LoadingRoom::_maxCharacters = 10;
  r.AddCharacter(10);
  const char* names[] = {"علی", "سارا", "نیما", "مریم", "کاوه", "لیلا", "بهار", "پویا", "رضا", "ژیلا"};
  std::string players;
  for (int i = 0; i < 10; ++i)
    players += (i ? "," : "") + roomtest::PlayerJson(std::to_string(40 + i), names[i]);
  store.SetString(keys::kConnection, "41");
  r.StartRoutine(r.UpdatePlayers(Models::Response::ParseGeneral(
      R"({"status":true,"data":{"channel":"room-a","current_state":"created","maximum_players":10,)"
      R"("minimum_players":10,"players":[)" +
      players + "]}}")));
  for (int f = 0; f < 25; ++f) engine.Tick();

  ASSERT_EQ(r.playersObjects.size(), 10u);
  auto positions =
      room::ArrangePositions(r.canvasRect.width, r.canvasRect.height, 10, r.sideRatio, r.topBottomRatio);
  ASSERT_EQ(positions.size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    engine::Object* seat = r.playersObjects[i];
    ASSERT_TRUE(seat->active_in_hierarchy());
    QRect box = view.Box(seat);
    ASSERT_FALSE(box.isEmpty());
    // The seat's pivot stands on its position: canvas coordinates (origin in the middle, y up) on the
    // reference screen (origin top left, y down).
    QPointF pivot(box.left() + seat->rect.pivot_x * box.width(),
                  box.top() + (1 - seat->rect.pivot_y) * box.height());
    EXPECT_NEAR(pivot.x(), 540 + positions[i].x, 1.5);
    EXPECT_NEAR(pivot.y(), 960 - positions[i].y, 1.5);
    EXPECT_TRUE(QRect(0, 0, 1080, 1920).contains(box)) << "seat off screen";
    EXPECT_EQ(r.playersName[i]->text, names[i]);
    ExpectPersianRightToLeft(names[i]);
    ExpectDrawnInside(view, seat->Find("Name Frame/Name"), "seat name");
  }
  EndScene();
}

}  // namespace
