/*
 * Paints a laid-out scene with a QPainter. PaintScene goes through the flat item list from back to
 * front, sets clip and opacity for an item, and hands its components in order to the code for
 * their type, along with the transform from object pixels to device pixels. Sprites come from the
 * asset library already tinted and sized for the device; text and turned pictures are rendered
 * here and, up to a size, kept in function-local static maps that are emptied whole once past a
 * byte budget. Nothing locks those maps, and the references they hand out last only until the next
 * call of the same function, so painting belongs to one thread at a time.
 */
#include "app/scene_painter.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "app/asset_library.h"
#include "app/dropdown_look.h"
#include "app/paint_bands.h"
#include "app/persian_text.h"
#include "app/video_background.h"
#include "engine/components.h"

namespace app {

namespace {

QColor ToQColor(const engine::Color& c) {
  return QColor::fromRgbF(std::clamp(c.r, 0.f, 1.f), std::clamp(c.g, 0.f, 1.f), std::clamp(c.b, 0.f, 1.f),
                          std::clamp(c.a, 0.f, 1.f));
}

// True only for a plain move and positive scale. Mirrored, quarter-turned and zero-scaled
// transforms fail the test too and take the slower transformed paths.
bool AxisAligned(const QTransform& t) {
  return std::abs(t.m12()) < 1e-6 && std::abs(t.m21()) < 1e-6 && t.m11() > 0 && t.m22() > 0;
}

engine::Color Multiply(const engine::Color& a, const engine::Color& b) {
  return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

// The sprite's box inside the object's rectangle.
QRectF ImageTarget(AssetLibrary& assets, const engine::Image& image, QSizeF size) {
  QRectF target(QPointF(0, 0), size);
  if (image.preserve_aspect && image.sprite) {
    QSizeF natural = assets.NaturalSize(*image.sprite);
    if (!natural.isEmpty()) {
      // The largest size with the sprite's proportions that fits, then centred: a 200 x 100 sprite
      // in a 300 x 300 object becomes 300 x 150 at (0, 75). A sprite with an empty natural size
      // keeps the whole rectangle.
      QSizeF fitted = natural.scaled(size, Qt::KeepAspectRatio);
      target =
          QRectF(QPointF((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2), fitted);
    }
  }
  return target;
}

// A picture drawn turned (a spinner) costs a filtered transform of every pixel: it is drawn once per
// angle and place (to the sub-pixel) into a picture of its own, kept, and copied from then on. A busy
// spinner takes few angles (it turns in whole steps), so its frames are plain copies.
struct TurnedPicture {
  QImage image;
  QPoint at;  // device pixels
};

// Keys of the kept pictures: numbers rounded to the precision that tells two pictures apart, hashed a
// word at a time (formatting them into a string cost more than drawing a spinner's copy).
struct PictureKey {
  // Compared position by position, so a cache has to build its words in one fixed order.
  std::vector<int64_t> words;
  QString text;
  bool operator==(const PictureKey& other) const { return words == other.words && text == other.text; }
};
// The running hash goes into the mixing of the next word, so the order of the words counts as well
// as their values. A collision costs only time, since operator== still compares the full key.
struct PictureKeyHash {
  size_t operator()(const PictureKey& k) const {
    uint64_t h = qHash(k.text);
    for (int64_t w : k.words) {
      uint64_t x = static_cast<uint64_t>(w) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
      x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
      x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
      h ^= x ^ (x >> 31);
    }
    return static_cast<size_t>(h);
  }
};
// Fixed-point form of a coordinate or factor: 0.70710678 at scale 1e6 becomes 707107. Tiny
// floating-point noise therefore does not make a new key.
int64_t Rounded(double v, double scale) { return std::llround(v * scale); }

// Renders the picture through the full device transform into an image on the device's own pixel
// grid, so the caller draws the result with no transform at all. Use the returned reference before
// calling again: a later call may empty the map or overwrite the single unkept picture.
const TurnedPicture& Turned(const QImage& picture, const QTransform& device, const QRectF& target,
                            const QRectF& shown, bool partial) {
  static std::unordered_map<PictureKey, TurnedPicture, PictureKeyHash> turned;
  static size_t bytes = 0;
  // Room for every angle of a spinner up to about 200 pixels across; larger turned pictures are drawn
  // each time (a turning wheel never comes back to the same angle while it turns).
  constexpr size_t kBudget = 4u << 20;
  // In bytes, at 4 per pixel: 196608 bytes are 49152 pixels, so a square box of 221 x 221 is still
  // kept and one of 222 x 222 is not.
  constexpr qsizetype kLargest = 192 << 10;
  // Rounded outwards and widened by a pixel on each side, so that smoothed edges are not cut off.
  QRect box = device.mapRect(target).toAlignedRect().adjusted(-1, -1, 1, 1);
  PictureKey key{{picture.cacheKey(), Rounded(device.m11(), 1e6), Rounded(device.m12(), 1e6),
                   Rounded(device.m21(), 1e6), Rounded(device.m22(), 1e6), Rounded(device.dx() - box.left(), 1e4),
                   Rounded(device.dy() - box.top(), 1e4), Rounded(shown.x(), 1e3), Rounded(shown.y(), 1e3),
                   Rounded(shown.width(), 1e3), Rounded(shown.height(), 1e3), partial},
                  {}};
  if (auto it = turned.find(key); it != turned.end()) return it->second;
  // Static only so that a reference to it can be returned; the next picture too large to keep
  // replaces it.
  static TurnedPicture once;  // too large to keep
  bool keep = static_cast<qsizetype>(box.width()) * box.height() * 4 <= kLargest;
  TurnedPicture made{QImage(box.size(), QImage::Format_ARGB32_Premultiplied), box.topLeft()};
  made.image.fill(Qt::transparent);
  {
    QPainter tp(&made.image);
    tp.setRenderHint(QPainter::SmoothPixmapTransform);
    tp.setRenderHint(QPainter::Antialiasing);
    // Qt applies the left factor first: object pixels go to device pixels, then shift so that the
    // box's corner becomes the image's (0, 0).
    QTransform local = device * QTransform::fromTranslate(-box.left(), -box.top());
    InBands(
        tp, QRect(QPoint(0, 0), box.size()),
        [&] {
          tp.setTransform(local);
          // `shown` is in object pixels, so the transform must be set before the clip; the clip
          // then turns with the picture.
          if (partial) tp.setClipRect(shown, Qt::IntersectClip);
          tp.drawImage(target, picture);
        },
        kTransformedPaintBand);
  }
  if (!keep) {
    once = std::move(made);
    return once;
  }
  // Tested before the new picture is counted, so the map can pass the budget by up to one picture
  // before the next insertion empties it. Dropping everything at once needs no record of use;
  // pictures still wanted are simply rendered again.
  if (bytes > kBudget) {
    turned.clear();
    bytes = 0;
  }
  bytes += static_cast<size_t>(made.image.sizeInBytes());
  return turned.emplace(std::move(key), std::move(made)).first->second;
}

// Draws an image in one of three ways: a plain fill without a sprite, an unscaled copy when
// nothing turns, or a copy of the picture made by Turned. The painter's transform is left changed,
// which is why the code for the other components sets its own.
void PaintImage(QPainter& p, const DrawItem& item, const QTransform& device, AssetLibrary& assets,
                const engine::Image& image, const PaintState& state) {
  engine::Color tint = EffectiveTint(*item.object, image, state.pressed == item.object);
  if (tint.a <= 0.001f) return;
  QRectF target = ImageTarget(assets, image, item.size);
  float fill = std::clamp(image.fill_amount, 0.f, 1.f);
  if (fill <= 0) return;
  // Partial fills grow from the right, the leading edge of the screens.
  QRectF shown = target;
  // setLeft moves the left edge and leaves the right one in place: a target from 0 to 200 with
  // fill 0.25 shows 150 to 200.
  if (fill < 1) shown.setLeft(target.right() - target.width() * fill);

  if (!image.sprite) {
    InBands(p, device.mapRect(shown).toAlignedRect(), [&] {
      p.setTransform(device);
      p.fillRect(shown, ToQColor(tint));
    });
    return;
  }
  if (AxisAligned(device)) {
    QRectF dev = device.mapRect(target);
    // Whole pixels, and at least 1 each way so that a very thin object still asks for a drawable
    // size. The destination below uses this same rounded size, so the picture is copied without
    // being scaled again.
    QSize size(std::max(1, static_cast<int>(std::lround(dev.width()))),
               std::max(1, static_cast<int>(std::lround(dev.height()))));
    QImage picture = assets.Picture(*image.sprite, size, tint);
    p.setTransform(QTransform());
    // With no picture to draw, the shown part is filled with the tint instead.
    if (picture.isNull()) {
      p.fillRect(device.mapRect(shown), ToQColor(tint));
      return;
    }
    QRectF dst(dev.topLeft(), QSizeF(size));
    // A partial repaint needs only the bands that reach into it.
    QRect bands = dst.toAlignedRect();
    if (state.dirty) bands &= state.dirty->boundingRect();
    if (bands.isEmpty()) return;
    if (fill < 1) {
      QRectF dev_shown = device.mapRect(shown);
      // Saved and restored so that the fill's clip does not reach the object's next components;
      // intersecting keeps the item's own clip and the dirty region in force.
      p.save();
      p.setClipRect(dev_shown, Qt::IntersectClip);
      InBands(p, bands, [&] { p.drawImage(dst, picture); });
      p.restore();
    } else {
      InBands(p, bands, [&] { p.drawImage(dst, picture); });
    }
    return;
  }
  // The lengths of the object's x and y axes in device pixels, which a rotation does not change.
  // At scale 2 turned by 30 degrees, m11 is 1.732 and m12 is 1, giving 2, so a 100 x 50 target
  // asks for a 200 x 100 picture.
  double sx = std::hypot(device.m11(), device.m12()), sy = std::hypot(device.m21(), device.m22());
  QSize size(std::max(1, static_cast<int>(std::lround(target.width() * sx))),
             std::max(1, static_cast<int>(std::lround(target.height() * sy))));
  QImage picture = assets.Picture(*image.sprite, size, tint);
  p.setTransform(device);
  if (picture.isNull()) {
    p.fillRect(shown, ToQColor(tint));
    return;
  }
  const TurnedPicture& turned = Turned(picture, device, target, shown, fill < 1);
  if (turned.image.isNull()) return;
  p.setTransform(QTransform());
  QRect bands(turned.at, turned.image.size());
  if (state.dirty) bands &= state.dirty->boundingRect();
  if (!bands.isEmpty()) InBands(p, bands, [&] { p.drawImage(turned.at, turned.image); });
}

// Shaping a Persian text and drawing its glyphs costs far more than drawing a picture of it: each text
// is drawn once into a picture at its device size and place (to the sub-pixel) and that is drawn after.
// The picture keeps only the part with ink (a label's box is mostly empty).
struct TextImage {
  // Null when the text left no ink.
  QImage image;
  QPoint offset;  // of the picture inside the box's pixel grid
};

// Reads pixels as 32-bit values with alpha in the top byte, so the image must be in a 32-bit ARGB
// format. QRect's two corners are both inclusive: ink in columns 3 to 7 gives a width of 5. With
// no ink, `bottom` stays -1 and the result is a null rectangle.
QRect InkBounds(const QImage& image) {
  int top = image.height(), bottom = -1, left = image.width(), right = -1;
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (!(row[x] >> 24)) continue;
      top = std::min(top, y);
      bottom = y;
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  return bottom < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Renders the text relative to the box's whole-pixel corner, so only the fraction counts: boxes at
// x 10.25 and 50.25 both become 0.25 and can share one picture. The caller adds the whole pixels
// back. The reference holds until a later call empties the map.
const TextImage& TextPicture(const QRectF& box, const QString& text, const TextStyle& style) {
  static std::unordered_map<PictureKey, TextImage, PictureKeyHash> pictures;
  static size_t bytes = 0;
  constexpr size_t kBudget = 8u << 20;
  QPointF origin(std::floor(box.left()), std::floor(box.top()));
  QRectF local = box.translated(-origin);
  // A style field that changes the drawing has to be among these words; otherwise two different
  // looks would share one picture.
  PictureKey key{{Rounded(style.pixel_size, 1e3), style.bold, static_cast<int64_t>(style.color.rgba()),
                   static_cast<int64_t>(style.align), style.right_to_left, style.wrap, style.shrink_to_fit,
                   Rounded(local.x(), 1e3), Rounded(local.y(), 1e3), Rounded(local.width(), 1e3),
                   Rounded(local.height(), 1e3)},
                  text};
  if (auto it = pictures.find(key); it != pictures.end()) return it->second;
  // Measured to the far edge, fraction included: x 0.25 and width 99.9 end at 100.15, which takes
  // 101 pixels.
  QSize size(std::max(1, static_cast<int>(std::ceil(local.right()))),
             std::max(1, static_cast<int>(std::ceil(local.bottom()))));
  QImage whole(size, QImage::Format_ARGB32_Premultiplied);
  whole.fill(Qt::transparent);
  {
    QPainter tp(&whole);
    tp.setRenderHint(QPainter::Antialiasing);
    tp.setRenderHint(QPainter::TextAntialiasing);
    DrawText(tp, local, text, style);
  }
  QRect ink = InkBounds(whole);
  // The empty case needs its own branch because QImage::copy takes a null rectangle to mean the
  // whole image. Textless results are kept as well, so such a text is not shaped again.
  TextImage made{ink.isEmpty() ? QImage() : whole.copy(ink), ink.topLeft()};
  if (bytes > kBudget) {
    pictures.clear();
    bytes = 0;
  }
  bytes += static_cast<size_t>(made.image.sizeInBytes());
  return pictures.emplace(std::move(key), std::move(made)).first->second;
}

// Text in the object's rectangle; drawn in device pixels when nothing rotates, for crisp glyphs.
void PaintText(QPainter& p, const QTransform& device, QSizeF size, const QString& text, TextStyle style) {
  if (text.isEmpty()) return;
  QRectF local(QPointF(0, 0), size);
  if (AxisAligned(device)) {
    p.setTransform(QTransform());
    // `style` is this function's own copy, so the caller's size stays in object pixels. A size of
    // 40 at a vertical scale of 0.5 is drawn at 20.
    style.pixel_size *= static_cast<float>(device.m22());
    if (style.color.alpha() == 0) return;
    QRectF box = device.mapRect(local);
    // Past 4 million pixels the working image alone would take 16 MB, twice the text cache's
    // budget, so the text is drawn directly.
    if (box.width() * box.height() > 4e6) {
      DrawText(p, box, text, style);
      return;
    }
    const TextImage& picture = TextPicture(box, text, style);
    if (picture.image.isNull()) return;
    // Must floor exactly as TextPicture does for its origin. With the box at 10.25 and ink
    // starting 3 pixels in, the picture lands at x 13.
    QPoint at = QPoint(static_cast<int>(std::floor(box.left())), static_cast<int>(std::floor(box.top()))) +
                picture.offset;
    InBands(p, QRect(at, picture.image.size()), [&] { p.drawImage(at, picture.image); });
  } else {
    p.setTransform(device);
    DrawText(p, local, text, style);
  }
}

QString Masked(const std::string& text) { return QString(Q(text).size(), QChar(0x2022)); }

void PaintField(QPainter& p, const DrawItem& item, const QTransform& device, const QString& text,
                bool placeholder, engine::TextAlign align, bool interactable) {
  TextStyle style;
  style.pixel_size = FieldFontSize(item.size.height());
  QColor color = FieldTextColor(*item.object);
  // The two fadings multiply: a placeholder in a field that takes no input ends at 0.5 * 0.6 = 0.3
  // of the colour's alpha.
  if (placeholder) color.setAlphaF(color.alphaF() * 0.5f);
  if (!interactable) color.setAlphaF(color.alphaF() * 0.6f);
  style.color = color;
  style.align = align;
  style.wrap = false;
  // A little inner margin so text does not touch the field's edges.
  double margin = std::min(item.size.width() * 0.06, 28.0);
  QSizeF inner(std::max(1.0, item.size.width() - 2 * margin), item.size.height());
  // The shift stands on the left, so it happens in object pixels and scales with the field: a
  // margin of 18 at scale 0.5 is 9 device pixels.
  PaintText(p, QTransform::fromTranslate(margin, 0) * device, inner, text, style);
}

void PaintChevron(QPainter& p, const DrawItem& item, const QTransform& device) {
  // On the trailing (left) side of a right-to-left field.
  double h = item.size.height();
  // Half the chevron's width: 17.6 for a field 80 high, held at 22 from a height of 100. Adding it
  // to the centre's x below puts the left tip exactly at the margin.
  double s = std::min(h * 0.22, 22.0);
  QPointF c(std::min(item.size.width() * 0.08, 40.0) + s, h / 2);
  QPainterPath path;
  path.moveTo(c.x() - s, c.y() - s * 0.5);
  // y grows downwards, so this middle point is the lowest and the chevron points down.
  path.lineTo(c.x(), c.y() + s * 0.5);
  path.lineTo(c.x() + s, c.y() - s * 0.5);
  p.setTransform(device);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(
      QPen(FieldTextColor(*item.object), std::max(2.0, s * 0.3), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
}

void PaintToggle(QPainter& p, const DrawItem& item, const QTransform& device, const engine::Toggle& toggle) {
  double h = item.size.height();
  // For an object 400 x 100 the box is 70 wide, starts at x 315 and keeps 15 pixels free on the
  // right, above and below.
  double box = std::min(h * 0.7, item.size.width());
  // The box sits on the leading (right) side.
  QRectF r(item.size.width() - box - (h - box) / 2, (h - box) / 2, box, box);
  p.setTransform(device);
  p.setRenderHint(QPainter::Antialiasing);
  QColor ink = FieldTextColor(*item.object);
  if (!toggle.interactable) ink.setAlphaF(0.5);
  p.setPen(QPen(ink, std::max(2.0, box * 0.08)));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(r, box * 0.18, box * 0.18);
  if (toggle.isOn) {
    // The points are fractions of the box, with y growing downwards: down to the low corner at
    // 0.72, then up to the right at 0.3.
    QPainterPath tick;
    tick.moveTo(r.left() + box * 0.22, r.top() + box * 0.52);
    tick.lineTo(r.left() + box * 0.43, r.top() + box * 0.72);
    tick.lineTo(r.left() + box * 0.8, r.top() + box * 0.3);
    p.setPen(QPen(ink, std::max(2.0, box * 0.12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(tick);
  }
}

}  // namespace

// Answers yes only for a video item that is practically opaque, unclipped, not turned, and reaches
// all four device edges. The test is strict because the caller skips everything beneath, and a
// wrong yes would leave part of the screen unpainted. Whether the video is playing is not checked
// here; PaintScene looks at the layout's flag first.
bool HidesWhatIsBelow(const DrawItem& item, const QTransform& screen, QSize device) {
  if (!item.video || device.isEmpty()) return false;
  QTransform t = item.world * screen;
  if (item.opacity < 0.999f || item.clipped || std::abs(t.m12()) > 1e-9 || std::abs(t.m21()) > 1e-9) return false;
  QRectF r = t.mapRect(QRectF(QPointF(0, 0), item.size));
  return r.left() <= 0 && r.top() <= 0 && r.right() >= device.width() && r.bottom() >= device.height();
}

// The image's colour times the button's colour for its state, times 0.8 while pressed: (1, 0.5,
// 0.5) under a white button becomes (0.8, 0.4, 0.4) with alpha unchanged. A button that is not
// interactable shows no press.
engine::Color EffectiveTint(const engine::Object& object, const engine::Image& image, bool pressed) {
  engine::Color tint = image.color;
  if (auto* button = object.Get<engine::Button>()) {
    tint = Multiply(tint, button->interactable ? button->normal_color : button->disabled_color);
    if (pressed && button->interactable) tint = Multiply(tint, {0.8f, 0.8f, 0.8f, 1});
  }
  return tint;
}

// In object pixels; PaintText applies the screen scale later. A height of 100 gives 42, 20 is
// raised to 14, and 200 is held at 64.
float FieldFontSize(double field_height) {
  return static_cast<float>(std::clamp(field_height * 0.42, 14.0, 64.0));
}

// Picks dark ink for a light background and white otherwise, from the colour of the object's own
// image; the sprite's pixels and the button's tint play no part. Pure green weighs 0.7152 and gets
// dark ink, pure red 0.2126 and gets white. An image with alpha of 0.3 or less counts as no
// background.
QColor FieldTextColor(const engine::Object& object) {
  if (auto* image = object.Get<engine::Image>()) {
    const auto& c = image->color;
    double luminance = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
    if (c.a > 0.3f && luminance > 0.6) return QColor(28, 24, 32);
  }
  return QColor(255, 255, 255);
}

void PaintScene(QPainter& p, const SceneLayout& layout, const QTransform& screen, AssetLibrary& assets,
                double now, const PaintState& state) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // `bounds` runs parallel to the items, in reference-screen coordinates. If the sizes differ, the
  // indices cannot be trusted to match, and the items are painted without the dirty-region test
  // and clip.
  bool partial = state.dirty && state.bounds && state.bounds->size() == layout.items.size();
  // A playing video over the whole screen hides everything drawn before it: nothing of that is drawn
  // (nor rendered into the picture cache).
  size_t first = 0;
  QSize device_size = p.device() ? QSize(p.device()->width(), p.device()->height()) : QSize();
  // The last covering video wins: if items 2 and 7 both cover the screen, painting starts with 7
  // itself.
  if (layout.video_playing)
    for (size_t i = 0; i < layout.items.size(); ++i)
      if (HidesWhatIsBelow(layout.items[i], screen, device_size)) first = i;
  for (size_t i = first; i < layout.items.size(); ++i) {
    const DrawItem& item = layout.items[i];
    // Items beyond the end of a shorter mask are left out too.
    if (state.include && (i >= state.include->size() || !(*state.include)[i])) continue;
    if (item.opacity <= 0.002f) continue;
    const engine::Object& o = *item.object;
    if (o.components().empty()) continue;
    if (partial && !state.dirty->intersects(screen.mapRect((*state.bounds)[i]).toAlignedRect())) continue;
    QTransform device = item.world * screen;
    // Clips are read in the painter's current transform, and those below are in device pixels, so
    // the previous item's transform has to go first.
    p.setTransform(QTransform());
    // A partial repaint stays inside its dirty region whatever the painter's own clip.
    if (partial) p.setClipRegion(*state.dirty);
    if (item.clipped) {
      p.setClipRect(screen.mapRect(item.clip), partial ? Qt::IntersectClip : Qt::ReplaceClip);
    } else if (!partial) {
      // Without this, an unclipped item would inherit the clip of the one before it.
      p.setClipping(false);
    }
    // Opacity is applied as things are drawn and is not part of the kept text or turned pictures,
    // so a fade reuses them.
    p.setOpacity(item.opacity);
    // Components paint in the order the object holds them, the later ones on top. A button draws
    // nothing itself; it shows through EffectiveTint on the object's image.
    for (auto& c : o.components()) {
      if (auto* video = dynamic_cast<const engine::Video*>(c.get())) {
        p.setTransform(device);
        PaintVideo(p, QRectF(QPointF(0, 0), item.size), video->clip,
                   video->playing && state.videos_move ? VideoFrameTime(now) : 0);
      } else if (auto* image = dynamic_cast<const engine::Image*>(c.get())) {
        PaintImage(p, item, device, assets, *image, state);
      } else if (auto* label = dynamic_cast<const engine::Label*>(c.get())) {
        TextStyle style;
        style.pixel_size = label->font_size;
        style.bold = label->bold;
        style.color = ToQColor(label->color);
        style.align = label->align;
        style.right_to_left = label->right_to_left;
        PaintText(p, device, item.size, Q(label->text), style);
      } else if (auto* input = dynamic_cast<const engine::InputField*>(c.get())) {
        // Skips only the text of the field being edited; the object's other components are still
        // painted.
        if (state.editing == &o) continue;
        bool empty = input->text.empty();
        bool digits = input->content_type == engine::ContentType::Phone ||
                      input->content_type == engine::ContentType::Integer ||
                      input->content_type == engine::ContentType::Decimal;
        // Emptiness is tested first, so an empty password field shows its placeholder readable,
        // not as bullets.
        QString text = empty                                                  ? ToPersianDigits(Q(input->placeholder))
                       : input->content_type == engine::ContentType::Password ? Masked(input->text)
                       : digits                                               ? ToPersianDigits(Q(input->text))
                                                                              : Q(input->text);
        PaintField(p, item, device, text, empty,
                   digits ? engine::TextAlign::Center : engine::TextAlign::Leading, input->interactable);
      } else if (auto* dropdown = dynamic_cast<const engine::Dropdown*>(c.get())) {
        // A picture takes the leading end; the text keeps to the rest of the field.
        DrawItem text_part = item;
        if (auto picture = dropdown->selected_image();
            picture && PaintDropdownPicture(p, device, item.size, assets, *picture))
          text_part.size.setWidth(DropdownPictureBox(item.size).left());
        PaintField(p, text_part, device, Q(dropdown->selected_text()), false, engine::TextAlign::Leading,
                   dropdown->interactable);
        PaintChevron(p, item, device);
      } else if (auto* toggle = dynamic_cast<const engine::Toggle*>(c.get())) {
        PaintToggle(p, item, device, *toggle);
      }
    }
  }
  // Gives the caller back its own clip, opacity, transform and render hints.
  p.restore();
}

}  // namespace app
