// A scene from tests/app/data shown in a real SceneView on Qt's offscreen platform, on a virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <memory>
#include <string>

#include "app/asset_library.h"
#include "app/scene_view.h"
#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/scene_manager.h"

namespace apptest {

// The one QApplication of the test process (offscreen platform, private runtime folder).
void EnsureQtApp();
std::string DataDir();

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Loads a scene and runs the frame that builds it.
  void Load(const std::string& scene);
  // One frame on the virtual clock, then the view's refresh.
  app::SceneView::FrameInfo Frame(double seconds = 1.0 / 60);
  engine::Object* Obj(const std::string& path);
  // The object's box on the reference screen / its centre in widget coordinates.
  QRectF ScreenBox(const std::string& path);
  QPoint WidgetCentre(const std::string& path);
  // The whole reference screen, one image pixel per reference pixel.
  QImage RenderReference();

  engine::VirtualClock clock_;
  std::unique_ptr<engine::Engine> engine_;
  std::unique_ptr<app::AssetLibrary> assets_;
  std::unique_ptr<app::SceneView> view_;
};

// Scene pieces built in code: a named sprite, an object anchored to the whole of its parent, a box of
// `w` x `h` reference pixels at (x, y) from its parent's centre, and a playing video over the whole
// parent.
std::shared_ptr<engine::Sprite> NamedSprite(const std::string& name);
std::shared_ptr<engine::Object> WholeScreen(const std::string& name);
engine::Object* AddBox(engine::Object& parent, const std::string& name, float x, float y, float w, float h);
engine::Object* AddPlayingVideo(engine::Object& parent, const std::string& clip);

// Bounding box of pixels brighter than `threshold` (any channel) inside `area`; empty when none.
QRect InkBox(const QImage& image, const QRect& area, int threshold = 96);

}  // namespace apptest
