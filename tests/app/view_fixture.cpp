/*
 * Runs an engine and a real widget together on a hand-driven clock, so tests decide when time
 * passes and can check layout and pixels. Setup wires engine, assets and view; each later frame
 * advances the clock, ticks the engine and hands its dirty state to the view. The free functions
 * build small object trees in code and measure drawn pixels.
 */
#include "tests/app/view_fixture.h"

#include "engine/components.h"

#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "tests/support/process.h"
#include "tests/support/qt/qt_app.h"

namespace apptest {

void EnsureQtApp() { testsupport::EnsureOffscreenQtApp(); }

std::string DataDir() { return testsupport::SourceDir() + "/tests/app/data"; }

void ViewTest::SetUp() {
  EnsureQtApp();
  engine_ = std::make_unique<engine::Engine>(clock_);
  engine_->scenes().SetSceneFolder(DataDir());
  assets_ = std::make_unique<app::AssetLibrary>();
  assets_->SetScene(&engine_->scenes());
  assets::InstallClipIndex(engine_->scenes(), std::make_shared<assets::ClipIndex>(assets_->clip_index()));
  view_ = std::make_unique<app::SceneView>(*engine_, *assets_);
  // Half the 1080x1920 reference screen on each side, so one widget pixel spans two reference
  // pixels.
  view_->resize(540, 960);
  view_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
}

void ViewTest::TearDown() {
  // The view was built on references to the engine and the assets, so it is destroyed before the
  // engine.
  view_.reset();
  engine_.reset();
}

void ViewTest::Load(const std::string& scene) {
  engine_->scenes().Load(scene);
  Frame();
  ASSERT_EQ(engine_->scenes().active_scene(), scene);
}

app::SceneView::FrameInfo ViewTest::Frame(double seconds) {
  // Time moves before the tick, so this frame's tick already sees the new time.
  clock_.advance(seconds);
  engine_->Tick();
  return view_->Refresh(engine_->TakeDirty());
}

engine::Object* ViewTest::Obj(const std::string& path) { return engine_->scenes().Find(path); }

QRectF ViewTest::ScreenBox(const std::string& path) {
  const app::DrawItem* item = app::ItemOf(view_->layout(), Obj(path));
  // An object without a draw item in the current layout gives a null rectangle.
  return item ? app::ScreenRect(*item) : QRectF();
}

QPoint ViewTest::WidgetCentre(const std::string& path) {
  return view_->ToWidget(ScreenBox(path).center()).toPoint();
}

QImage ViewTest::RenderReference() { return view_->Render(QSize(1080, 1920)); }

std::shared_ptr<engine::Sprite> NamedSprite(const std::string& name) {
  return std::make_shared<engine::Sprite>(engine::Sprite{name, nullptr, {}, 0.5f, 0.5f});
}

std::shared_ptr<engine::Object> WholeScreen(const std::string& name) {
  auto o = engine::Object::Create(name);
  o->rect.anchor_min_x = o->rect.anchor_min_y = 0;
  o->rect.anchor_max_x = o->rect.anchor_max_y = 1;
  o->rect.width = o->rect.height = 0;
  return o;
}

engine::Object* AddBox(engine::Object& parent, const std::string& name, float x, float y, float w, float h) {
  auto o = engine::Object::Create(name);
  o->rect.x = x, o->rect.y = y, o->rect.width = w, o->rect.height = h;
  // The parent takes the object; the returned pointer does not own it.
  return parent.AddChild(std::move(o));
}

engine::Object* AddPlayingVideo(engine::Object& parent, const std::string& clip) {
  auto sky = WholeScreen("Sky");
  auto& video = sky->Add<engine::Video>();
  video.clip = clip;
  video.Play();
  return parent.AddChild(std::move(sky));
}

QRect InkBox(const QImage& image, const QRect& area, int threshold) {
  QRect box;
  // Clipping keeps every pixel read inside the image; an empty overlap skips the loops.
  QRect a = area & image.rect();
  for (int y = a.top(); y <= a.bottom(); ++y)
    for (int x = a.left(); x <= a.right(); ++x) {
      QRgb p = image.pixel(x, y);
      // Uniting with a null box gives the pixel itself, so hits at (3,5) and (7,6) give a 5x2 box
      // at (3,5).
      if (qRed(p) > threshold || qGreen(p) > threshold || qBlue(p) > threshold) box |= QRect(x, y, 1, 1);
    }
  return box;
}

}  // namespace apptest
