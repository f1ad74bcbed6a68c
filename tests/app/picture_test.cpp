// Layout, tints, button colours, scroll list rows and animator looks, checked in rendered pixels.
#include <filesystem>

#include "app/scene_layout.h"
#include "engine/components.h"
#include "tests/app/view_fixture.h"

namespace {

struct RectCase {
  engine::RectTransform rect;
  QRectF expected;  // in a 1000 x 500 parent, y down
};

TEST(LocalRect, AnchorsPivotsAndPositionsYUp) {
  auto r = [](float ax0, float ay0, float ax1, float ay1, float x, float y, float w, float h, float px,
              float py) {
    engine::RectTransform t;
    // Anchors are fractions of the parent, and width and height are added to the span between
    // them: a full stretch with width -40 gives 1000 - 40 = 960, and a centred pivot splits the
    // margin into 20 on each side.
    t.anchor_min_x = ax0, t.anchor_min_y = ay0, t.anchor_max_x = ax1, t.anchor_max_y = ay1;
    t.x = x, t.y = y, t.width = w, t.height = h, t.pivot_x = px, t.pivot_y = py;
    return t;
  };
  // Traced for the second case: the anchor is the parent's centre (500, 250), and position (10,
  // 20) with y up moves the pivot to (510, 230). Half of 100 x 50 to the left and above gives a
  // corner at (460, 205).
  for (const RectCase& c : {
           RectCase{r(.5, .5, .5, .5, 0, 0, 100, 50, .5, .5), QRectF(450, 225, 100, 50)},    // centred
           RectCase{r(.5, .5, .5, .5, 10, 20, 100, 50, .5, .5), QRectF(460, 205, 100, 50)},  // y goes up
           RectCase{r(0, 1, 0, 1, 0, 0, 100, 50, 0, 1), QRectF(0, 0, 100, 50)},              // top left
           RectCase{r(1, 0, 1, 0, 0, 0, 100, 50, 1, 0), QRectF(900, 450, 100, 50)},          // bottom right
           RectCase{r(0, 0, 1, 1, 0, 0, 0, 0, .5, .5), QRectF(0, 0, 1000, 500)},             // stretched
           RectCase{r(0, 0, 1, 1, 0, 0, -40, -20, .5, .5), QRectF(20, 10, 960, 480)},        // with margins
           RectCase{r(0, 1, 1, 1, 0, -10, 0, 100, .5, 1), QRectF(0, 10, 1000, 100)},         // top band
       }) {
    EXPECT_EQ(app::LocalRect(c.rect, QSizeF(1000, 500)), c.expected)
        << c.expected.x() << "," << c.expected.y() << " " << c.expected.width() << "x" << c.expected.height();
  }
}

class PictureTest : public apptest::ViewTest {
 protected:
  // The box comes from ScreenBox at the time of the call, so the image passed in must have been
  // rendered from the same layout.
  QRgb Centre(const QImage& image, const std::string& path) {
    return image.pixel(ScreenBox(path).center().toPoint());
  }
};

TEST_F(PictureTest, AnImagesTintColoursItsSprite) {
  Load("Widgets");
  QImage image = RenderReference();
  QRgb red = Centre(image, "Canvas/Tinted");
  // The bounds leave a little room for scaling and blending instead of asking for exactly 255 and
  // 0.
  EXPECT_GT(qRed(red), 240);
  EXPECT_LT(qGreen(red), 16);
  EXPECT_LT(qBlue(red), 16);
  QRgb heart = Centre(image, "Canvas/Heart");  // a white heart from the scene's sprite table, tinted green
  EXPECT_GT(qGreen(heart), 240);
  EXPECT_LT(qRed(heart), 16);
  // Retint at run time: the picture follows.
  Obj("Canvas/Tinted")->Get<engine::Image>()->color = engine::Color{0, 0, 1, 1};
  Frame();
  QRgb blue = Centre(RenderReference(), "Canvas/Tinted");
  EXPECT_GT(qBlue(blue), 240);
  EXPECT_LT(qRed(blue), 16);
}

TEST_F(PictureTest, ADecodedTextureIsDrawnAndTinted) {
  Load("Widgets");
  // A downloaded picture: left half blue, right half yellow, tinted by half its green.
  auto texture = std::make_shared<engine::Texture>();
  texture->width = 4;
  texture->height = 2;
  // Pixels go in row by row, four bytes each in the order red, green, blue, alpha. Columns 0 and 1
  // are opaque blue, 2 and 3 opaque yellow, 32 bytes in all for 4 x 2.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      bool left = x < 2;
      texture->rgba.insert(texture->rgba.end(),
                           {static_cast<uint8_t>(left ? 0 : 255), static_cast<uint8_t>(left ? 0 : 255),
                            static_cast<uint8_t>(left ? 255 : 0), 255});
    }
  auto picture = engine::Object::Create("Downloaded");
  picture->rect.width = 400;
  picture->rect.height = 200;
  // Positions run y up, so a negative y places the picture below its anchor.
  picture->rect.y = -600;
  auto& image = picture->Add<engine::Image>();
  image.sprite = engine::MakeSprite(texture, "https://example.invalid/a.png");
  // The tint multiplies each channel: yellow's green falls from 255 to about 128, while blue has
  // no green to lose and stays as it was.
  image.color = engine::Color{1, 0.5f, 1, 1};
  // The canvas takes ownership here, so from now on the object is reached by its path.
  Obj("Canvas")->AddChild(std::move(picture));
  Frame();
  QImage shot = RenderReference();
  QRectF box = ScreenBox("Canvas/Downloaded");
  // Sampling at 20% and 80% of the width keeps clear of the seam in the middle, where enlarging
  // four columns can mix the two colours.
  QRgb left = shot.pixel(QPointF(box.left() + box.width() * 0.2, box.center().y()).toPoint());
  QRgb right = shot.pixel(QPointF(box.left() + box.width() * 0.8, box.center().y()).toPoint());
  EXPECT_GT(qBlue(left), 240);
  EXPECT_LT(qRed(left), 16);
  EXPECT_GT(qRed(right), 240);
  EXPECT_NEAR(qGreen(right), 128, 6);
  EXPECT_LT(qBlue(right), 16);
}

TEST_F(PictureTest, APictureFileIsDecodedAtEachDrawnSize) {
  // A 64 x 32 file, left half blue, right half yellow: its proportions come from its header, and each
  // size asked for is decoded at that size.
  std::string folder = ::testing::TempDir() + "/mafia-picture-file";
  std::filesystem::create_directories(folder);
  QImage file(64, 32, QImage::Format_RGB32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) file.setPixel(x, y, x < 32 ? qRgb(0, 0, 255) : qRgb(255, 255, 0));
  ASSERT_TRUE(file.save(QString::fromStdString(folder + "/split-test.png")));
  assets_->AddFolder(folder);
  // The sprite carries the file's name without its extension and no texture, so both its size and
  // its pixels have to come from the file in the added folder.
  engine::Sprite sprite{"split-test", nullptr, {}, 0.5f, 0.5f};
  EXPECT_EQ(assets_->NaturalSize(sprite), QSizeF(64, 32));
  // One size is an eighth of the file and the other four times as large. Both keep its 2:1 shape,
  // so the halves stay where they are.
  for (QSize size : {QSize(8, 4), QSize(256, 128)}) {
    SCOPED_TRACE(size.width());
    QImage picture = assets_->Picture(sprite, size, engine::Color{1, 0.5f, 1, 1});
    // Stops the test on a wrong size, because the pixel reads below rely on it.
    ASSERT_EQ(picture.size(), size);
    // For the 8 x 4 picture, integer division gives columns 1 and 6, on either side of the seam at
    // 4. For 256 x 128 they are 51 and 204.
    QRgb left = picture.pixel(size.width() / 5, size.height() / 2);
    QRgb right = picture.pixel(size.width() * 4 / 5, size.height() / 2);
    EXPECT_GT(qBlue(left), 240);
    EXPECT_GT(qRed(right), 240);
    EXPECT_NEAR(qGreen(right), 128, 6);
  }
  std::filesystem::remove_all(folder);
}

TEST_F(PictureTest, ButtonsShowTheirNormalAndDisabledColours) {
  Load("Widgets");
  // Sampled off the caption, in the button's lower right part.
  auto sample = [&](const QImage& image, const std::string& path) {
    QRectF box = ScreenBox(path);
    return image.pixel(QPointF(box.left() + box.width() * 0.8, box.top() + box.height() * 0.7).toPoint());
  };
  QImage image = RenderReference();
  // Red 0.2 is about 51 of 255 and blue is full, so the bounds of 80 and 180 leave room for
  // rounding.
  QRgb normal = sample(image, "Canvas/Play");  // colour (0.2, 0.4, 1)
  EXPECT_GT(qBlue(normal), 180);
  EXPECT_LT(qRed(normal), 80);
  QRgb disabled = sample(image, "Canvas/Locked");  // a white picture at its disabled grey (0.5)
  // Nearly equal red and blue mean grey, and half of white is about 128, inside the 90 to 140
  // checked below.
  EXPECT_NEAR(qRed(disabled), qBlue(disabled), 4);
  EXPECT_LT(qRed(disabled), 140);
  EXPECT_GT(qRed(disabled), 90);
  // The field is written directly, with no call to tell the view, so Frame has to find the
  // difference by itself. The white picture then loses its grey.
  Obj("Canvas/Locked")->Get<engine::Button>()->interactable = true;
  EXPECT_TRUE(Frame().changed);
  EXPECT_GT(qRed(sample(RenderReference(), "Canvas/Locked")), 200);
}

TEST_F(PictureTest, ScrollListRowsStackAndScrollInsideTheList) {
  Load("Lists");
  QRectF list = ScreenBox("Canvas/List");
  QRectF r0 = ScreenBox("Canvas/List/Viewport/Content/Row0");
  QRectF r1 = ScreenBox("Canvas/List/Viewport/Content/Row1");
  QRectF r2 = ScreenBox("Canvas/List/Viewport/Content/Row2");
  EXPECT_DOUBLE_EQ(r0.top(), list.top());
  // Each row begins 20 below the bottom of the one before, and the first begins at the list's top
  // because nothing is scrolled yet.
  EXPECT_DOUBLE_EQ(r1.top(), r0.bottom() + 20);
  EXPECT_DOUBLE_EQ(r2.top(), r1.bottom() + 20);
  EXPECT_EQ(r0.width(), list.width());
  // The third row starts inside the list and runs past its bottom: the part outside is neither drawn
  // nor pressable.
  QImage image = RenderReference();
  // The first sample is 10 below the row's top, still inside the list. The second is 20 below the
  // list's bottom, where the row must be cut off.
  EXPECT_GT(qBlue(image.pixel(QPointF(list.center().x(), r2.top() + 10).toPoint())), 200);
  EXPECT_LT(qBlue(image.pixel(QPointF(list.center().x(), list.bottom() + 20).toPoint())), 40);
  EXPECT_EQ(app::HitTest(view_->layout(), QPointF(list.center().x(), list.bottom() + 20)).handler, nullptr);
  // Scrolled to the end, the last row ends at the list's bottom.
  Obj("Canvas/List")->Get<engine::ScrollList>()->scroll = 1;
  // The new scroll value counts as a change, and the rows' boxes are read again only after this
  // frame has laid them out.
  EXPECT_TRUE(Frame().changed);
  EXPECT_DOUBLE_EQ(ScreenBox("Canvas/List/Viewport/Content/Row2").bottom(), list.bottom());
}

TEST_F(PictureTest, AnimatorStatesHideBlinkAndSlide) {
  Load("Lists");
  auto* anim = Obj("Canvas/Blinker")->Get<engine::Animator>();
  EXPECT_FALSE(Frame().animating);
  anim->Play("Blink");
  EXPECT_TRUE(Frame().animating);
  // Opacity is read from the layout item, so each reading belongs to the latest frame. The two are
  // 0.2 seconds apart in the blink.
  float a = app::ItemOf(view_->layout(), Obj("Canvas/Blinker"))->opacity;
  Frame(0.2);
  float b = app::ItemOf(view_->layout(), Obj("Canvas/Blinker"))->opacity;
  EXPECT_NE(a, b);
  // A state that hides fades first: at 0.05 seconds the object still has an item in the layout,
  // and after 0.5 more it has none, which is how hidden objects show up here. The finished fade no
  // longer asks for frames.
  anim->Play("Hidden");
  Frame(0.05);
  EXPECT_NE(app::ItemOf(view_->layout(), Obj("Canvas/Blinker")), nullptr) << "fades out first";
  Frame(0.5);
  EXPECT_EQ(app::ItemOf(view_->layout(), Obj("Canvas/Blinker")), nullptr);
  EXPECT_FALSE(Frame().animating);

  Load("Widgets");
  EXPECT_EQ(app::ItemOf(view_->layout(), Obj("Canvas/Menu")), nullptr) << "the menu starts hidden";
  // In picture coordinates y runs down: 1920 high, less a 40 margin and the menu's 500, puts its
  // top at 1380.
  QRectF settled = QRectF(40, 1920 - 40 - 500, 1000, 500);
  Obj("Canvas/Menu")->Get<engine::Animator>()->Play("Menu Show");
  Frame(0.05);
  // Only 0.05 seconds into the slide the menu is still well to the right. After 0.5 more it must
  // sit exactly on its settled box, with no remainder of the tween.
  EXPECT_GT(ScreenBox("Canvas/Menu").left(), settled.left() + 100) << "slides in from the right";
  Frame(0.5);
  EXPECT_EQ(ScreenBox("Canvas/Menu"), settled);
}

TEST_F(PictureTest, AStoppedVideoIsStillAndAPlayingOneAsksForFrames) {
  Load("Lists");
  EXPECT_FALSE(Frame().video);
  QImage before = RenderReference();
  Frame(1.0);
  // Whole pictures are compared, which works because nothing else in this scene moves by itself
  // while a second passes.
  EXPECT_EQ(before, RenderReference());
  Obj("Canvas/Day")->Get<engine::Video>()->Play();
  // Playing sets the frame's video flag, and a second later the picture must differ.
  EXPECT_TRUE(Frame().video);
  QImage one = RenderReference();
  Frame(1.0);
  EXPECT_NE(one, RenderReference());
}

}  // namespace
