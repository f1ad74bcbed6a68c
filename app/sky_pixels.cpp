/*
 * Blends rows of sky under a premultiplied overlay, straight into the image a painter draws on.
 * PaintSkyIntoPicture checks that the image and the painter's offset allow this, clips the region
 * itself, then passes each row to SourceOverRow beside the video and to SkyUnderOverlayRow within
 * it. The latter works eight, four or one pixel at a time, depending on the processor and the
 * build. All these paths round alike, so a row can change from one to the next partway without a
 * visible seam.
 */
#include "app/sky_pixels.h"

#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <cmath>
#ifdef __SSE2__
#include <immintrin.h>
#endif

#include "app/video_background.h"

namespace app {

namespace {

// Counts the calls of PaintSkyIntoPicture that succeeded, not rows or pixels.
uint64_t writes = 0;

// Qt's rounding of x * a / 255 for each byte of x at once (a in 0..255).
inline uint32_t ByteMul(uint32_t x, uint32_t a) {
  // Two channels are multiplied at once, each in its own 16-bit lane. For byte 200 and a = 128:
  // 25600 + 100 + 128 = 25828, and the high byte is 100.
  uint32_t t = (x & 0xff00ffu) * a;
  t = ((t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
  x = ((x >> 8) & 0xff00ffu) * a;
  // No final shift here: the results already sit in the high bytes, where these two channels
  // belong.
  x = (x + ((x >> 8) & 0xff00ffu) + 0x800080u) & 0xff00ff00u;
  return x | t;
}

// s is premultiplied, so only d is scaled, and the sum stays within each byte because no colour
// exceeds its alpha. 0x80808080 over 0xff000000 gives 0xff808080; an opaque d stays opaque.
inline uint32_t Over(uint32_t s, uint32_t d) {
  uint32_t alpha = s >> 24;
  if (alpha == 255) return s;
  if (alpha == 0) return d;
  return s + ByteMul(d, 255 - alpha);
}

// w is out of 256 and the result is rounded down: 100 and 200 with w = 64 give (19200 + 12800) >>
// 8 = 125.
inline uint32_t Lerp(uint32_t a, uint32_t b, uint32_t w) {
  uint32_t out = 0;
  for (int k = 0; k < 32; k += 8)
    out |= ((((a >> k) & 0xff) * (256 - w) + ((b >> k) & 0xff) * w) >> 8) << k;
  return out;
}

#ifdef __SSE2__
// Four pixels of `s` source-over onto `d`, as Qt's SSE2 blend does it.
inline __m128i Over4(__m128i s, __m128i d) {
  const __m128i color = _mm_set1_epi32(0x00ff00ff), half = _mm_set1_epi16(0x80), full = _mm_set1_epi16(0xff);
  __m128i alpha = _mm_srli_epi32(s, 24);
  // Copies each pixel's alpha into both of its 16-bit lanes, so that one multiplication serves two
  // channels.
  alpha = _mm_shufflelo_epi16(alpha, _MM_SHUFFLE(2, 2, 0, 0));
  alpha = _mm_shufflehi_epi16(alpha, _MM_SHUFFLE(2, 2, 0, 0));
  alpha = _mm_sub_epi16(full, alpha);
  __m128i ag = _mm_mullo_epi16(_mm_srli_epi16(d, 8), alpha);
  __m128i rb = _mm_mullo_epi16(_mm_and_si128(d, color), alpha);
  ag = _mm_add_epi16(_mm_add_epi16(ag, _mm_srli_epi16(ag, 8)), half);
  rb = _mm_add_epi16(_mm_add_epi16(rb, _mm_srli_epi16(rb, 8)), half);
  return _mm_add_epi8(s, _mm_or_si128(_mm_andnot_si128(color, ag), _mm_srli_epi16(rb, 8)));
}

// Four pixels blended byte by byte from `a` and `b` (weights in 16-bit lanes), as VideoPixels does it.
inline __m128i Lerp4(__m128i a, __m128i b, __m128i wa, __m128i wb) {
  const __m128i zero = _mm_setzero_si128();
  // The weights add up to 256, so a lane reaches 255 * 256 = 65280 at most and fits 16 unsigned
  // bits. The shift must therefore be the logical one.
  __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), wa),
                             _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), wb));
  __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), wa),
                             _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), wb));
  return _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8));
}

// Unaligned access, because a row may start at any pixel.
inline __m128i Load(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
#endif

// With kLerp false, b and weight have no effect. Groups whose overlay is wholly opaque or wholly
// transparent skip the blend, and the opaque ones do not even read the sky.
template <bool kLerp>
__attribute__((optimize("O3"))) void SkyRow(const uint32_t* a, const uint32_t* b, int weight, const uint32_t* over,
                                            uint32_t* out, int n) {
  int i = 0;
#ifdef __SSE2__
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000u)), zero = _mm_setzero_si128();
  const __m128i wa = _mm_set1_epi16(static_cast<short>(256 - weight)), wb = _mm_set1_epi16(static_cast<short>(weight));
  for (; i + 4 <= n; i += 4) {
    __m128i s = Load(over + i);
    __m128i sa = _mm_and_si128(s, alpha);
    // The mask has one bit per byte, so 0xffff means that all four alphas matched.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, alpha)) == 0xffff) {
      Store(out + i, s);
      continue;
    }
    __m128i sky = kLerp ? Lerp4(Load(a + i), Load(b + i), wa, wb) : Load(a + i);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, zero)) == 0xffff) {
      Store(out + i, sky);
      continue;
    }
    Store(out + i, Over4(s, sky));
  }
#endif
  // Finishes what the vector loop left: of 10 pixels, the last 2. Without SSE2 it does the whole
  // row.
  for (; i < n; ++i) out[i] = Over(over[i], kLerp ? Lerp(a[i], b[i], weight) : a[i]);
}

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define MAFIA_SKY_AVX2 1
// The same in eight pixels a step, on processors that have AVX2 (the build's baseline is SSE2).
__attribute__((target("avx2"))) inline __m256i Over8(__m256i s, __m256i d) {
  const __m256i color = _mm256_set1_epi32(0x00ff00ff), half = _mm256_set1_epi16(0x80), full = _mm256_set1_epi16(0xff);
  __m256i alpha = _mm256_srli_epi32(s, 24);
  alpha = _mm256_shufflelo_epi16(alpha, _MM_SHUFFLE(2, 2, 0, 0));
  alpha = _mm256_shufflehi_epi16(alpha, _MM_SHUFFLE(2, 2, 0, 0));
  alpha = _mm256_sub_epi16(full, alpha);
  __m256i ag = _mm256_mullo_epi16(_mm256_srli_epi16(d, 8), alpha);
  __m256i rb = _mm256_mullo_epi16(_mm256_and_si256(d, color), alpha);
  ag = _mm256_add_epi16(_mm256_add_epi16(ag, _mm256_srli_epi16(ag, 8)), half);
  rb = _mm256_add_epi16(_mm256_add_epi16(rb, _mm256_srli_epi16(rb, 8)), half);
  return _mm256_add_epi8(s, _mm256_or_si256(_mm256_andnot_si256(color, ag), _mm256_srli_epi16(rb, 8)));
}

// Unpacking and packing both work within each 128-bit half, so the pixels come back in their
// original order.
__attribute__((target("avx2"))) inline __m256i Lerp8(__m256i a, __m256i b, __m256i wa, __m256i wb) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(a, zero), wa),
                                _mm256_mullo_epi16(_mm256_unpacklo_epi8(b, zero), wb));
  __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(a, zero), wa),
                                _mm256_mullo_epi16(_mm256_unpackhi_epi8(b, zero), wb));
  return _mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8));
}

__attribute__((target("avx2"))) inline __m256i Load8(const uint32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Compiled for AVX2 whatever the build's baseline, so it may be called only after HasAvx2 has said
// yes; other processors would stop on an illegal instruction.
template <bool kLerp>
__attribute__((target("avx2"), optimize("O3"))) void SkyRowAvx2(const uint32_t* a, const uint32_t* b, int weight,
                                                                const uint32_t* over, uint32_t* out, int n) {
  int i = 0;
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xff000000u)), zero = _mm256_setzero_si256();
  const __m256i wa = _mm256_set1_epi16(static_cast<short>(256 - weight)),
                wb = _mm256_set1_epi16(static_cast<short>(weight));
  for (; i + 8 <= n; i += 8) {
    __m256i s = Load8(over + i);
    __m256i sa = _mm256_and_si256(s, alpha);
    auto* to = reinterpret_cast<__m256i*>(out + i);
    // All 32 mask bits set read as -1 in a signed int.
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(sa, alpha)) == -1) {
      _mm256_storeu_si256(to, s);
      continue;
    }
    __m256i sky = kLerp ? Lerp8(Load8(a + i), Load8(b + i), wa, wb) : Load8(a + i);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(sa, zero)) == -1) {
      _mm256_storeu_si256(to, sky);
      continue;
    }
    _mm256_storeu_si256(to, Over8(s, sky));
  }
  // Of 13 pixels, 8 are done above, then SkyRow does 4 with SSE2 and 1 singly.
  if (i < n) SkyRow<kLerp>(a + i, b + i, weight, over + i, out + i, n - i);
}

bool wide_vectors = true;

bool HasAvx2() {
  // The processor is asked once, but wide_vectors is read on each call, so UseWideVectors takes
  // effect from the next row.
  static const bool has = __builtin_cpu_supports("avx2");
  return has && wide_vectors;
}
#endif

}  // namespace

// Blends in place. Groups of four wholly transparent pixels are left unwritten, and n = 0 does
// nothing, which PaintSkyIntoPicture relies on for empty strips beside the video.
__attribute__((optimize("O3"))) void SourceOverRow(const uint32_t* over, uint32_t* dst, int n) {
  int i = 0;
#ifdef __SSE2__
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000u)), zero = _mm_setzero_si128();
  for (; i + 4 <= n; i += 4) {
    __m128i s = Load(over + i);
    __m128i sa = _mm_and_si128(s, alpha);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, zero)) == 0xffff) continue;
    Store(dst + i, _mm_movemask_epi8(_mm_cmpeq_epi32(sa, alpha)) == 0xffff ? s : Over4(s, Load(dst + i)));
  }
#endif
  for (; i < n; ++i) dst[i] = Over(over[i], dst[i]);
}

void SkyUnderOverlayRow(const uint32_t* a, const uint32_t* b, int weight, const uint32_t* over, uint32_t* out,
                        int n) {
  // At weight 0, or with both frames the same, the sky is simply a. Passing a twice then means b
  // is never read.
  bool lerp = weight != 0 && a != b;
#ifdef MAFIA_SKY_AVX2
  if (HasAvx2()) {
    lerp ? SkyRowAvx2<true>(a, b, weight, over, out, n) : SkyRowAvx2<false>(a, a, 0, over, out, n);
    return;
  }
#endif
  lerp ? SkyRow<true>(a, b, weight, over, out, n) : SkyRow<false>(a, a, 0, over, out, n);
}

// Returns false before any pixel is written if the target does not qualify, so the caller can
// still paint another way. The region is in window pixels, and the overlay is indexed by them too.
bool PaintSkyIntoPicture(QPainter& p, const QRegion& region, const VideoRows& sky, const QImage& overlay) {
  QPaintEngine* engine = p.paintEngine();
  QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
  // The cast below is valid only for a QImage, so any other device is refused first.
  if (!device || device->devType() != QInternal::Image) return false;
  auto* picture = static_cast<QImage*>(device);
  QImage::Format format = picture->format();
  // Every pixel written is opaque: the same bytes in each of these formats.
  if (format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_RGB32 &&
      format != QImage::Format_ARGB32)
    return false;
  if (picture->devicePixelRatio() != 1 || overlay.format() != QImage::Format_ARGB32_Premultiplied) return false;
  // With the painter's own transform gone, what is left is where the window lies in the picture (a
  // widget inside its top-level window, a render at an offset).
  p.save();
  p.setTransform(QTransform());
  QTransform m = p.deviceTransform();
  p.restore();
  // Rows are copied pixel for pixel, so only a shift by whole pixels will do; scaling, rotation or
  // a fractional offset is refused.
  if (m.type() > QTransform::TxTranslate) return false;
  int dx = static_cast<int>(std::lround(m.dx())), dy = static_cast<int>(std::lround(m.dy()));
  if (dx != m.dx() || dy != m.dy()) return false;
  // From here the region is in picture pixels. Cutting it to both the picture and the shifted
  // overlay keeps the row pointers below inside both images.
  QRegion target = region.translated(dx, dy) & picture->rect() & overlay.rect().translated(dx, dy);
  // The painter keeps to the system clip (the paint event's region) whatever its own clip is: so must we.
  QRegion system = engine->systemClip();
  // An empty system clip means that none is set, not that nothing may be painted.
  if (!system.isEmpty()) target &= system;
  // The raster engine writes these same bytes; asking for writable bits could detach a shared picture
  // from the engine's.
  auto* bits = const_cast<uchar*>(picture->constBits());
  const qsizetype stride = picture->bytesPerLine();
  const QRect video = sky.area();
  for (const QRect& r : target) {
    // Window pixels from here on.
    int left = r.left() - dx, right = r.right() + 1 - dx;
    int sky_left = std::max(left, video.left()), sky_right = std::min(right, video.right() + 1);
    for (int y = r.top() - dy; y <= r.bottom() - dy; ++y) {
      // Shifted by dx so that out and over take the same window x as index.
      auto* out = reinterpret_cast<uint32_t*>(bits + static_cast<qsizetype>(y + dy) * stride) + dx;
      auto* over = reinterpret_cast<const uint32_t*>(overlay.constScanLine(y));
      // This row, or this rectangle's whole width, misses the video, so the overlay is blended
      // over the pixels already there.
      if (y < video.top() || y > video.bottom() || sky_left >= sky_right) {
        SourceOverRow(over + left, out + left, right - left);
        continue;
      }
      // Outside the video (the sky covers the window: at most a rounded edge) the overlay goes over what
      // the window holds.
      SourceOverRow(over + left, out + left, sky_left - left);
      SourceOverRow(over + sky_right, out + sky_right, right - sky_right);
      VideoRows::Row row = sky.At(y);
      // The sky's rows start at the video's left edge: with the video at 5 and sky_left at 8,
      // reading starts at pixel 3.
      int from = sky_left - video.left();
      SkyUnderOverlayRow(row.a + from, row.b + from, row.weight, over + sky_left, out + sky_left,
                         sky_right - sky_left);
    }
  }
  ++writes;
  return true;
}

uint64_t SkyPictureWrites() { return writes; }

// Returns whether AVX2 will really be used, so true needs both the switch and a processor that has
// it.
bool UseWideVectors(bool on) {
#ifdef MAFIA_SKY_AVX2
  wide_vectors = on;
  return on && __builtin_cpu_supports("avx2");
#else
  (void)on;
  return false;
#endif
}

}  // namespace app
