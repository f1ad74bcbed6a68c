// The playing sky with the cached overlay over it, written straight into the picture the window is
// painted into: each row of the sky made and the overlay blended over it in one pass, with no picture in
// between and no painter call per band. Rounded exactly as Qt's raster engine rounds a source-over.
#pragma once

#include <QImage>
#include <QRegion>
#include <cstdint>

class QPainter;

namespace app {

class VideoRows;

// `n` pixels of the premultiplied `over` drawn source-over onto `dst` in place. Clear pixels leave `dst`
// as it is, opaque ones are copied.
void SourceOverRow(const uint32_t* over, uint32_t* dst, int n);

// `n` pixels of the opaque sky row blended from `a` and `b` (`b`'s weight `weight`, 0..256, as VideoRows
// gives it) with the premultiplied `over` drawn source-over onto it, into `out`. Under opaque overlay
// pixels the sky is not made.
void SkyUnderOverlayRow(const uint32_t* a, const uint32_t* b, int weight, const uint32_t* over, uint32_t* out,
                        int n);

// Writes the sky's rows with `overlay` (window pixels, the window's size) over them into the picture
// `painter` paints into, in `region` (window pixels) and within the painter's system clip; the same pixels
// the painter would give by drawing them. False, with nothing written, when the painter does not paint
// into a 32-bit picture through a plain whole-pixel translation at one device pixel per pixel.
bool PaintSkyIntoPicture(QPainter& painter, const QRegion& region, const VideoRows& sky, const QImage& overlay);

// Rows are made eight pixels a step where the processor has AVX2 (the build's baseline is SSE2, four a
// step); false keeps to SSE2, to compare the two. Returns whether AVX2 is now used.
bool UseWideVectors(bool on);

// How many times PaintSkyIntoPicture has written into a picture (to check which way a paint went).
uint64_t SkyPictureWrites();

}  // namespace app
