// A real SceneView on Qt's offscreen platform over an engine a test already runs (the sign-in harness,
// the room fixture): pictures of the real scenes with their real controllers, and presses where the
// player would put a finger.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <functional>
#include <memory>
#include <string>

#include "app/asset_library.h"
#include "app/scene_view.h"

namespace engine {
class Engine;
class Object;
}  // namespace engine

namespace playtest {

// The one QApplication of the test process (offscreen, private runtime folder).
void EnsureQtApp();

class OffscreenView {
 public:
  explicit OffscreenView(engine::Engine& engine);
  ~OffscreenView();

  // Lays out what the engine's frames changed.
  void Refresh();
  // The whole reference screen (1080x1920), one pixel per reference pixel.
  QImage Render();
  // The object's box on the reference screen; empty when it is not drawn.
  QRect Box(const std::string& path);
  QRect Box(const engine::Object* object);
  // A press and release at the centre of the object as drawn; then one frame.
  void Press(const std::string& path);

  app::SceneView& view() { return *view_; }

 private:
  engine::Engine& engine_;
  std::unique_ptr<app::AssetLibrary> assets_;
  std::unique_ptr<app::SceneView> view_;
};

// Bounding box of the pixels inside `area` that `ink` accepts; empty when none.
QRect InkBox(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& ink);
// Pixels of `area` that `ink` accepts.
int CountInk(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& ink);
bool Bright(QRgb p);
bool Red(QRgb p);

}  // namespace playtest
