// Background "videos": the scenes' video clips are drawn as generated loops (a slowly drifting sky by
// day, a starry sky by night, the brand's dusk otherwise), picked by words in the clip's name.
#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QTransform>
#include <QSize>
#include <cmath>
#include <cstdint>
#include <string>

class QPainter;

namespace app {

enum class VideoLook { Day, Night, Dusk };
VideoLook VideoLookFor(const std::string& clip);

// Paints frame `t` (seconds) of the loop into `rect`; `t` is ignored when the video is paused at 0.
void PaintVideo(QPainter& painter, const QRectF& rect, const std::string& clip, double t);

// Writes the pixels PaintVideo draws in `area` (device pixels) for frame `t` of `clip` drawn into
// `rect` through `device` into `out`, the area's top left corner at `at`; false (nothing written) when
// `device` is not upright. Pixels of `area` outside the video are left as they are.
bool VideoPixels(const std::string& clip, double t, const QRectF& rect, const QTransform& device, const QRect& area,
                 QImage& out, QPoint at);

// The rows of one frame of a video as VideoPixels writes them, for a caller that blends something over
// them on their way to the window. Valid until the next frame of any video is made.
class VideoRows {
 public:
  // Readies frame `t` of `clip` drawn into `rect` through `device`; false when `device` is not upright.
  bool Prepare(const std::string& clip, double t, const QRectF& rect, const QTransform& device);
  // Device pixels the video covers.
  QRect area() const { return area_; }
  // Device row `y` of area() is the blend of rows `a` and `b` with `b`'s weight `weight` (0..256), byte by
  // byte: (a * (256 - weight) + b * weight) >> 8; both start at area().left() and every pixel is opaque.
  struct Row {
    const uint32_t* a;
    const uint32_t* b;
    int weight;
  };
  Row At(int y) const;

 private:
  const void* frame_ = nullptr;
  QRect area_;
};

// The device region in which frame `to` of a video looks different from frame `from` (a drifting sky
// changes only where its clouds pass); empty when they look the same.
QRegion VideoChange(const std::string& clip, double from, double to, const QRectF& rect, const QTransform& device);

// Enlarges an opaque picture to `size` (bilinear) into `out`, reusing its pixels when it has that size;
// the soft layer of a frame is drawn small and scaled up.
void ScaleUp(const QImage& source, QSize size, QImage& out);

// The loops drift slowly: frames come at this rate (the time a frame shows is rounded down to it), so
// a frame of the scene that changes nothing else need not paint the video again. A whole-window frame
// is the dearest thing the view draws, so the sky drifts at half the speed it once did at 10 frames a
// second and takes half the frames: each frame moves the clouds as far as before.
inline constexpr double kVideoLoopSeconds = 48;
inline constexpr double kVideoFrameRate = 5;
inline double VideoFrameTime(double t) { return std::floor(t * kVideoFrameRate) / kVideoFrameRate; }

}  // namespace app
