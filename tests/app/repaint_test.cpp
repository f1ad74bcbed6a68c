// Repainting only what changed: the boxes a new layout marks, painted over the last picture, give the
// same picture as painting everything again, and so does the view's picture made from its cached
// layers (a playing sky below, what stands still cached, what moves drawn over it); a still scene
// marks nothing; loops ask for fewer frames than tweens.
#include <QPainter>

#include "app/animation_look.h"
#include "app/layer_cache.h"
#include "app/paint_diff.h"
#include "app/scene_painter.h"
#include "app/video_background.h"
#include "engine/components.h"
#include "tests/app/view_fixture.h"

namespace {

class RepaintTest : public apptest::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    auto canvas = apptest::WholeScreen("Canvas");
    canvas->Add<engine::Image>().sprite = Sprite("bg-room");
    if (WithSky()) {
      apptest::AddPlayingVideo(*canvas, "bg-day");
    }
    auto add = [&](const std::string& name, float x, float y, float w, float h) {
      return apptest::AddBox(*canvas, name, x, y, w, h);
    };
    engine::Object* panel = add("Panel", 0, 200, 800, 400);
    panel->Add<engine::Image>().sprite = Sprite("panel");
    spinner_ = add("Spinner", 0, 200, 90, 90);
    spinner_->Add<engine::Image>().sprite = Sprite("loader");
    spinner_->Add<engine::Animator>().current_state = "Spin";
    // A container over the whole screen that draws nothing (the room's table), and a still picture
    // over a corner of the spinner: what moves must not drag either out of the cache, and the
    // picture must stay over the spinner.
    add("Table", 0, 0, 1080, 1920);
    engine::Object* badge = add("Badge", 40, 240, 50, 50);
    badge->Add<engine::Image>().sprite = Sprite("avatar-2");
    label_ = add("Time", 0, 100, 120, 36);
    auto& text = label_->Add<engine::Label>();
    text.text = "۰۰:۰۱";
    text.font_size = 30;
    mover_ = add("Seat", -300, -400, 200, 240);
    mover_->Add<engine::Image>().sprite = Sprite("seat-bg");
    engine::Object* avatar = add("Avatar", 300, -400, 170, 170);
    avatar->Add<engine::Image>().sprite = Sprite("avatar-2");
    gone_ = avatar;
    engine_->scenes().Add(std::move(canvas));
  }

  virtual bool WithSky() const { return false; }
  void CheckQuietScreen();

  static std::shared_ptr<engine::Sprite> Sprite(const std::string& name) { return apptest::NamedSprite(name); }

  QTransform Screen() const { return view_->ScreenTransform(QSizeF(kSize)); }

  // Everything, the way a first paint draws it.
  QImage Whole(const app::SceneLayout& layout) {
    QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter p(&image);
    app::PaintScene(p, layout, Screen(), *assets_, engine_->now());
    return image;
  }

  // Only the changed boxes, over `last`, the way the view's partial paint draws them.
  QRegion PaintChanges(QImage& last, const app::SceneLayout& layout, const app::PaintDiff::Changes& changes,
                       const app::PaintDiff& diff) {
    QRegion region;
    for (const QRectF& r : changes.rects) region += Screen().mapRect(r).toAlignedRect().adjusted(-1, -1, 1, 1);
    QPainter p(&last);
    p.setClipRegion(region);
    p.fillRect(last.rect(), Qt::black);
    p.setClipping(false);  // the painter must keep to the region by itself
    app::PaintState state;
    state.bounds = &diff.bounds();
    state.dirty = &region;
    app::PaintScene(p, layout, Screen(), *assets_, engine_->now(), state);
    return region;
  }

  static constexpr QSize kSize{540, 960};
  engine::Object* spinner_ = nullptr;
  engine::Object* label_ = nullptr;
  engine::Object* mover_ = nullptr;
  engine::Object* gone_ = nullptr;
};

// Pixels whose channels differ by more than `tolerance` (blending a cached layer rounds a level or so
// differently from drawing straight onto the picture).
int Differing(const QImage& a, const QImage& b, int tolerance) {
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      n += std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
           std::abs(qBlue(p) - qBlue(q)) > tolerance;
    }
  return n;
}

double Area(const QRegion& region) {
  double area = 0;
  for (const QRect& r : region) area += static_cast<double>(r.width()) * r.height();
  return area;
}

TEST_F(RepaintTest, ChangedBoxesPaintedOverTheLastPictureGiveTheWholePicture) {
  app::PaintDiff diff;
  app::SceneLayout layout = app::LayoutScene(engine_->scenes(), engine_->now());
  ASSERT_TRUE(diff.Update(layout).all);
  QImage picture = Whole(layout);

  struct Step {
    const char* what;
    std::function<void()> change;
    double max_share;  // of the screen the repaint may cover
  };
  std::vector<Step> steps = {
      {"the spinner turns", [] {}, 0.03},
      {"the timer counts", [&] { label_->Get<engine::Label>()->text = "۰۰:۰۲"; }, 0.04},
      // Wraps past its box once shrunk to half size: drawn clipped to the box.
      {"a long text wraps past its box",
       [&] { label_->Get<engine::Label>()->text = "در حال جستجوی بازیکنان برای اتاق رتبه‌ای ..."; }, 0.2},
      {"the long text goes", [&] { label_->Get<engine::Label>()->text = "۰۰:۰۳"; }, 0.2},
      {"a seat moves", [&] { mover_->rect.x += 60; }, 0.15},
      {"a picture goes", [&] { gone_->SetActive(false); }, 0.15},
      {"it comes back tinted",
       [&] {
         gone_->SetActive(true);
         gone_->Get<engine::Image>()->color = engine::Color::Red();
       },
       0.15},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    clock_.advance(0.1);
    step.change();
    layout = app::LayoutScene(engine_->scenes(), engine_->now());
    app::PaintDiff::Changes changes = diff.Update(layout);
    ASSERT_FALSE(changes.all);
    ASSERT_FALSE(changes.rects.empty());
    QRegion region = PaintChanges(picture, layout, changes, diff);
    EXPECT_LE(Area(region), step.max_share * kSize.width() * kSize.height());
    QImage whole = Whole(layout);
    int differing = 0;
    for (int y = 0; y < whole.height(); ++y)
      for (int x = 0; x < whole.width(); ++x) differing += picture.pixel(x, y) != whole.pixel(x, y);
    EXPECT_EQ(differing, 0);
  }
}

class SkyRepaintTest : public RepaintTest {
 protected:
  bool WithSky() const override { return true; }
};

// Each step: what changes, how long before it, and how much of the screen the layers may repaint.
struct LayerStep {
  const char* what;
  double after;
  std::function<void()> change;
  double max_share;
};

void CheckLayers(RepaintTest& t, QImage& picture, app::LayerCache& layers, const std::vector<LayerStep>& steps,
                 const std::function<app::SceneLayout()>& layout_now, const std::function<QImage(const app::SceneLayout&)>& whole,
                 const std::function<QRegion(app::SceneLayout&, app::LayerCache&, QImage&)>& paint) {
  for (const LayerStep& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    app::SceneLayout layout = layout_now();
    QRegion region = paint(layout, layers, picture);
    EXPECT_LE(Area(region), step.max_share * picture.width() * picture.height());
    EXPECT_EQ(Differing(picture, whole(layout), 2), 0);
  }
}

TEST_F(RepaintTest, TheCachedLayersGiveTheWholePictureAndRepaintOnlyWhatMoves) {
  app::LayerCache layers;
  QImage picture(kSize, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::red);  // nothing of it may show through
  auto layout_now = [&] { return app::LayoutScene(engine_->scenes(), engine_->now()); };
  auto paint = [&](app::SceneLayout& layout, app::LayerCache& cache, QImage& target) {
    QRegion region = cache.Update(layout, Screen(), kSize, *assets_, engine_->now(), {});
    QPainter p(&target);
    cache.Paint(p, region, layout, *assets_, engine_->now(), {});
    return region;
  };
  auto whole = [&](const app::SceneLayout& layout) { return Whole(layout); };
  std::vector<LayerStep> steps = {
      {"the first picture", 0, [] {}, 1.0},
      {"the spinner turns over the settled scene", 0.05, [&] { clock_.advance(0.05); }, 0.03},
      {"the timer counts",
       0.1,
       [&] {
         clock_.advance(0.1);
         label_->Get<engine::Label>()->text = "۰۰:۰۲";
       },
       0.04},
      {"a settled seat moves (it leaves the cache)",
       0.1,
       [&] {
         clock_.advance(0.1);
         mover_->rect.x += 60;
       },
       0.15},
      {"everything settles again", 1, [&] { clock_.advance(1); }, 0.03},
      {"a picture goes",
       0.1,
       [&] {
         clock_.advance(0.1);
         gone_->SetActive(false);
       },
       0.15},
      {"it comes back tinted after a while",
       1,
       [&] {
         clock_.advance(1);
         gone_->SetActive(true);
         gone_->Get<engine::Image>()->color = engine::Color::Red();
       },
       0.15},
      {"the long text wraps past its box",
       0.1,
       [&] {
         clock_.advance(0.1);
         label_->Get<engine::Label>()->text = "در حال جستجوی بازیکنان برای اتاق رتبه‌ای ...";
       },
       0.2},
  };
  CheckLayers(*this, picture, layers, steps, layout_now, whole, paint);
  // What stood still is in the cache; only the spinner and what changed last are drawn each frame.
  EXPECT_GT(layers.overlay_count(), 4);
  EXPECT_LE(layers.live_count(), 3);
  EXPECT_EQ(layers.below_count(), 0);
}

TEST_F(SkyRepaintTest, APlayingSkyIsDrawnBelowTheCachedLayersAndTheWholePictureStaysRight) {
  app::LayerCache layers;
  QImage picture(kSize, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::red);
  auto layout_now = [&] { return app::LayoutScene(engine_->scenes(), engine_->now()); };
  auto paint = [&](app::SceneLayout& layout, app::LayerCache& cache, QImage& target) {
    QRegion region = cache.Update(layout, Screen(), kSize, *assets_, engine_->now(), {});
    QPainter p(&target);
    cache.Paint(p, region, layout, *assets_, engine_->now(), {});
    return region;
  };
  auto whole = [&](const app::SceneLayout& layout) { return Whole(layout); };
  double frame = 1 / app::kVideoFrameRate;
  std::vector<LayerStep> steps = {
      {"the first picture", 0, [] {}, 1.0},
      {"a new frame of the sky", frame, [&] { clock_.advance(frame); }, 1.0},
      {"the settled scene over the next sky frame", 1, [&] { clock_.advance(1); }, 1.0},
      {"the spinner turns inside one sky frame", 0, [&] { clock_.advance(frame * 0.1); }, 0.03},
      {"a seat moves over the sky",
       frame,
       [&] {
         clock_.advance(frame);
         mover_->rect.x -= 80;
       },
       1.0},
  };
  CheckLayers(*this, picture, layers, steps, layout_now, whole, paint);
  EXPECT_EQ(layers.below_count(), 1);  // the sky alone: the canvas picture under it is hidden
  EXPECT_GT(layers.overlay_count(), 2);
}

// The layout a look frame brings up to the time, field by field against a fresh walk at that time.
void ExpectSameLayout(const app::SceneLayout& advanced, const app::SceneLayout& fresh) {
  ASSERT_EQ(advanced.items.size(), fresh.items.size());
  for (size_t i = 0; i < fresh.items.size(); ++i) {
    const app::DrawItem &a = advanced.items[i], &f = fresh.items[i];
    SCOPED_TRACE(f.object->name());
    EXPECT_EQ(a.object, f.object);
    EXPECT_EQ(a.world, f.world);
    EXPECT_FLOAT_EQ(a.opacity, f.opacity);
    EXPECT_EQ(a.still_look, f.still_look);
    EXPECT_EQ(a.look, f.look);
    EXPECT_EQ(a.video_time, f.video_time);
  }
  EXPECT_EQ(advanced.signature, fresh.signature);
  EXPECT_EQ(advanced.animating, fresh.animating);
  EXPECT_EQ(advanced.animation_interval, fresh.animation_interval);
}

TEST_F(SkyRepaintTest, ALookFrameBringsTheLastLayoutToWhatAFreshWalkGives) {
  // A dot that turns with the spinner, a blinking seat, a picture sliding in, and the sky's frames.
  auto dot = engine::Object::Create("Dot");
  dot->rect.x = 20, dot->rect.width = dot->rect.height = 12;
  dot->Add<engine::Image>().sprite = Sprite("avatar-2");
  spinner_->AddChild(std::move(dot));
  mover_->Add<engine::Animator>().current_state = "Blink";
  auto& slide = gone_->Add<engine::Animator>();
  slide.states = {"Idle", "Slide In"};
  slide.Play("Slide In");
  app::SceneLayout layout = app::LayoutScene(engine_->scenes(), engine_->now());
  for (double step : {0.05, 0.1, 0.05, 0.37, 1 / app::kVideoFrameRate, 2.0}) {
    SCOPED_TRACE(engine_->now() + step);
    clock_.advance(step);
    ASSERT_TRUE(app::AdvanceLooks(layout, engine_->now()));
    ExpectSameLayout(layout, app::LayoutScene(engine_->scenes(), engine_->now()));
  }
  // Still videos keep their first frame.
  app::SceneLayout still = app::LayoutScene(engine_->scenes(), engine_->now(), {app::kReferenceWidth, app::kReferenceHeight}, false);
  clock_.advance(1);
  ASSERT_TRUE(app::AdvanceLooks(still, engine_->now(), false));
  ExpectSameLayout(still, app::LayoutScene(engine_->scenes(), engine_->now(), {app::kReferenceWidth, app::kReferenceHeight}, false));
}

TEST_F(RepaintTest, ALookFrameDeclinesWhatOnlyAWalkCanSee) {
  struct Case {
    const char* what;
    std::function<void()> arrange;  // before the layout
    double then;                    // seconds on
  };
  clock_.advance(1);  // a state played at time 0 counts as long over
  std::vector<Case> cases = {
      {"a look that ends hidden", [&] { spinner_->Get<engine::Animator>()->Play("Fade Out"); }, 1.0},
      {"a trigger waiting", [&] { mover_->Add<engine::Animator>(); }, 0.05},
      {"a scroll list turning with the spinner",
       [&] {
         auto list = engine::Object::Create("List");
         list->rect.width = list->rect.height = 40;
         list->Add<engine::ScrollList>();
         spinner_->AddChild(std::move(list));
       },
       0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    spinner_->Get<engine::Animator>()->Play("Spin");
    c.arrange();
    app::SceneLayout layout = app::LayoutScene(engine_->scenes(), engine_->now());
    if (std::string(c.what) == "a trigger waiting") mover_->Get<engine::Animator>()->SetTrigger("Slide In");
    clock_.advance(c.then);
    EXPECT_FALSE(app::AdvanceLooks(layout, engine_->now()));
  }
}

// A screen where only a spinner moves goes quiet: no window-sized copy of itself, only a small patch
// under the spinner, and the picture stays right through look frames and changes. With a sky standing
// still (the room's video when videos do not move) the same, with no black ground drawn under it.
void RepaintTest::CheckQuietScreen() {
  app::PaintState state;
  state.videos_move = false;
  auto layout_now = [&] {
    return app::LayoutScene(engine_->scenes(), engine_->now(), {app::kReferenceWidth, app::kReferenceHeight}, false);
  };
  auto whole = [&](const app::SceneLayout& layout) {
    QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter p(&image);
    app::PaintScene(p, layout, Screen(), *assets_, engine_->now(), state);
    return image;
  };
  app::LayerCache layers;
  QImage picture(kSize, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::red);
  app::SceneLayout layout = layout_now();
  auto paint = [&] {
    QRegion region = layers.Update(layout, Screen(), kSize, *assets_, engine_->now(), state);
    QPainter p(&picture);
    layers.Paint(p, region, layout, *assets_, engine_->now(), state);
    return region;
  };
  paint();
  for (int i = 0; i < 20; ++i) {  // quiet for a few seconds, turning
    clock_.advance(0.2);
    ASSERT_TRUE(app::AdvanceLooks(layout, engine_->now(), false));
    paint();
  }
  ASSERT_FALSE(layers.cached());
  struct Step {
    const char* what;
    std::function<void()> change;  // null: only time moves on (a look frame)
    double max_share;
  };
  std::vector<Step> steps = {
      {"the spinner turns", nullptr, 0.03},
      {"the spinner turns on", nullptr, 0.03},
      {"the timer counts", [&] { label_->Get<engine::Label>()->text = "۰۰:۰۳"; }, 0.04},
      {"the spinner turns beside the new time", nullptr, 0.03},
      {"the picture over the spinner's corner changes",
       [&] { engine_->scenes().Find("Canvas/Badge")->Get<engine::Image>()->color = engine::Color::Red(); }, 0.15},
      {"the spinner turns after it", nullptr, 0.03},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    clock_.advance(0.05);
    if (step.change) {
      step.change();
      layout = layout_now();
    } else {
      ASSERT_TRUE(app::AdvanceLooks(layout, engine_->now(), false));
    }
    QRegion region = paint();
    EXPECT_LE(Area(region), step.max_share * kSize.width() * kSize.height());
    EXPECT_EQ(Differing(picture, whole(layout), 2), 0);
    EXPECT_FALSE(layers.cached());
    EXPECT_GT(layers.patch_bytes(), 0u);
  }
}

TEST_F(RepaintTest, AQuietScreenDrawsWhatMovesOverAPatchAndTheWholePictureStaysRight) { CheckQuietScreen(); }

TEST_F(SkyRepaintTest, AQuietScreenOverAStillSkyDrawsWhatMovesOverAPatch) { CheckQuietScreen(); }

TEST_F(RepaintTest, AStillSceneMarksNothingAndAResetMarksEverything) {
  spinner_->Get<engine::Animator>()->current_state = "Idle";
  app::PaintDiff diff;
  EXPECT_TRUE(diff.Update(app::LayoutScene(engine_->scenes(), engine_->now())).all);
  for (int i = 0; i < 3; ++i) {
    clock_.advance(0.5);
    app::PaintDiff::Changes changes = diff.Update(app::LayoutScene(engine_->scenes(), engine_->now()));
    EXPECT_FALSE(changes.all);
    EXPECT_TRUE(changes.rects.empty());
  }
  diff.Reset();
  EXPECT_TRUE(diff.Update(app::LayoutScene(engine_->scenes(), engine_->now())).all);
}

TEST_F(RepaintTest, LoopsAskForFewerFramesThanTweens) {
  app::SceneLayout layout = app::LayoutScene(engine_->scenes(), engine_->now());
  EXPECT_TRUE(layout.animating);
  EXPECT_DOUBLE_EQ(layout.animation_interval, app::kLoopFrameInterval);
  EXPECT_GT(app::kLoopFrameInterval, engine_->frame_interval());

  auto& slide = mover_->Add<engine::Animator>();
  slide.states = {"Idle", "Slide In"};
  clock_.advance(1);
  slide.Play("Slide In");
  layout = app::LayoutScene(engine_->scenes(), engine_->now());
  EXPECT_DOUBLE_EQ(layout.animation_interval, app::kTweenFrameInterval);

  clock_.advance(1);  // the slide has ended; the spinner stops
  spinner_->Get<engine::Animator>()->current_state = "Idle";
  layout = app::LayoutScene(engine_->scenes(), engine_->now());
  EXPECT_FALSE(layout.animating);
  EXPECT_EQ(layout.animation_interval, 0);
}

}  // namespace

namespace {

// A frame of a video drawn the way the view draws it: through PaintVideo at the window's scale.
QImage VideoFrame(const std::string& clip, double t, QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::red);
  QPainter p(&image);
  p.scale(size.width() / app::kReferenceWidth, size.height() / app::kReferenceHeight);
  app::PaintVideo(p, QRectF(0, 0, app::kReferenceWidth, app::kReferenceHeight), clip, t);
  return image;
}

TEST(SkyFrames, ANewFrameChangesOnlyInsideTheBoxItReportsAndItsRowsComeOutAsDrawn) {
  const QSize size(540, 960);
  const QRectF rect(0, 0, app::kReferenceWidth, app::kReferenceHeight);
  const QTransform device = QTransform::fromScale(size.width() / rect.width(), size.height() / rect.height());
  const double frame = 1 / app::kVideoFrameRate;
  struct Case {
    const char* clip;
    double from, to;
    double max_share;  // of the window the box may cover
  };
  for (const Case& c : {Case{"bg-day", 2, 2 + frame, 0.6}, Case{"bg-day", 30, 30 + 5 * frame, 0.7},
                        Case{"bg-dusk", 7, 7 + frame, 1.0}, Case{"bg-night", 7, 7 + frame, 1.0}}) {
    SCOPED_TRACE(std::string(c.clip) + " at " + std::to_string(c.from));
    QImage before = VideoFrame(c.clip, c.from, size), after = VideoFrame(c.clip, c.to, size);
    QRegion box = app::VideoChange(c.clip, c.from, c.to, rect, device);
    ASSERT_FALSE(box.isEmpty());
    EXPECT_LE(Area(box), c.max_share * size.width() * size.height());
    int outside = 0, inside = 0;
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x) {
        bool same = before.pixel(x, y) == after.pixel(x, y);
        if (box.contains(QPoint(x, y))) {
          inside += !same;
        } else {
          outside += !same;
        }
      }
    EXPECT_EQ(outside, 0) << "pixels changed outside the reported box";
    EXPECT_GT(inside, 0);
    EXPECT_TRUE(app::VideoChange(c.clip, c.to, c.to, rect, device).isEmpty()) << "the same frame changes nothing";
    // Any rows asked for come out as the whole frame draws them.
    QImage rows(size.width(), 40, QImage::Format_ARGB32_Premultiplied);
    ASSERT_TRUE(app::VideoPixels(c.clip, c.to, rect, device, QRect(0, 500, size.width(), 40), rows, QPoint(0, 0)));
    EXPECT_EQ(rows, after.copy(0, 500, size.width(), 40));
  }
  // A night frame is the same whether a night frame was drawn before it or not.
  VideoFrame("bg-day", 3, size);
  const QImage first_night = VideoFrame("bg-night", 9, size);
  VideoFrame("bg-night", 8, size);
  EXPECT_EQ(VideoFrame("bg-night", 9, size), first_night) << "a night frame made over the last one";
  EXPECT_EQ(app::VideoChange("bg-night", 1, 1 + frame, rect, device), QRegion(QRect(QPoint(0, 0), size)))
      << "twinkling stars change the whole night sky";
  EXPECT_FALSE(app::VideoPixels("bg-day", 1, rect, QTransform().rotate(10) * device, QRect(0, 0, 10, 10),
                                *std::make_unique<QImage>(10, 10, QImage::Format_ARGB32_Premultiplied), QPoint()))
      << "a turned video is drawn by the painter";
}

}  // namespace
