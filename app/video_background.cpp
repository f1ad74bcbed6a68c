#include "app/video_background.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <cmath>
#include <numbers>
#include <algorithm>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <vector>

#include "app/animation_look.h"
#include "app/paint_bands.h"

namespace app {

namespace {

VideoLook LookOfName(const std::string& clip) {
  for (auto& w : NameWords(clip)) {
    if (w == "night" || w == "moon" || w == "dark" || w == "darks") return VideoLook::Night;
    if (w == "day" || w == "sun" || w == "morning" || w == "white" || w == "whites") return VideoLook::Day;
  }
  return VideoLook::Dusk;
}

}  // namespace

// Every repaint of a playing video asks for its look: the last name's answer is kept (a scene plays one).
VideoLook VideoLookFor(const std::string& clip) {
  static std::string last;
  static VideoLook look = LookOfName(last);
  if (clip != last) {
    look = LookOfName(clip);
    last = clip;
  }
  return look;
}

namespace {

// A repeatable pseudo-random number in [0, 1) for star i, coordinate k.
double Noise(int i, int k) {
  uint32_t x = static_cast<uint32_t>(i) * 747796405u + static_cast<uint32_t>(k) * 2891336453u + 1u;
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return (x & 0xffffff) / static_cast<double>(0x1000000);
}

void Blob(QPainter& p, QPointF centre, double radius, QColor colour) {
  QRadialGradient g(centre, radius);
  g.setColorAt(0, colour);
  QColor edge = colour;
  edge.setAlpha(0);
  g.setColorAt(1, edge);
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawEllipse(centre, radius, radius);
}

}  // namespace

namespace {

// The soft part of a frame (sky and drifting light): gradients and blobs no smaller than a sixth of
// the screen, smooth enough to draw at an eighth of the resolution and scale up, which is most of what
// keeps a playing video cheap.
constexpr double kSoftDivisor = 8;
void PaintSoftLayer(QPainter& p, double w, double h, VideoLook look, double phase) {
  constexpr double kTau = 2 * std::numbers::pi;
  QLinearGradient sky(0, 0, 0, h);
  if (look == VideoLook::Day) {
    sky.setColorAt(0, QColor(46, 120, 204));
    sky.setColorAt(0.65, QColor(132, 196, 240));
    sky.setColorAt(1, QColor(236, 214, 170));
  } else if (look == VideoLook::Night) {
    sky.setColorAt(0, QColor(8, 10, 34));
    sky.setColorAt(0.7, QColor(26, 22, 66));
    sky.setColorAt(1, QColor(58, 30, 72));
  } else {
    sky.setColorAt(0, QColor(40, 12, 36));
    sky.setColorAt(0.6, QColor(110, 24, 40));
    sky.setColorAt(1, QColor(200, 90, 50));
  }
  p.fillRect(QRectF(0, 0, w, h), sky);
  if (look == VideoLook::Day) {
    Blob(p, QPointF(w * 0.78, h * 0.12), w * 0.35, QColor(255, 244, 200, 150));
    for (int i = 0; i < 5; ++i) {
      double x = std::fmod(Noise(i, 0) + phase * (i % 2 ? 1 : 2), 1.0) * (w * 1.6) - w * 0.3;
      double y = h * (0.08 + 0.4 * Noise(i, 1));
      Blob(p, QPointF(x, y), w * (0.16 + 0.1 * Noise(i, 2)), QColor(255, 255, 255, 110));
    }
  } else if (look == VideoLook::Night) {
    Blob(p, QPointF(w * (0.3 + 0.1 * std::sin(kTau * phase)), h * 0.55), w * 0.7, QColor(70, 40, 120, 70));
  } else {
    for (int i = 0; i < 4; ++i) {
      double a = kTau * (phase + i / 4.0);
      QPointF c(w * (0.5 + 0.35 * std::cos(a)), h * (0.5 + 0.3 * std::sin(a * (i % 2 ? 1 : -1))));
      Blob(p, c, w * 0.55, QColor(255, 120 + 30 * i, 80, 50));
    }
  }
}


// The night's stars over the sky, twinkling with the loop.
void PaintStars(QPainter& p, const QRectF& rect, VideoLook look, double phase) {
  constexpr double kTau = 2 * std::numbers::pi;
  if (look != VideoLook::Night) return;
  double w = rect.width(), h = rect.height();
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 70; ++i) {
    double twinkle = 0.5 + 0.5 * std::sin(kTau * (phase * (2 + i % 3) + Noise(i, 3)));
    QColor star(255, 255, 240, static_cast<int>(60 + 170 * twinkle));
    double r = std::max(1.0, w * 0.0025 * (1 + 1.5 * Noise(i, 4)));
    p.setBrush(star);
    p.drawEllipse(QPointF(rect.left() + Noise(i, 0) * w, rect.top() + Noise(i, 1) * h * 0.75), r, r);
  }
}

// Bilinear enlargement, in 8-bit fixed point. The taps: for each output pixel, the first of the two
// source pixels it is blended from and the second one's weight (0..256).
void Taps(int from, int to, std::vector<int>& i0, std::vector<int>& wt) {
  i0.resize(to);
  wt.resize(to);
  for (int x = 0; x < to; ++x) {
    double s = std::clamp((x + 0.5) * from / to - 0.5, 0.0, from - 1.0);
    int k = std::min(static_cast<int>(s), std::max(0, from - 2));
    i0[x] = k;
    wt[x] = from < 2 ? 0 : static_cast<int>(std::lround((s - k) * 256));
  }
}

__attribute__((optimize("O3"))) void Blend(const uint8_t* a, const uint8_t* b, uint8_t* out, int n, int w) {
  int i = 0;
#ifdef __SSE2__
  // Sixteen bytes at a time in 16-bit lanes: (a * (256 - w) + b * w) >> 8 never exceeds 16 bits.
  const __m128i zero = _mm_setzero_si128();
  const __m128i wa = _mm_set1_epi16(static_cast<short>(256 - w)), wb = _mm_set1_epi16(static_cast<short>(w));
  for (; i + 16 <= n; i += 16) {
    __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), wa),
                               _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), wb));
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), wa),
                               _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), wb));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8)));
  }
#endif
  for (; i < n; ++i) out[i] = static_cast<uint8_t>((a[i] * (256 - w) + b[i] * w) >> 8);
}

// The frame of a playing video at the size it is drawn, made once per frame of the loop. It keeps the
// soft layer widened to the full width only (rows first): any row of the full-size frame is then one
// blend of two of these rows, made on its way to the window, and the frame holds a sixteenth of a
// full picture's memory. Looks with stars keep the whole picture (the stars are drawn sharp over it).
struct WideFrame {
  VideoLook look = VideoLook::Dusk;
  double phase = -1;
  QSizeF rect;
  QSize size;
  int rows = 0;                // of the soft layer
  std::vector<uint32_t> wide;  // rows x size.width()
  std::vector<int> y0, wy;     // per output row: the first wide row and the second one's weight
  QImage soft;                 // the soft layer the rows were widened from
  QImage full;

  VideoRows::Row Source(int y) const {
    if (!full.isNull()) {
      auto* row = reinterpret_cast<const uint32_t*>(full.constScanLine(y));
      return {row, row, 0};
    }
    const uint32_t* a = wide.data() + static_cast<size_t>(y0[y]) * size.width();
    return {a, a + (rows > 1 ? size.width() : 0), wy[y]};
  }

  void Row(int y, int x, int n, uint32_t* out) const {
    if (!full.isNull()) {
      std::memcpy(out, reinterpret_cast<const uint32_t*>(full.constScanLine(y)) + x, n * sizeof(uint32_t));
      return;
    }
    const uint32_t* a = wide.data() + static_cast<size_t>(y0[y]) * size.width() + x;
    const uint32_t* b = a + (rows > 1 ? size.width() : 0);
    Blend(reinterpret_cast<const uint8_t*>(a), reinterpret_cast<const uint8_t*>(b), reinterpret_cast<uint8_t*>(out),
          n * 4, wy[y]);
  }
};

__attribute__((optimize("O3"))) void BlendEach(const uint8_t* a, const uint8_t* b, const uint16_t* w, uint8_t* out,
                                                int n) {
  for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((a[i] * (256 - w[i]) + b[i] * w[i]) >> 8);
}

#ifdef __SSE2__
// Output pixels [0, n) of a widened row (n even): pixel x blends source pixels x0[x] and x0[x] + 1 with
// the weights pair[8x..8x+7] (the first's four times, then the second's), as BlendEach does.
__attribute__((optimize("O3"))) void WidenPairs(const uint32_t* src, const int* x0, const uint16_t* pair,
                                                uint32_t* out, int n) {
  const __m128i zero = _mm_setzero_si128(), alpha = _mm_set1_epi32(static_cast<int>(0xff000000u));
  for (int x = 0; x < n; x += 2) {
    __m128i p0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + x0[x]));
    __m128i p1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + x0[x + 1]));
    __m128i v = _mm_or_si128(_mm_unpacklo_epi64(p0, p1), alpha);
    __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(v, zero),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(pair + x * 8)));
    __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(v, zero),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(pair + x * 8 + 8)));
    lo = _mm_add_epi16(lo, _mm_srli_si128(lo, 8));
    hi = _mm_add_epi16(hi, _mm_srli_si128(hi, 8));
    __m128i sum = _mm_srli_epi16(_mm_unpacklo_epi64(lo, hi), 8);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(sum, sum));
  }
}
#endif

// Widens each row of `source` to `W` pixels into `wide`; rows equal to those of `last` (the soft layer
// the rows were last widened from, same size) are left as they are.
void Widen(const QImage& source, int W, std::vector<uint32_t>& wide, const QImage& last) {
  QImage low = source.convertToFormat(QImage::Format_RGB32);
  int lw = low.width(), lh = low.height();
  std::vector<int> x0, wx;
  Taps(lw, W, x0, wx);
  int x1 = lw > 1 ? 1 : 0;
  bool keep = last.size() == low.size() && last.format() == low.format() && wide.size() == static_cast<size_t>(lh) * W;
  wide.resize(static_cast<size_t>(lh) * W);
#ifdef __SSE2__
  // Two output pixels a step: each one's two source pixels side by side in one load, times their
  // weights in 16-bit lanes, the halves added.
  std::vector<uint16_t> pair(static_cast<size_t>(W) * 8);
  for (int x = 0; x < W; ++x)
    for (int k = 0; k < 4; ++k) {
      pair[x * 8 + k] = static_cast<uint16_t>(256 - wx[x]);
      pair[x * 8 + 4 + k] = static_cast<uint16_t>(wx[x]);
    }
  int paired = lw > 1 ? W / 2 * 2 : 0;
#else
  int paired = 0;
#endif
  // The rest: the two source pixels of every output pixel side by side, then one blend per byte that
  // the compiler vectorises.
  std::vector<uint32_t> a(W), b(W);
  std::vector<uint16_t> weight(static_cast<size_t>(W) * 4);
  for (int x = 0; x < W; ++x)
    for (int k = 0; k < 4; ++k) weight[x * 4 + k] = static_cast<uint16_t>(wx[x]);
  for (int y = 0; y < lh; ++y) {
    auto* src = reinterpret_cast<const uint32_t*>(low.constScanLine(y));
    if (keep && std::memcmp(src, last.constScanLine(y), lw * sizeof(uint32_t)) == 0) continue;
    uint32_t* dst = wide.data() + static_cast<size_t>(y) * W;
#ifdef __SSE2__
    WidenPairs(src, x0.data(), pair.data(), dst, paired);
#endif
    if (paired == W) continue;
    for (int x = paired; x < W; ++x) {
      a[x] = src[x0[x]] | 0xff000000u;
      b[x] = src[x0[x] + x1] | 0xff000000u;
    }
    BlendEach(reinterpret_cast<const uint8_t*>(a.data() + paired), reinterpret_cast<const uint8_t*>(b.data() + paired),
              weight.data() + paired * 4, reinterpret_cast<uint8_t*>(dst + paired), (W - paired) * 4);
  }
}

// Where a video's rectangle lands on the device, when it is drawn upright.
struct Placement {
  bool upright = false;
  QPoint at;
  QSize size;
  QSize low;
};

Placement Place(const QRectF& rect, const QTransform& m) {
  Placement place;
  QRectF device = m.mapRect(rect);
  place.low = QSize(std::clamp(static_cast<int>(device.width() / kSoftDivisor), 16, 512),
                    std::clamp(static_cast<int>(device.height() / kSoftDivisor), 16, 512));
  place.upright = std::abs(m.m12()) < 1e-9 && std::abs(m.m21()) < 1e-9 && m.m11() > 0 && m.m22() > 0 &&
                  device.width() >= 1 && device.height() >= 1;
  place.size = QSize(static_cast<int>(std::lround(device.width())), static_cast<int>(std::lround(device.height())));
  place.at = QPoint(static_cast<int>(std::round(device.left())), static_cast<int>(std::round(device.top())));
  return place;
}

double PhaseOf(double t) { return std::fmod(t, kVideoLoopSeconds) / kVideoLoopSeconds; }  // 0..1 over the loop

// The soft layer of a frame at `low` pixels. The same frame serves every partial repaint under it and
// the comparison with the next one: the last few are kept.
QImage SoftFrame(VideoLook look, double phase, QSizeF rect, QSize low) {
  struct Soft {
    VideoLook look;
    double phase;
    QSizeF rect;
    QSize low;
    QImage image;
  };
  static std::vector<Soft> recent;
  for (const Soft& r : recent)
    if (r.look == look && r.phase == phase && r.rect == rect && r.low == low) return r.image;
  QImage soft(low, QImage::Format_RGB32);
  QPainter sp(&soft);
  sp.setRenderHint(QPainter::Antialiasing, false);
  sp.scale(low.width() / rect.width(), low.height() / rect.height());
  PaintSoftLayer(sp, rect.width(), rect.height(), look, phase);
  sp.end();
  if (recent.size() >= 4) recent.erase(recent.begin());
  recent.push_back({look, phase, rect, low, soft});
  return soft;
}

const WideFrame& FrameFor(VideoLook look, double phase, const QRectF& rect, const Placement& place) {
  static WideFrame frame;
  if (frame.size == place.size && frame.look == look && frame.phase == phase && frame.rect == rect.size())
    return frame;
  // The next frame is written over the last one: one frame's memory, not two.
  QImage soft = SoftFrame(look, phase, rect.size(), place.low);
  bool same_size = frame.size == place.size && frame.rect == rect.size();
  frame.look = look;
  frame.phase = phase;
  frame.rect = rect.size();
  frame.size = place.size;
  frame.rows = soft.height();
  Widen(soft, place.size.width(), frame.wide, same_size ? frame.soft : QImage());
  frame.soft = soft;
  Taps(soft.height(), place.size.height(), frame.y0, frame.wy);
  if (look != VideoLook::Night) {
    frame.full = QImage();
    return frame;
  }
  // The picture is made from the widened rows: while it is made, Row must not read the last one.
  QImage full = frame.full.size() == place.size ? frame.full : QImage(place.size, QImage::Format_RGB32);
  frame.full = QImage();
  for (int y = 0; y < place.size.height(); ++y)
    frame.Row(y, 0, place.size.width(), reinterpret_cast<uint32_t*>(full.scanLine(y)));
  frame.full = full;
  QPainter fp(&frame.full);
  fp.setRenderHint(QPainter::Antialiasing);
  fp.scale(place.size.width() / rect.width(), place.size.height() / rect.height());
  fp.translate(-rect.left(), -rect.top());
  PaintStars(fp, rect, look, phase);
  return frame;
}

}  // namespace

void ScaleUp(const QImage& source, QSize size, QImage& out) {
  if (out.size() != size || out.format() != QImage::Format_RGB32) out = QImage(size, QImage::Format_RGB32);
  int W = size.width(), H = size.height();
  if (source.width() < 1 || source.height() < 1 || W < 1 || H < 1) return;
  WideFrame frame;
  frame.size = size;
  frame.rows = source.height();
  Widen(source, W, frame.wide, QImage());
  Taps(source.height(), H, frame.y0, frame.wy);
  for (int y = 0; y < H; ++y) frame.Row(y, 0, W, reinterpret_cast<uint32_t*>(out.scanLine(y)));
}

bool VideoPixels(const std::string& clip, double t, const QRectF& rect, const QTransform& device, const QRect& area,
                 QImage& out, QPoint at) {
  if (rect.width() <= 0 || rect.height() <= 0) return false;
  Placement place = Place(rect, device);
  if (!place.upright) return false;
  const WideFrame& frame = FrameFor(VideoLookFor(clip), PhaseOf(t), rect, place);
  QRect inside = area & QRect(place.at, place.size);
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(out.scanLine(y - area.top() + at.y())) + (inside.left() - area.left() + at.x());
    frame.Row(y - place.at.y(), inside.left() - place.at.x(), inside.width(), row);
  }
  return true;
}

bool VideoRows::Prepare(const std::string& clip, double t, const QRectF& rect, const QTransform& device) {
  frame_ = nullptr;
  area_ = QRect();
  if (rect.width() <= 0 || rect.height() <= 0) return false;
  Placement place = Place(rect, device);
  if (!place.upright) return false;
  frame_ = &FrameFor(VideoLookFor(clip), PhaseOf(t), rect, place);
  area_ = QRect(place.at, place.size);
  return true;
}

VideoRows::Row VideoRows::At(int y) const {
  return static_cast<const WideFrame*>(frame_)->Source(y - area_.top());
}

QRegion VideoChange(const std::string& clip, double from, double to, const QRectF& rect, const QTransform& device) {
  if (PhaseOf(from) == PhaseOf(to)) return {};
  Placement place = Place(rect, device);
  QRect whole = device.mapRect(rect).toAlignedRect();
  VideoLook look = VideoLookFor(clip);
  if (!place.upright || look == VideoLook::Night) return whole;
  QImage a = SoftFrame(look, PhaseOf(from), rect.size(), place.low);
  QImage b = SoftFrame(look, PhaseOf(to), rect.size(), place.low);
  int width = a.width(), height = a.height();
  // The changed span of each soft row, then strips of a few rows each with the span of its rows: a
  // cloud passing high up does not repaint the width of the sky under it.
  constexpr int kStripRows = 8;
  double sx = static_cast<double>(place.size.width()) / width, sy = static_cast<double>(place.size.height()) / height;
  std::vector<int> left(height, width), right(height, -1);
  for (int y = 0; y < height; ++y) {
    auto* ra = reinterpret_cast<const uint32_t*>(a.constScanLine(y));
    auto* rb = reinterpret_cast<const uint32_t*>(b.constScanLine(y));
    if (std::memcmp(ra, rb, width * sizeof(uint32_t)) == 0) continue;
    int l = 0, r = width - 1;
    while (ra[l] == rb[l]) ++l;
    while (ra[r] == rb[r]) --r;
    left[y] = l;
    right[y] = r;
  }
  QRegion changed;
  for (int top = 0; top < height; top += kStripRows) {
    // A soft pixel reaches the output pixels blended from it: up to one soft pixel either side.
    int l = width, r = -1;
    for (int y = std::max(0, top - 1); y < std::min(height, top + kStripRows + 1); ++y) {
      l = std::min(l, left[y]);
      r = std::max(r, right[y]);
    }
    if (r < 0) continue;
    int bottom = std::min(height, top + kStripRows) - 1;
    QRect box(QPoint(static_cast<int>(std::floor((l - 1) * sx)) - 1, static_cast<int>(std::floor((top - 0.5) * sy)) - 1),
              QPoint(static_cast<int>(std::ceil((r + 2) * sx)) + 1, static_cast<int>(std::ceil((bottom + 1.5) * sy)) + 1));
    changed += box.translated(place.at) & whole;
  }
  return changed;
}

void PaintVideo(QPainter& p, const QRectF& rect, const std::string& clip, double t) {
  double phase = PhaseOf(t);
  double w = rect.width(), h = rect.height();
  if (w <= 0 || h <= 0) return;
  VideoLook look = VideoLookFor(clip);
  QTransform m = p.transform();
  Placement place = Place(rect, m);
  if (place.upright) {
    // Only the rows the painter may touch are made, a band at a time, and copied to the device.
    QRect area(place.at, place.size);
    p.save();
    p.setTransform(QTransform());
    if (p.hasClipping()) area &= p.clipBoundingRect().toAlignedRect();
    static QImage band;
    if (!area.isEmpty() && (band.width() < area.width() || band.height() < kPaintBand))
      band = QImage(std::max(band.width(), area.width()), kPaintBand, QImage::Format_RGB32);
    for (int y = area.top(); y <= area.bottom(); y += kPaintBand) {
      QRect rows(area.left(), y, area.width(), std::min(kPaintBand, area.bottom() + 1 - y));
      VideoPixels(clip, t, rect, m, rows, band, QPoint(0, 0));
      p.drawImage(rows.topLeft(), band, QRect(QPoint(0, 0), rows.size()));
    }
    p.restore();
    return;
  }
  QImage soft = SoftFrame(look, phase, rect.size(), place.low);
  p.save();
  p.setClipRect(rect, Qt::IntersectClip);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(rect, soft);
  PaintStars(p, rect, look, phase);
  p.restore();
}

}  // namespace app
