// The window onto the active scene: draws it at the portrait reference resolution scaled to fit,
// routes presses to the topmost handler under the finger (buttons, input fields, drop-downs, toggles),
// scrolls lists by drag and wheel, and edits an input field in a real QLineEdit laid over it.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/layer_cache.h"
#include "app/scene_layout.h"
#include "engine/object.h"

class QLineEdit;
class QMenu;

namespace engine {
class Engine;
}

namespace app {

class AssetLibrary;

class SceneView : public QWidget {
  Q_OBJECT

 public:
  SceneView(engine::Engine& engine, AssetLibrary& assets, QWidget* parent = nullptr);
  ~SceneView() override;

  struct FrameInfo {
    bool changed = false;    // something visible differs from the last frame
    bool animating = false;  // an animator's look is moving
    bool video = false;      // a background video plays
    double animation_interval = 0;  // seconds between the frames the moving looks need
  };
  // Lays the scene out again after a frame and asks for a repaint when the picture moved.
  FrameInfo Refresh(bool engine_dirty);
  // The same after a frame in which only time moved on (no code ran): the last layout is brought up to
  // now without a walk of the scene. False (and nothing done) when that cannot be: then a whole frame
  // and Refresh are needed.
  bool AdvanceLooks(FrameInfo& info);

  // The current picture at `size` device pixels, drawn offscreen.
  QImage Render(QSize size);
  QImage Screenshot();

  // Reference screen <-> widget coordinates.
  QTransform ScreenTransform(QSizeF device) const;
  QPointF ToReference(QPointF widget_point) const;
  QPointF ToWidget(QPointF reference_point) const;

  const SceneLayout& layout() const { return layout_; }
  bool editing() const { return edit_open_; }
  QLineEdit* editor() const { return editor_.get(); }
  uint64_t paint_count() const { return paints_; }
  const LayerCache& layers() const { return layers_; }
  // Background videos can stand still (their first frame) to spare the CPU.
  void set_videos_move(bool move) { videos_move_ = move; }

  // Called after every user input that reached the scene (the frame driver ticks at once).
  std::function<void()> on_input;

 signals:
  void painted();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void EnsureLayout();
  // The part of a refresh after the layout is made.
  FrameInfo Present(bool engine_dirty);
  void Activate(const Hit& hit);
  void BeginEdit(engine::Object* field_object);
  void EndEdit();
  void PlaceEditor();
  void OpenDropdown(engine::Object* dropdown_object);
  void ScrollBy(engine::Object* list_object, double reference_pixels);
  void Input();
  PaintState CurrentPaintState();

  engine::Engine& engine_;
  AssetLibrary& assets_;
  SceneLayout layout_;
  bool layout_valid_ = false;
  uint64_t last_signature_ = 0;
  LayerCache layers_;
  // What the layers were last brought up to date with.
  PaintState layered_;
  QSize layered_size_;
  bool layers_stale_ = true;
  uint64_t paints_ = 0;
  bool videos_move_ = true;

  Hit pressed_;
  engine::ObjectRef pressed_ref_;
  engine::ObjectRef press_list_;
  QPointF press_point_;  // reference screen
  QPointF last_point_;
  bool dragging_ = false;

  engine::ObjectRef editing_;
  bool edit_open_ = false;
  std::unique_ptr<QLineEdit> editor_;
  std::unique_ptr<QMenu> menu_;
};

}  // namespace app
