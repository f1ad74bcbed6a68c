// Text as the screens show it: Persian, right to left, shaped by Qt (HarfBuzz) in an explicit font.
//
// Qt mirrors AlignLeft/AlignRight under a right-to-left direction. Labels say what they mean: "leading"
// and "trailing" follow the text's direction (leading = right for Persian), "left" and "right" are
// absolute and are passed with Qt::AlignAbsolute so nothing mirrors them again.
#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <string>

#include "engine/components.h"

class QPainter;

namespace app {

// Noto Sans Arabic UI (Debian's fonts-noto-ui-core) first; Latin letters fall back to Noto Sans or
// DejaVu Sans.
QFont UiFont(float pixel_size, bool bold = false);
// Whether the Persian face is installed (the client still runs without it, with poorer glyphs).
bool PersianFontAvailable();
// Whether every character of `text` has a glyph in the UI font (no tofu boxes).
bool FontCovers(const QString& text);

inline QString Q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

Qt::Alignment HorizontalAlignment(engine::TextAlign align);

// Persian (U+06F0..) and Arabic-Indic (U+0660..) digits as ASCII digits: a Persian keyboard types the
// former into number fields, which keep ASCII digits.
QString ToAsciiDigits(const QString& text);
// Latin digits shown as Persian ones (what a numeric field holds and sends stays Latin).
QString ToPersianDigits(const QString& text);

struct TextStyle {
  float pixel_size = 28;  // device pixels
  bool bold = false;
  QColor color = Qt::white;
  engine::TextAlign align = engine::TextAlign::Center;
  bool right_to_left = true;
  bool wrap = true;
  bool shrink_to_fit = true;  // long texts shrink (down to half size) rather than spill out of the box
};

// Draws `text` in `rect` (the painter's current coordinates), vertically centred.
void DrawText(QPainter& painter, const QRectF& rect, const QString& text, const TextStyle& style);

// The pixel size DrawText will use after shrinking to fit.
float FittedPixelSize(const QRectF& rect, const QString& text, const TextStyle& style);

}  // namespace app
