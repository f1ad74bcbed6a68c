/*
 * Holds a floating-point colour with a few constants, a conversion from bytes and a distance for
 * comparing colours.
 */
#pragma once

namespace engine {

// RGBA, each component 0..1.
struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  friend bool operator==(const Color&, const Color&) = default;
  static constexpr Color White() { return {1, 1, 1, 1}; }
  static constexpr Color Black() { return {0, 0, 0, 1}; }
  static constexpr Color Red() { return {1, 0, 0, 1}; }
  static constexpr Color Green() { return {0, 1, 0, 1}; }
  static constexpr Color Clear() { return {0, 0, 0, 0}; }
  // From 0..255 components.
  static constexpr Color Bytes(int r, int g, int b, int a = 255) {
    // Nothing is clamped; 128 gives about 0.502.
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
  }
};

// No root is taken, so a limit must be squared too: 0.1 is compared as 0.01. Alpha weighs as much
// as the other components.
inline float SquaredDistance(const Color& x, const Color& y) {
  float dr = x.r - y.r, dg = x.g - y.g, db = x.b - y.b, da = x.a - y.a;
  return dr * dr + dg * dg + db * db + da * da;
}

}  // namespace engine
