/*
 * Draws the current scene of a test's engine through an offscreen SceneView and lets the test
 * measure or press what was drawn. Reading a box, rendering and pressing all refresh the view
 * first, so they work on the scene as it stands at the call. The pixel helpers at the end keep no
 * state and work on any QImage.
 */
#include "tests/play/offscreen_view.h"

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/scene_layout.h"
#include "engine/engine.h"
#include "engine/scene_manager.h"
#include "tests/support/process.h"
#include "tests/support/qt/qt_app.h"

namespace playtest {

void EnsureQtApp() { testsupport::EnsureOffscreenQtApp(); }

OffscreenView::OffscreenView(engine::Engine& engine) : engine_(engine) {
  // The application has to exist before the first widget, and the library before the view that is
  // built on it.
  EnsureQtApp();
  assets_ = std::make_unique<app::AssetLibrary>();
  assets_->SetScene(&engine.scenes());
  view_ = std::make_unique<app::SceneView>(engine, *assets_);
  view_->resize(540, 960);
  view_->show();
  QTest::qWaitForWindowExposed(view_.get());
}

OffscreenView::~OffscreenView() = default;

void OffscreenView::Refresh() {
  engine_.TakeDirty();
  view_->Refresh(true);
}

QImage OffscreenView::Render() {
  Refresh();
  return view_->Render(QSize(1080, 1920));
}

QRect OffscreenView::Box(const std::string& path) { return Box(engine_.scenes().Find(path)); }

QRect OffscreenView::Box(const engine::Object* object) {
  Refresh();
  const app::DrawItem* item = app::ItemOf(view_->layout(), object);
  // Rounds outward to whole pixels: an edge span of 10.2 to 20.7 becomes 10 to 21.
  return item ? app::ScreenRect(*item).toAlignedRect() : QRect();
}

void OffscreenView::Press(const std::string& path) {
  QRect box = Box(path);
  QPoint at = view_->ToWidget(QPointF(box.center())).toPoint();
  QTest::mouseClick(view_.get(), Qt::LeftButton, {}, at);
  engine_.Tick();
  Refresh();
}

QRect InkBox(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& ink) {
  // Starts null, which a union ignores: accepted pixels (3,4) and (7,5) give a box at (3,4), 5
  // wide and 2 high.
  QRect box;
  QRect a = area & image.rect();
  for (int y = a.top(); y <= a.bottom(); ++y)
    for (int x = a.left(); x <= a.right(); ++x)
      if (ink(image.pixel(x, y))) box |= QRect(x, y, 1, 1);
  return box;
}

int CountInk(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& ink) {
  int n = 0;
  QRect a = area & image.rect();
  for (int y = a.top(); y <= a.bottom(); ++y)
    for (int x = a.left(); x <= a.right(); ++x)
      if (ink(image.pixel(x, y))) ++n;
  return n;
}

// The darkest channel decides: (210,205,201) passes, (255,255,200) does not.
bool Bright(QRgb p) { return std::min({qRed(p), qGreen(p), qBlue(p)}) > 200; }

bool Red(QRgb p) { return qRed(p) > 170 && qGreen(p) < 80 && qBlue(p) < 80; }

}  // namespace playtest
