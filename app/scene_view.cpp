/*
 * Turns engine frames into repaints and pointer input into engine calls. Refresh lays the scene
 * out afresh and AdvanceLooks moves the last layout on in time; both end in Present, which has the
 * layer cache work out what to repaint, and paintEvent draws from those layers. layout_valid_ says
 * layout_ may be used as it stands, and layers_stale_ that the layers have not seen it yet. Hit
 * testing, scrolling and the placing of the editor read that same layout_. Objects remembered
 * between events are held as refs and go through Lock before use.
 */
#include "app/scene_view.h"

#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

#include "app/asset_library.h"
#include "app/dropdown_look.h"
#include "app/persian_text.h"
#include "app/scene_painter.h"
#include "engine/components.h"
#include "engine/engine.h"
#include "engine/scene_manager.h"

namespace app {

namespace {

// Finger travel (reference pixels) after which a press becomes a drag of the list under it.
constexpr double kDragThreshold = 18;

// Gives null for an object that is gone, about to be destroyed or without an engine, so callers
// need one check. The pointer owns nothing: use it within the current call and keep the ref across
// events.
engine::Object* Lock(const engine::ObjectRef& ref) {
  auto o = ref.lock();
  return o && !o->pending_destroy() && o->engine() ? o.get() : nullptr;
}

}  // namespace

SceneView::SceneView(engine::Engine& engine, AssetLibrary& assets, QWidget* parent)
    : QWidget(parent), engine_(engine), assets_(assets) {
  setLayoutDirection(Qt::RightToLeft);
  // Qt no longer clears the background, so paintEvent has to cover each pixel it is asked for.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_AcceptTouchEvents, false);  // touches arrive as synthesised mouse presses
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(180, 320);
  editor_ = std::make_unique<QLineEdit>(this);
  editor_->hide();
  editor_->setLayoutDirection(Qt::RightToLeft);
  editor_->setStyleSheet(
      "QLineEdit { background: rgba(255,255,255,240); color: #1c1820; border: 2px solid #d4a017;"
      " border-radius: 6px; padding: 0 6px; }");
  // textEdited reports the user's edits only, so the setText below does not call this again.
  connect(editor_.get(), &QLineEdit::textEdited, this, [this](const QString& typed) {
    auto* o = Lock(editing_);
    auto* field = o ? o->Get<engine::InputField>() : nullptr;
    if (!field) return;
    bool numeric = field->content_type == engine::ContentType::Phone ||
                   field->content_type == engine::ContentType::Integer ||
                   field->content_type == engine::ContentType::Decimal;
    QString value = numeric ? ToAsciiDigits(typed) : typed;
    field->SetTextFromUser(value.toStdString());
    // The field may have refused characters (content type, limit): show what it kept.
    QString kept = numeric ? ToPersianDigits(Q(field->text)) : Q(field->text);
    // For numeric fields a Latin digit also differs from the kept Persian one and is replaced
    // here. setText moves the cursor to the end, hence the saved position, cut to the kept length:
    // cursor 5 with 4 characters kept becomes 4.
    if (kept != typed) {
      int cursor = std::min(editor_->cursorPosition(), static_cast<int>(kept.size()));
      editor_->setText(kept);
      editor_->setCursorPosition(cursor);
    }
    Input();
  });
  connect(editor_.get(), &QLineEdit::editingFinished, this, [this] { EndEdit(); });
}

// Defined here because the header only declares QLineEdit and QMenu, and unique_ptr needs the
// whole types to delete them.
SceneView::~SceneView() = default;

// Takes the smaller of the two ratios so the whole scene fits, and splits the space left over
// evenly. A device twice the reference width and three times its height gives s = 2, ox = 0 and oy
// = half the reference height.
QTransform SceneView::ScreenTransform(QSizeF device) const {
  double s = std::min(device.width() / kReferenceWidth, device.height() / kReferenceHeight);
  double ox = (device.width() - kReferenceWidth * s) / 2, oy = (device.height() - kReferenceHeight * s) / 2;
  return QTransform(s, 0, 0, s, ox, oy);
}

QPointF SceneView::ToReference(QPointF p) const { return ScreenTransform(size()).inverted().map(p); }
QPointF SceneView::ToWidget(QPointF p) const { return ScreenTransform(size()).map(p); }

// Lays out only after something cleared layout_valid_. The layers have not seen the new layout, so
// they are marked stale for the next paint.
void SceneView::EnsureLayout() {
  if (layout_valid_) return;
  layout_ = LayoutScene(engine_.scenes(), engine_.now(), {kReferenceWidth, kReferenceHeight}, videos_move_);
  last_signature_ = layout_.signature;
  layout_valid_ = true;
  layers_stale_ = true;
}

PaintState SceneView::CurrentPaintState() {
  PaintState state;
  state.pressed = Lock(pressed_ref_);
  state.editing = Lock(editing_);
  state.videos_move = videos_move_;
  return state;
}

// Lays out even when layout_valid_ is set, since engine code may have changed the scene without
// telling the view.
SceneView::FrameInfo SceneView::Refresh(bool engine_dirty) {
  assets_.SetScene(&engine_.scenes());
  layout_ = LayoutScene(engine_.scenes(), engine_.now(), {kReferenceWidth, kReferenceHeight}, videos_move_);
  layout_valid_ = true;
  return Present(engine_dirty);
}

bool SceneView::AdvanceLooks(FrameInfo& info) {
  // A press or an edit in progress is state of the view's own: those frames take the whole way.
  if (!layout_valid_ || layers_stale_ || editing() || pressed_.handler || size() != layered_size_) return false;
  // The app:: is needed because this method hides the free function of the same name. When that
  // fails the layout is dropped, so its next user builds a new one.
  if (!app::AdvanceLooks(layout_, engine_.now(), videos_move_)) {
    layout_valid_ = false;
    return false;
  }
  info = Present(false);
  return true;
}

SceneView::FrameInfo SceneView::Present(bool engine_dirty) {
  FrameInfo info;
  // Has to be compared before last_signature_ is overwritten below.
  info.changed = engine_dirty || layout_.signature != last_signature_;
  info.animating = layout_.animating;
  info.video = layout_.video_playing && videos_move_;
  info.animation_interval = layout_.animation_interval;
  last_signature_ = layout_.signature;
  // Settled before CurrentPaintState is taken: if the field has died or left the layout, the edit
  // ends here and the layers are updated without it. Otherwise the editor follows its field.
  if (editing()) {
    auto* o = Lock(editing_);
    if (!o || !ItemOf(layout_, o)) {
      EndEdit();
    } else {
      PlaceEditor();
    }
  }
  // pressed_ holds a bare pointer; only pressed_ref_ can tell that the object behind it still
  // stands.
  if (pressed_.handler && !Lock(pressed_ref_)) pressed_ = {};
  // Only what changed is painted again; what stands still comes from the cached layers.
  layered_ = CurrentPaintState();
  layered_size_ = size();
  layers_stale_ = false;
  QRegion region = layers_.Update(layout_, ScreenTransform(QSizeF(size())), size(), assets_, engine_.now(), layered_);
  if (!region.isEmpty()) update(region);
  return info;
}

// Paints the whole scene directly instead of through the layers, so a picture of another size
// leaves the cache for the widget untouched.
QImage SceneView::Render(QSize size) {
  assets_.SetScene(&engine_.scenes());
  EnsureLayout();
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels; black also fills the bars beside a scene of other
  // proportions.
  image.fill(Qt::black);
  QPainter p(&image);
  PaintState state;
  state.pressed = Lock(pressed_ref_);
  state.editing = Lock(editing_);
  state.videos_move = videos_move_;
  PaintScene(p, layout_, ScreenTransform(QSizeF(size)), assets_, engine_.now(), state);
  return image;
}

// Widget size is in logical pixels: 400 x 800 at a ratio of 1.5 renders 600 x 1200.
QImage SceneView::Screenshot() { return Render(size() * devicePixelRatio()); }

void SceneView::paintEvent(QPaintEvent* event) {
  assets_.SetScene(&engine_.scenes());
  EnsureLayout();
  PaintState state = CurrentPaintState();
  // A press, an edit, a scroll or a resize since the last frame changes what the layers last saw.
  QRegion more;
  if (layers_stale_ || state.pressed != layered_.pressed || state.editing != layered_.editing ||
      size() != layered_size_)
    more = layers_.Update(layout_, ScreenTransform(QSizeF(size())), size(), assets_, engine_.now(), state);
  layers_stale_ = false;
  layered_ = state;
  layered_size_ = size();
  QPainter p(this);
  layers_.Paint(p, event->region() + more, layout_, assets_, engine_.now(), state);
  p.end();
  // Painting is clipped to the event's region, so changes found outside it did not reach the
  // window and need another paint event. By then the state matches layered_, so this does not go
  // on repeating.
  QRegion left = more - event->region();
  if (!left.isEmpty()) update(left);
  ++paints_;
  emit painted();
}

// Marks the engine dirty first, so that a tick run from on_input already sees the change.
void SceneView::Input() {
  engine_.MarkDirty();
  if (on_input) on_input();
}

void SceneView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  EnsureLayout();
  // Ending an edit invokes its callbacks, which may change the scene, so it comes before the hit
  // test.
  if (editing()) EndEdit();
  press_point_ = last_point_ = ToReference(event->position());
  dragging_ = false;
  pressed_ = HitTest(layout_, press_point_);
  pressed_ref_ = pressed_.handler ? pressed_.handler->ref() : engine::ObjectRef{};
  // A press may land on a button inside a list. Both are remembered, and the finger's travel
  // decides which one gets it.
  engine::Object* list = ScrollListAt(layout_, press_point_);
  press_list_ = list ? list->ref() : engine::ObjectRef{};
  if (pressed_.handler) update();
}

void SceneView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  QPointF point = ToReference(event->position());
  engine::Object* list = Lock(press_list_);
  // Measured from the press point in reference pixels, so the window's scale does not matter: 10
  // across and 16 down is about 18.9 and starts a drag. The press is then forgotten, so the
  // release activates nothing.
  if (list && !dragging_ && QLineF(point, press_point_).length() > kDragThreshold) {
    dragging_ = true;
    pressed_ = {};
    pressed_ref_.reset();
    update();
  }
  if (dragging_ && list) {
    auto* scroll = list->Get<engine::ScrollList>();
    QPointF delta = point - last_point_;
    // Moving a vertical list's finger up by 30 scrolls by +30; on a horizontal list moving right
    // by 30 does.
    ScrollBy(list, scroll->vertical ? -delta.y() : delta.x());
  }
  // Updated before the threshold is reached too, so the list does not jump by the whole travel
  // when the drag starts.
  last_point_ = point;
}

void SceneView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  QPointF point = ToReference(event->position());
  Hit released = HitTest(layout_, point);
  Hit pressed = pressed_;
  // Counts as a click only if the finger comes up over the handler it went down on, without a
  // drag, and that object is still alive.
  bool same = !dragging_ && pressed.handler && Lock(pressed_ref_) && released.handler == pressed.handler;
  pressed_ = {};
  pressed_ref_.reset();
  dragging_ = false;
  update();
  // Runs last, from a copy, because activation can run scene code that comes back into this view;
  // the press is already cleared by then.
  if (same) Activate(pressed);
}

void SceneView::wheelEvent(QWheelEvent* event) {
  EnsureLayout();
  engine::Object* list = ScrollListAt(layout_, ToReference(event->position()));
  if (!list) return;
  auto* scroll = list->Get<engine::ScrollList>();
  QPoint steps = event->angleDelta();
  // A wheel notch is 120 units. A horizontal list takes the sideways wheel if it moved, else the
  // ordinary one. One notch down gives -1, which scrolls by +120 reference pixels.
  double notches = (scroll->vertical ? steps.y() : steps.x() ? steps.x() : steps.y()) / 120.0;
  ScrollBy(list, -notches * 120);
}

// The layout is in reference pixels and survives a resize; paintEvent notices the new size and
// updates the layers.
void SceneView::resizeEvent(QResizeEvent*) {
  if (editing()) PlaceEditor();
  update();
}

// scroll runs from 0 to 1 over the overflow, the length that does not fit: with 600 overflowing,
// 120 pixels move 0.5 to 0.7. A list without overflow returns early, which also avoids dividing by
// zero.
void SceneView::ScrollBy(engine::Object* list_object, double pixels) {
  auto* scroll = list_object->Get<engine::ScrollList>();
  auto it = layout_.scroll_overflow.find(list_object->id());
  double overflow = it == layout_.scroll_overflow.end() ? 0 : it->second;
  if (!scroll || overflow <= 0) return;
  scroll->scroll = static_cast<float>(std::clamp(scroll->scroll + pixels / overflow, 0.0, 1.0));
  layout_valid_ = false;
  Input();
  update();
}

// The toggle's conditions are checked here, while BeginEdit and OpenDropdown check their own. Do
// not use the object after the switch, as its handlers may have changed the scene.
void SceneView::Activate(const Hit& hit) {
  engine::Object* o = hit.handler;
  switch (hit.kind) {
    case HitKind::None:
      return;
    case HitKind::Button:
      if (auto* b = o->Get<engine::Button>()) b->Click();
      break;
    case HitKind::InputField:
      BeginEdit(o);
      break;
    case HitKind::Dropdown:
      OpenDropdown(o);
      break;
    case HitKind::Toggle:
      if (auto* t = o->Get<engine::Toggle>(); t && t->interactable && o->active_in_hierarchy())
        t->Set(!t->isOn);
      break;
  }
  Input();
}

void SceneView::BeginEdit(engine::Object* o) {
  auto* field = o->Get<engine::InputField>();
  if (!field || !field->interactable || !o->active_in_hierarchy()) return;
  editing_ = o->ref();
  edit_open_ = true;
  bool numeric = field->content_type == engine::ContentType::Phone ||
                 field->content_type == engine::ContentType::Integer ||
                 field->content_type == engine::ContentType::Decimal;
  // Digits typed or kept show in Persian; the field itself holds the Latin ones it sends.
  editor_->setText(numeric ? ToPersianDigits(Q(field->text)) : Q(field->text));
  editor_->setPlaceholderText(ToPersianDigits(Q(field->placeholder)));
  editor_->setEchoMode(field->content_type == engine::ContentType::Password ? QLineEdit::Password
                                                                            : QLineEdit::Normal);
  editor_->setMaxLength(field->character_limit > 0 ? field->character_limit : 32767);
  editor_->setInputMethodHints(numeric ? Qt::ImhDigitsOnly : Qt::ImhNone);
  editor_->setAlignment((numeric ? Qt::AlignHCenter : Qt::AlignLeading) | Qt::AlignVCenter);
  PlaceEditor();
  editor_->show();
  editor_->setFocus(Qt::MouseFocusReason);
  editor_->end(false);
  update();
}

// Scales the font by the same factor as the box, so the editor's text matches the size the field
// is drawn with. Without a layout item the editor stays where it was.
void SceneView::PlaceEditor() {
  auto* o = Lock(editing_);
  const DrawItem* item = o ? ItemOf(layout_, o) : nullptr;
  if (!item) return;
  QTransform screen = ScreenTransform(QSizeF(size()));
  QRectF box = screen.mapRect(ScreenRect(*item));
  editor_->setGeometry(box.toAlignedRect());
  editor_->setFont(UiFont(FieldFontSize(item->size.height()) * static_cast<float>(screen.m22())));
}

void SceneView::EndEdit() {
  // Cleared before anything else, so a nested call finds no field and onEndEdit is invoked once
  // per edit.
  auto ref = editing_;
  editing_.reset();
  edit_open_ = false;
  if (editor_->isVisible()) {
    // Hiding moves focus, which would finish the edit a second time.
    QSignalBlocker block(editor_.get());
    editor_->hide();
  }
  setFocus(Qt::OtherFocusReason);
  update();
  auto* o = Lock(ref);
  auto* field = o ? o->Get<engine::InputField>() : nullptr;
  if (!field) return;
  // The text is already current, because each edit was passed to the field as it was typed.
  field->onEndEdit.Invoke(field->text);
  Input();
}

void SceneView::OpenDropdown(engine::Object* o) {
  auto* dropdown = o->Get<engine::Dropdown>();
  if (!dropdown || !dropdown->interactable || dropdown->options.empty()) return;
  const DrawItem* item = ItemOf(layout_, o);
  if (!item) return;
  // Kept in a member because popup returns at once and the menu has to outlive this call. Opening
  // another one deletes the last.
  menu_ = std::make_unique<QMenu>(this);
  menu_->setLayoutDirection(Qt::RightToLeft);
  QTransform screen = ScreenTransform(QSizeF(size()));
  menu_->setFont(UiFont(FieldFontSize(item->size.height()) * static_cast<float>(screen.m22())));
  engine::ObjectRef ref = o->ref();
  for (int i = 0; i < static_cast<int>(dropdown->options.size()); ++i) {
    QAction* action = menu_->addAction(Q(dropdown->options[i]));
    if (auto picture = dropdown->image_of(i)) action->setIcon(DropdownIcon(assets_, *picture, 96));
    action->setCheckable(true);
    action->setChecked(i == dropdown->value);
    // Captures the ref, not the pointer: the object may be destroyed while the menu is open, and
    // the choice is then dropped.
    connect(action, &QAction::triggered, this, [this, ref, i] {
      auto* target = Lock(ref);
      if (auto* d = target ? target->Get<engine::Dropdown>() : nullptr) d->Select(i);
      Input();
    });
  }
  QRectF box = screen.mapRect(ScreenRect(*item));
  menu_->setMinimumWidth(static_cast<int>(box.width()));
  menu_->popup(mapToGlobal(box.bottomLeft().toPoint()));
}

}  // namespace app
