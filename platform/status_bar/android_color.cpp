/*
 * Converts colours between float channels and one packed 32-bit integer, rounding each channel by
 * itself before the shifts.
 */
#include "platform/status_bar/android_color.h"

#include <cmath>

namespace platform::status_bar {

int32_t ChannelToByte(float channel) {
  if (!(channel > 0.0f)) return 0;  // negative or NaN
  if (channel > 1.0f) channel = 1.0f;
  // The product in float, as the engine computes it; 0.5 * 255 is exactly 127.5.
  float scaled = channel * 255.0f;
  float floor = std::floor(scaled);
  float fraction = scaled - floor;
  auto result = static_cast<int32_t>(floor);
  // 127.5 has the odd floor 127 and goes up to 128; 2.5 would stay at 2.
  if (fraction > 0.5f || (fraction == 0.5f && result % 2 != 0)) ++result;
  return result;
}

int32_t PackAndroidColor(const engine::Color& colour) {
  // Shifted as unsigned: an alpha of 128 or more reaches the sign bit.
  uint32_t packed = static_cast<uint32_t>(ChannelToByte(colour.a)) << 24 |
                    static_cast<uint32_t>(ChannelToByte(colour.r)) << 16 |
                    static_cast<uint32_t>(ChannelToByte(colour.g)) << 8 |
                    static_cast<uint32_t>(ChannelToByte(colour.b));
  return static_cast<int32_t>(packed);
}

ArgbBytes UnpackAndroidColor(int32_t argb) {
  // Unsigned again, so the shift brings in zeros; a signed one would turn alpha 255 into -1.
  auto bits = static_cast<uint32_t>(argb);
  return {static_cast<int32_t>(bits >> 24), static_cast<int32_t>((bits >> 16) & 0xFF),
          static_cast<int32_t>((bits >> 8) & 0xFF), static_cast<int32_t>(bits & 0xFF)};
}

}  // namespace platform::status_bar
