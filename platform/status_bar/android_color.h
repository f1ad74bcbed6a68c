// Colours in Android's packed form: alpha << 24 | red << 16 | green << 8 | blue, as a signed int32.
#pragma once

#include <cstdint>

#include "engine/color.h"

namespace platform::status_bar {

// One channel: clamped to 0..1, times 255, rounded to the nearest integer with halves to the even one
// (0.5 gives 128). A NaN channel counts as 0.
int32_t ChannelToByte(float channel);

// android.graphics.Color.argb(alpha, red, green, blue) of the converted channels.
int32_t PackAndroidColor(const engine::Color& colour);

// The channels back, 0..255 each, for checks and logs.
struct ArgbBytes {
  int32_t alpha, red, green, blue;
  friend bool operator==(const ArgbBytes&, const ArgbBytes&) = default;
};
ArgbBytes UnpackAndroidColor(int32_t argb);

}  // namespace platform::status_bar
