// The playing sky with the cached overlay over it, written straight into the window's picture, gives
// the very pixels Qt's painter gives: row by row against Qt's own source-over, and through the view's
// real paint at an odd offset into a region of several rectangles against the painter's way.
#include <QPainter>

#include "app/sky_pixels.h"
#include "app/video_background.h"
#include "engine/components.h"
#include "tests/app/view_fixture.h"

namespace {

// A repeatable pseudo-random stream.
uint32_t Next(uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

// A premultiplied pixel of each kind in turn: clear, opaque, partly covering (runs of each, and
// single ones among the others).
uint32_t OverlayPixel(int x, uint32_t& s) {
  int kind = (x / 9) % 4 == 3 ? static_cast<int>(Next(s) % 3) : (x / 9) % 3;
  if (kind == 0) return 0;
  uint32_t alpha = kind == 1 ? 255 : 1 + Next(s) % 254;
  uint32_t pixel = alpha << 24;
  for (int k = 0; k < 24; k += 8) pixel |= (Next(s) % (alpha + 1)) << k;
  return pixel;
}

double Area(const QRegion& region) {
  double area = 0;
  for (const QRect& r : region) area += static_cast<double>(r.width()) * r.height();
  return area;
}

QImage Row(const std::vector<uint32_t>& pixels, QImage::Format format = QImage::Format_ARGB32_Premultiplied) {
  QImage image(static_cast<int>(pixels.size()), 1, format);
  std::memcpy(image.scanLine(0), pixels.data(), pixels.size() * 4);
  return image;
}

// One row of each kind of overlay pixel over a sky row of weight `weight`, against Qt's own drawing.
void CheckRow(int n, int weight, uint32_t& seed) {
  std::vector<uint32_t> a(n), b(n), over(n), sky(n);
  for (int i = 0; i < n; ++i) {
    a[i] = 0xff000000u | (Next(seed) & 0xffffff);
    b[i] = 0xff000000u | (Next(seed) & 0xffffff);
    over[i] = OverlayPixel(i, seed);
    for (int k = 0; k < 32; k += 8)
      sky[i] |= ((((a[i] >> k) & 0xff) * (256 - weight) + ((b[i] >> k) & 0xff) * weight) >> 8) << k;
  }
  // Qt's way: the sky's row, the overlay drawn over it.
  QImage expected = Row(sky);
  {
    QPainter p(&expected);
    p.drawImage(0, 0, Row(over));
  }
  std::vector<uint32_t> out(n, 0xdeadbeefu);
  app::SkyUnderOverlayRow(a.data(), b.data(), weight, over.data(), out.data(), n);
  EXPECT_EQ(Row(out), expected);
  // And the overlay alone over a row already in the window.
  std::vector<uint32_t> dst = a;
  app::SourceOverRow(over.data(), dst.data(), n);
  QImage window = Row(a);
  {
    QPainter p(&window);
    p.drawImage(0, 0, Row(over));
  }
  EXPECT_EQ(Row(dst), window);
}

TEST(SkyPixels, ARowOfSkyUnderTheOverlayIsWhatQtsSourceOverGives) {
  uint32_t seed = 12345;
  for (bool wide : {false, true}) {
    SCOPED_TRACE(app::UseWideVectors(wide) ? "eight pixels a step" : "four pixels a step");
    for (int n : {1, 3, 4, 9, 37, 203})
      for (int weight : {0, 1, 97, 255, 256}) {
        SCOPED_TRACE("n " + std::to_string(n) + " weight " + std::to_string(weight));
        CheckRow(n, weight, seed);
      }
  }
  app::UseWideVectors(true);
}

// The soft layer's enlargement, worked out pixel by pixel: rows first (two source pixels, weights in
// 256ths, taps at pixel centres, edges clamped), then two widened rows blended the same way.
QImage Enlarged(const QImage& source, QSize size) {
  auto tap = [](int from, int to, int x, int& k, int& w) {
    double s = std::clamp((x + 0.5) * from / to - 0.5, 0.0, from - 1.0);
    k = std::min(static_cast<int>(s), std::max(0, from - 2));
    w = from < 2 ? 0 : static_cast<int>(std::lround((s - k) * 256));
  };
  auto blend = [](uint32_t a, uint32_t b, int w) {
    uint32_t out = 0;
    for (int k = 0; k < 32; k += 8)
      out |= ((((a >> k) & 0xff) * (256 - w) + ((b >> k) & 0xff) * w) >> 8) << k;
    return out;
  };
  QImage low = source.convertToFormat(QImage::Format_RGB32);
  std::vector<std::vector<uint32_t>> wide(low.height(), std::vector<uint32_t>(size.width()));
  for (int y = 0; y < low.height(); ++y)
    for (int x = 0; x < size.width(); ++x) {
      int k, w;
      tap(low.width(), size.width(), x, k, w);
      auto* row = reinterpret_cast<const uint32_t*>(low.constScanLine(y));
      wide[y][x] = blend(row[k] | 0xff000000u, row[std::min(k + 1, low.width() - 1)] | 0xff000000u, w);
    }
  QImage out(size, QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y) {
    int k, w;
    tap(low.height(), size.height(), y, k, w);
    auto* row = reinterpret_cast<uint32_t*>(out.scanLine(y));
    for (int x = 0; x < size.width(); ++x)
      row[x] = blend(wide[k][x], wide[std::min(k + 1, low.height() - 1)][x], w);
  }
  return out;
}

TEST(SkyPixels, TheSoftLayerEnlargedIsItsBilinearEnlargement) {
  uint32_t seed = 777;
  struct Case {
    QSize from, to;
  };
  for (const Case& c : {Case{{135, 240}, {1080, 1920}}, Case{{17, 16}, {101, 37}}, Case{{2, 2}, {7, 5}},
                        Case{{1, 9}, {13, 30}}, Case{{16, 16}, {16, 16}}, Case{{40, 3}, {41, 3}}}) {
    SCOPED_TRACE(std::to_string(c.from.width()) + "x" + std::to_string(c.from.height()) + " to " +
                 std::to_string(c.to.width()) + "x" + std::to_string(c.to.height()));
    QImage source(c.from, QImage::Format_RGB32);
    for (int y = 0; y < source.height(); ++y)
      for (int x = 0; x < source.width(); ++x) source.setPixel(x, y, 0xff000000u | (Next(seed) & 0xffffff));
    QImage out;
    app::ScaleUp(source, c.to, out);
    EXPECT_EQ(out, Enlarged(source, c.to));
  }
}

// A room-like screen: a playing sky over the whole window, and over it a translucent panel, opaque
// pictures, a label and a spinner, settled into the cached overlay.
class SkyPictureTest : public apptest::ViewTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    auto canvas = apptest::WholeScreen("Canvas");
    canvas->Add<engine::Image>().sprite = Sprite("bg-room");
    apptest::AddPlayingVideo(*canvas, GetParam());
    auto add = [&](const std::string& name, float x, float y, float w, float h) {
      return apptest::AddBox(*canvas, name, x, y, w, h);
    };
    engine::Object* panel = add("Panel", 0, 200, 800, 400);
    panel->Add<engine::Image>().sprite = Sprite("panel");
    panel->Get<engine::Image>()->color.a = 0.7f;
    for (int i = 0; i < 4; ++i) add("Seat" + std::to_string(i), -400 + 260 * i, -500, 200, 240)
                                     ->Add<engine::Image>()
                                     .sprite = Sprite("seat-bg");
    add("Avatar", 300, 600, 170, 170)->Add<engine::Image>().sprite = Sprite("avatar-2");
    auto& text = add("Time", 0, 100, 220, 36)->Add<engine::Label>();
    text.text = "۰۰:۰۱";
    text.font_size = 30;
    spinner_ = add("Spinner", 0, 200, 90, 90);
    spinner_->Add<engine::Image>().sprite = Sprite("loader");
    spinner_->Add<engine::Animator>().current_state = "Spin";
    engine_->scenes().Add(std::move(canvas));
    Frame();
    Frame(1);  // what stands still settles into the cached overlay
    Frame(1 / app::kVideoFrameRate);
  }

  static std::shared_ptr<engine::Sprite> Sprite(const std::string& name) { return apptest::NamedSprite(name); }

  // The view's real paint of `region` (widget pixels) into a picture of `format`, the widget at `at`.
  QImage Paint(QImage::Format format, QPoint at, const QRegion& region, double ratio = 1) {
    QImage image(view_->size() + QSize(at.x() + 3, at.y() + 5), format);
    image.fill(QColor(0, 255, 0));
    image.setDevicePixelRatio(ratio);
    view_->render(&image, at, region);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }

  engine::Object* spinner_ = nullptr;
};

TEST_P(SkyPictureTest, TheViewsPaintWrittenIntoThePictureIsThePaintersPicture) {
  const QPoint at(37, 51);
  QRegion region = QRegion(10, 20, 501, 333) + QRegion(0, 400, 540, 97) + QRegion(123, 700, 77, 259) +
                   QRegion(300, 5, 240, 600);
  // The painter's way: a picture format the fast way leaves alone.
  uint64_t writes = app::SkyPictureWrites();
  QImage painted = Paint(QImage::Format_RGBA8888_Premultiplied, at, region);
  EXPECT_EQ(app::SkyPictureWrites(), writes) << "the painter's way was not taken";
  for (QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
    SCOPED_TRACE(format);
    QImage written = Paint(format, at, region);
    EXPECT_GT(app::SkyPictureWrites(), writes) << "the sky was not written into the picture";
    writes = app::SkyPictureWrites();
    EXPECT_EQ(written, painted);
  }
  // Only the region asked for is painted, at the widget's place (the region's corner goes to `at`).
  const QPoint origin = at - region.boundingRect().topLeft();
  const QRgb green = qRgb(0, 255, 0);
  int outside = 0, inside = 0;
  for (int y = 0; y < painted.height(); ++y)
    for (int x = 0; x < painted.width(); ++x) {
      bool asked = region.contains(QPoint(x, y) - origin);
      (asked ? inside : outside) += (painted.pixel(x, y) != green) == asked;
    }
  EXPECT_EQ(inside, static_cast<int>(Area(region)));
  EXPECT_EQ(outside, painted.width() * painted.height() - inside);
  // Two device pixels a pixel: the painter draws it.
  Paint(QImage::Format_ARGB32_Premultiplied, at, region, 2);
  EXPECT_EQ(app::SkyPictureWrites(), writes) << "a scaled picture was written pixel for pixel";
  // And a whole window painted so matches the picture drawn item by item (up to the rounding of a
  // cached layer).
  QImage whole = Paint(QImage::Format_RGB32, QPoint(0, 0), QRegion(view_->rect())).copy(view_->rect());
  QImage reference = view_->Render(view_->size());
  int differing = 0;
  for (int y = 0; y < whole.height(); ++y)
    for (int x = 0; x < whole.width(); ++x) {
      QRgb p = whole.pixel(x, y), q = reference.pixel(x, y);
      differing += std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2 ||
                   std::abs(qBlue(p) - qBlue(q)) > 2;
    }
  EXPECT_EQ(differing, 0);
}

INSTANTIATE_TEST_SUITE_P(DayAndNight, SkyPictureTest, ::testing::Values("bg-day", "bg-night"));

}  // namespace
