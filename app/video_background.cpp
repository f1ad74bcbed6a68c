#include "app/video_background.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <cmath>
#include <numbers>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/animation_look.h"
#include "app/paint_bands.h"

namespace app {

VideoLook VideoLookFor(const std::string& clip) {
  for (auto& w : NameWords(clip)) {
    if (w == "night" || w == "moon" || w == "dark" || w == "darks") return VideoLook::Night;
    if (w == "day" || w == "sun" || w == "morning" || w == "white" || w == "whites") return VideoLook::Day;
  }
  return VideoLook::Dusk;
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

// Bilinear enlargement of an opaque picture, rows first then columns, in 8-bit fixed point: a few
// times cheaper than a general transformed drawing of the same size.
__attribute__((optimize("O3"))) void Blend(const uint8_t* a, const uint8_t* b, uint8_t* out, int n, int w) {
  for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((a[i] * (256 - w) + b[i] * w) >> 8);
}

}  // namespace

void ScaleUp(const QImage& source, QSize size, QImage& out) {
  QImage low = source.convertToFormat(QImage::Format_RGB32);
  int lw = low.width(), lh = low.height(), W = size.width(), H = size.height();
  if (out.size() != size || out.format() != QImage::Format_RGB32) out = QImage(size, QImage::Format_RGB32);
  if (lw < 1 || lh < 1 || W < 1 || H < 1) return;
  auto taps = [](int from, int to, std::vector<int>& i0, std::vector<int>& wt) {
    i0.resize(to);
    wt.resize(to);
    for (int x = 0; x < to; ++x) {
      double s = std::clamp((x + 0.5) * from / to - 0.5, 0.0, from - 1.0);
      int k = std::min(static_cast<int>(s), std::max(0, from - 2));
      i0[x] = k;
      wt[x] = from < 2 ? 0 : static_cast<int>(std::lround((s - k) * 256));
    }
  };
  std::vector<int> x0, wx, y0, wy;
  taps(lw, W, x0, wx);
  taps(lh, H, y0, wy);
  int x1 = lw > 1 ? 1 : 0;
  std::vector<uint32_t> wide(static_cast<size_t>(lh) * W);
  for (int y = 0; y < lh; ++y) {
    auto* src = reinterpret_cast<const uint32_t*>(low.constScanLine(y));
    uint32_t* dst = wide.data() + static_cast<size_t>(y) * W;
    for (int x = 0; x < W; ++x) {
      uint32_t a = src[x0[x]], b = src[x0[x] + x1];
      uint32_t w = static_cast<uint32_t>(wx[x]), v = 256 - w;
      uint32_t rb = (((a & 0xff00ff) * v + (b & 0xff00ff) * w) >> 8) & 0xff00ff;
      uint32_t ag = ((((a >> 8) & 0xff00ff) * v + ((b >> 8) & 0xff00ff) * w)) & 0xff00ff00;
      dst[x] = rb | ag | 0xff000000u;
    }
  }
  int y1 = lh > 1 ? 1 : 0;
  for (int y = 0; y < H; ++y) {
    const uint32_t* a = wide.data() + static_cast<size_t>(y0[y]) * W;
    const uint32_t* b = wide.data() + static_cast<size_t>(y0[y] + y1) * W;
    Blend(reinterpret_cast<const uint8_t*>(a), reinterpret_cast<const uint8_t*>(b), out.scanLine(y), W * 4, wy[y]);
  }
}

namespace {
}  // namespace

void PaintVideo(QPainter& p, const QRectF& rect, const std::string& clip, double t) {
  double phase = std::fmod(t, kVideoLoopSeconds) / kVideoLoopSeconds;  // 0..1 over the loop
  double w = rect.width(), h = rect.height();
  if (w <= 0 || h <= 0) return;
  VideoLook look = VideoLookFor(clip);
  QRectF device = p.transform().mapRect(rect);
  QSize low(std::clamp(static_cast<int>(device.width() / kSoftDivisor), 16, 512),
            std::clamp(static_cast<int>(device.height() / kSoftDivisor), 16, 512));
  // The same frame is painted again for every partial repaint under it: keep the last few.
  struct Soft {
    VideoLook look;
    double phase;
    QSizeF rect;
    QSize low;
    QImage image;
  };
  static std::vector<Soft> recent;
  QImage soft;
  for (const Soft& r : recent)
    if (r.look == look && r.phase == phase && r.rect == rect.size() && r.low == low) soft = r.image;
  if (soft.isNull()) {
    soft = QImage(low, QImage::Format_RGB32);
    QPainter sp(&soft);
    sp.setRenderHint(QPainter::Antialiasing, false);
    sp.scale(low.width() / w, low.height() / h);
    PaintSoftLayer(sp, w, h, look, phase);
    if (recent.size() >= 4) recent.erase(recent.begin());
    recent.push_back({look, phase, rect.size(), low, soft});
  }
  QTransform m = p.transform();
  bool upright = std::abs(m.m12()) < 1e-9 && std::abs(m.m21()) < 1e-9 && m.m11() > 0 && m.m22() > 0;
  if (upright && device.width() >= 1 && device.height() >= 1) {
    // The frame at the size it is drawn, made once per frame of the loop: every repaint under it is
    // then a plain copy of pixels.
    struct Frame {
      VideoLook look;
      double phase;
      QSizeF rect;
      QImage image;
    };
    static Frame last{};
    QSize size(static_cast<int>(std::lround(device.width())), static_cast<int>(std::lround(device.height())));
    if (last.image.size() != size || last.look != look || last.phase != phase || last.rect != rect.size()) {
      // The next frame is written over the last one: one frame's memory, not two.
      last.look = look;
      last.phase = phase;
      last.rect = rect.size();
      ScaleUp(soft, size, last.image);
      QPainter fp(&last.image);
      fp.setRenderHint(QPainter::Antialiasing);
      fp.scale(size.width() / w, size.height() / h);
      fp.translate(-rect.left(), -rect.top());
      PaintStars(fp, rect, look, phase);
    }
    p.save();
    p.setTransform(QTransform());
    QPoint at(static_cast<int>(std::round(device.left())), static_cast<int>(std::round(device.top())));
    InBands(p, QRect(at, size), [&] { p.drawImage(at, last.image); });
    p.restore();
    return;
  }
  p.save();
  p.setClipRect(rect, Qt::IntersectClip);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(rect, soft);
  PaintStars(p, rect, look, phase);
  p.restore();
}

}  // namespace app
