/*
 * Picks the font, alignment and size for screen text and draws it. DrawText takes its size from
 * FittedPixelSize, which measures with the flags of Flags, so the alignment and wrapping in both
 * must change together. Fitted sizes sit in one static cache without a lock, so calls must not
 * overlap across threads. The digit converters work on a copy and leave other characters as they
 * are.
 */
#include "app/persian_text.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>
#include <unordered_map>

namespace app {

namespace {

const QStringList& Families() {
  // The emoji face after the text faces and before the broad fallback: players put emoji in their
  // names, and DejaVu would draw them as bare outlines.
  static const QStringList families{"Noto Sans Arabic UI", "Noto Sans Arabic", "Noto Naskh Arabic UI",
                                    "Noto Sans", "Noto Color Emoji", "DejaVu Sans"};
  return families;
}

int Flags(const TextStyle& style) {
  return static_cast<int>(HorizontalAlignment(style.align) | Qt::AlignVCenter) |
         (style.wrap ? static_cast<int>(Qt::TextWordWrap) : 0);
}

}  // namespace

QFont UiFont(float pixel_size, bool bold) {
  QFont font;
  font.setFamilies(Families());
  // Adding half before the cast rounds to the nearest pixel: 27.6 becomes 28. The lower bound is
  // there because Qt accepts only sizes above zero.
  font.setPixelSize(std::max(1, static_cast<int>(pixel_size + 0.5f)));
  font.setBold(bold);
  font.setStyleStrategy(QFont::PreferAntialias);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

bool PersianFontAvailable() { return QFontDatabase::families().contains("Noto Sans Arabic UI"); }

bool FontCovers(const QString& text) {
  // Checked against the Persian face itself: a fallback face drawing the letter would hide a gap.
  QFont font("Noto Sans Arabic UI");
  QFontMetricsF metrics(font);
  for (char32_t c : text.toUcs4()) {
    if (c == ' ' || c == 0x200C) continue;  // space and the zero-width non-joiner draw nothing
    if (!metrics.inFontUcs4(c)) return false;
  }
  return true;
}

Qt::Alignment HorizontalAlignment(engine::TextAlign align) {
  switch (align) {
    case engine::TextAlign::Center:
      return Qt::AlignHCenter;
    case engine::TextAlign::Leading:
      return Qt::AlignLeading;
    case engine::TextAlign::Trailing:
      return Qt::AlignTrailing;
    case engine::TextAlign::Left:
      return Qt::AlignLeft | Qt::AlignAbsolute;
    case engine::TextAlign::Right:
      return Qt::AlignRight | Qt::AlignAbsolute;
  }
  // Reached only by a value outside the cases above, which is then centred.
  return Qt::AlignHCenter;
}

QString ToAsciiDigits(const QString& text) {
  QString out = text;
  for (QChar& c : out) {
    ushort u = c.unicode();
    // The offset within the block is the digit: U+06F4 minus U+06F0 is 4, which gives '4'.
    if (u >= 0x06F0 && u <= 0x06F9)
      c = QChar('0' + (u - 0x06F0));
    else if (u >= 0x0660 && u <= 0x0669)
      c = QChar('0' + (u - 0x0660));
  }
  return out;
}

QString ToPersianDigits(const QString& text) {
  QString out = text;
  for (QChar& c : out)
    if (c >= QChar('0') && c <= QChar('9')) c = QChar(0x06F0 + (c.unicode() - '0'));
  return out;
}

float FittedPixelSize(const QRectF& rect, const QString& text, const TextStyle& style) {
  if (!style.shrink_to_fit || text.isEmpty() || rect.isEmpty()) return style.pixel_size;
  struct Key {
    QString text;
    int w, h, size, bold, wrap;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      return qHash(k.text) ^ (static_cast<size_t>(k.w) * 73856093u) ^ (static_cast<size_t>(k.h) * 19349663u) ^
             (static_cast<size_t>(k.size) * 83492791u) ^ static_cast<size_t>(k.bold * 2 + k.wrap);
    }
  };
  static std::unordered_map<Key, float, KeyHash> cache;
  // Sizes are cut to whole pixels and the font size to quarters, so boxes 200.2 and 200.9 wide
  // share one entry.
  Key key{text,
          static_cast<int>(rect.width()),
          static_cast<int>(rect.height()),
          static_cast<int>(style.pixel_size * 4),
          style.bold,
          style.wrap};
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  // Emptied as a whole past the limit, so texts that keep changing cannot grow it without end.
  if (cache.size() > 4096) cache.clear();
  float size = style.pixel_size;
  const float floor = style.pixel_size * 0.5f;
  // The true width makes lines break as they will when drawn; the huge height leaves room to
  // measure all of them.
  const QRectF roomy(0, 0, rect.width(), 1e6);
  // Each step takes 8 percent off. From 28 the ninth step gives about 13.2, under the floor of 14,
  // so the loop ends and the size is raised back to 14, whether or not the text fits there.
  while (size > floor) {
    QFontMetricsF metrics(UiFont(size, style.bold));
    QRectF need = metrics.boundingRect(roomy, Flags(style), text);
    if (need.height() <= rect.height() + 0.5 && need.width() <= rect.width() + 0.5) break;
    size *= 0.92f;
  }
  size = std::max(size, floor);
  cache.emplace(std::move(key), size);
  return size;
}

void DrawText(QPainter& painter, const QRectF& rect, const QString& text, const TextStyle& style) {
  if (text.isEmpty() || style.color.alpha() == 0) return;
  QTextOption option(HorizontalAlignment(style.align) | Qt::AlignVCenter);
  option.setTextDirection(style.right_to_left ? Qt::RightToLeft : Qt::LeftToRight);
  option.setWrapMode(style.wrap ? QTextOption::WordWrap : QTextOption::NoWrap);
  painter.setFont(UiFont(FittedPixelSize(rect, text, style), style.bold));
  painter.setPen(style.color);
  painter.drawText(rect, text, option);
}

}  // namespace app
