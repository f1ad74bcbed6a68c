// Persian labels: right-to-left alignment, glyphs from the Persian face (no boxes), shaping, colour.
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QTextLayout>

#include "app/persian_text.h"
#include "tests/app/view_fixture.h"

namespace {

using apptest::InkBox;

class TextTest : public apptest::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    Load("Texts");
    image_ = RenderReference();
  }
  QRect Band(const std::string& label) { return ScreenBox("Canvas/" + label).toAlignedRect(); }
  QImage image_;
};

struct AlignCase {
  const char* label;
  double ink_from, ink_to;  // the ink must lie within these fractions of the screen width
};

TEST_F(TextTest, AlignmentFollowsTheTextDirectionOrTheAbsoluteSide) {
  // Leading is the right side for Persian; "left" and "right" are absolute and never mirrored.
  for (AlignCase c :
       {AlignCase{"Leading", 0.5, 1.0}, AlignCase{"Trailing", 0.0, 0.5}, AlignCase{"Left", 0.0, 0.5},
        AlignCase{"Right", 0.5, 1.0}, AlignCase{"Center", 0.2, 0.8}}) {
    QRect ink = InkBox(image_, Band(c.label));
    ASSERT_FALSE(ink.isEmpty()) << c.label;
    EXPECT_GE(ink.left(), c.ink_from * 1080 - 2) << c.label;
    EXPECT_LE(ink.right(), c.ink_to * 1080 + 2) << c.label;
    if (c.ink_to == 1.0) {
      EXPECT_GT(ink.right(), 1080 - 40) << c.label << " should touch the right edge";
    }
    if (c.ink_from == 0.0) {
      EXPECT_LT(ink.left(), 40) << c.label << " should touch the left edge";
    }
  }
  QRect centred = InkBox(image_, Band("Center"));
  EXPECT_NEAR(centred.center().x(), 540, 30);
}

TEST_F(TextTest, PersianTextsHaveGlyphsInThePersianFace) {
  ASSERT_TRUE(app::PersianFontAvailable()) << "fonts-noto-ui-core is missing";
  for (const char* text :
       {"سلام به مافیا", "خطای سرور رخ داده است!", "در حال ارتباط با سرور ...", "۰۱۲۳۴۵۶۷۸۹", "شماره موبایل",
        "بازی تمام شد. شهروندان برنده شدند.", "گ چ پ ژ ک ی"}) {
    EXPECT_TRUE(app::FontCovers(app::Q(text))) << text;
  }
  // A character no face has must be reported, or the check above proves nothing.
  EXPECT_FALSE(app::FontCovers(QString(QChar(0x0378))));
}

TEST_F(TextTest, LettersAreShapedByPositionInTheRunningFont) {
  // One letter alone and at the start, middle and end of a word uses four different glyphs when shaping
  // works; a box-drawing fallback would repeat one glyph.
  QFont font = app::UiFont(40);
  auto glyphs = [&](const QString& text) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    layout.setTextOption(option);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    auto runs = layout.glyphRuns();
    EXPECT_EQ(runs.size(), 1);
    EXPECT_EQ(runs.value(0).rawFont().familyName(), "Noto Sans Arabic UI");
    return runs.value(0).glyphIndexes();
  };
  auto alone = glyphs(app::Q("س"));
  auto word = glyphs(app::Q("سسس"));
  ASSERT_EQ(alone.size(), 1);
  ASSERT_EQ(word.size(), 3);
  QSet<quint32> distinct{alone[0], word[0], word[1], word[2]};
  EXPECT_EQ(distinct.size(), 4);
}

TEST_F(TextTest, ALabelsColourShowsInItsPixels) {
  struct ColourCase {
    const char* label;
    bool red, green;
  };
  for (ColourCase c : {ColourCase{"Response", true, false}, ColourCase{"Digits", false, true}}) {
    QRect band = Band(c.label);
    int inked = 0, matching = 0;
    for (int y = band.top(); y <= band.bottom(); ++y)
      for (int x = band.left(); x <= band.right(); ++x) {
        QRgb p = image_.pixel(x, y);
        if (std::max({qRed(p), qGreen(p), qBlue(p)}) < 128) continue;
        ++inked;
        bool is_red = qRed(p) > 150 && qGreen(p) < 70 && qBlue(p) < 70;
        bool is_green = qGreen(p) > 150 && qRed(p) < 70 && qBlue(p) < 70;
        if ((c.red && is_red) || (c.green && is_green)) ++matching;
      }
    EXPECT_GT(inked, 500) << c.label;
    EXPECT_GT(matching, inked * 9 / 10) << c.label;
  }
}

TEST_F(TextTest, ALongTextWrapsAndShrinksInsideItsBox) {
  QRect box = Band("Long");
  QRect wide = box.adjusted(-200, -60, 200, 60);
  QRect ink = InkBox(image_, wide);
  ASSERT_FALSE(ink.isEmpty());
  EXPECT_TRUE(box.adjusted(-3, -3, 3, 3).contains(ink)) << "ink spills out of the label's box";
  EXPECT_GT(ink.height(), 60) << "expected more than one line";
}

}  // namespace
