/*
 * Draws the server's PNG files on an in-memory canvas. EnsurePictures hands Write a path and a
 * drawing function for each picture, and Write calls the function only when the file is missing. A
 * changed drawing therefore shows up only after the old file is deleted. Emblem takes its shape
 * from a hash of a key, so the same key and colour give the same picture on each run.
 */
#include "server/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "server/seed.h"
#include "stb_image_write.h"

namespace server {

namespace {

struct Rgb {
  uint8_t r, g, b;
};

// Pixels are four bytes each, row after row from the top without padding: on a canvas 128 wide,
// (3, 2) starts at byte (2 * 128 + 3) * 4 = 1036. Later shapes paint over earlier ones.
class Canvas {
 public:
  Canvas(int w, int h, Rgb fill) : w_(w), h_(h), pixels_(static_cast<size_t>(w) * h * 4) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) Set(x, y, fill);
  }
  void Set(int x, int y, Rgb c, uint8_t alpha = 255) {
    // Shapes rely on this clipping and may run over the edge: the avatar's disc at y 128 with
    // radius 46 keeps only its upper part.
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    uint8_t* p = &pixels_[(static_cast<size_t>(y) * w_ + x) * 4];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = alpha;
  }
  void Disc(double cx, double cy, double radius, Rgb c) {
    for (int y = static_cast<int>(cy - radius); y <= cy + radius; ++y)
      for (int x = static_cast<int>(cx - radius); x <= cx + radius; ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) Set(x, y, c);
  }
  void Ring(double cx, double cy, double radius, double width, Rgb c) {
    for (int y = static_cast<int>(cy - radius); y <= cy + radius; ++y)
      for (int x = static_cast<int>(cx - radius); x <= cx + radius; ++x) {
        // The band lies inside the radius: radius 62 and width 6 colour distances 56 to 62.
        double d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
        if (d <= radius && d >= radius - width) Set(x, y, c);
      }
  }
  // x1 and y1 are exclusive, so 58 to 70 is 12 pixels wide.
  void Rect(int x0, int y0, int x1, int y1, Rgb c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Set(x, y, c);
  }
  // A regular polygon with `sides` corners (a simple emblem).
  void Polygon(double cx, double cy, double radius, int sides, double turn, Rgb c) {
    for (int y = static_cast<int>(cy - radius); y <= cy + radius; ++y)
      for (int x = static_cast<int>(cx - radius); x <= cx + radius; ++x) {
        // Folds the angle into one sector centred on zero; adding a sector between the two fmod
        // calls handles negative angles. With 6 sides and -10 degrees, that gives 50, then 20
        // after taking off half a sector. The edge lies at the full radius in a corner (local 30)
        // and at 0.866 of it in the middle of a side (local 0).
        double angle = std::atan2(y - cy, x - cx) - turn;
        double sector = 2 * M_PI / sides;
        double local = std::fmod(std::fmod(angle, sector) + sector, sector) - sector / 2;
        double limit = radius * std::cos(sector / 2) / std::cos(local);
        if (std::hypot(x - cx, y - cy) <= limit) Set(x, y, c);
      }
  }
  bool Save(const std::string& path) const {
    return stbi_write_png(path.c_str(), w_, h_, 4, pixels_.data(), w_ * 4) != 0;
  }
  int width() const { return w_; }
  int height() const { return h_; }

 private:
  int w_, h_;
  std::vector<uint8_t> pixels_;
};

// Unsigned arithmetic wraps on overflow, so the result is the same on each platform; changing it
// changes the emblems drawn from then on.
uint32_t Hash(const std::string& text) {
  uint32_t h = 2166136261u;
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  return h;
}

Rgb Shade(Rgb c, double f) {
  // Clamped before the cast, as a double beyond the byte's range has no defined conversion: 170 *
  // 1.6 = 272 becomes 255.
  auto s = [f](uint8_t v) { return static_cast<uint8_t>(std::clamp(v * f, 0.0, 255.0)); };
  return {s(c.r), s(c.g), s(c.b)};
}

Rgb SideColour(int side) {
  switch (side) {
    case 1:
      return {96, 110, 128};
    case 2:
      return {170, 40, 48};
    default:
      return {48, 70, 180};
  }
}

// Needs a square canvas, since the centre comes from the width alone. The hash modulo 5 gives 3 to
// 7 corners, and its bits above the lowest eight give a turn of 0 to 359 degrees.
void Emblem(Canvas& canvas, const std::string& key, Rgb base) {
  uint32_t h = Hash(key);
  double c = canvas.width() / 2.0;
  canvas.Ring(c, c, c - 2, 6, Shade(base, 1.6));
  int sides = 3 + static_cast<int>(h % 5);
  canvas.Polygon(c, c, c * 0.55, sides, (h >> 8) % 360 * M_PI / 180, Shade(base, 1.9));
  canvas.Disc(c, c, c * 0.18, Shade(base, 0.5));
}

void Write(const std::string& path, const std::function<Canvas()>& draw) {
  if (std::filesystem::exists(path)) return;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // Write to a side file first so a half-written picture is never served.
  std::string temporary = path + ".tmp";
  // A failed save leaves the final name absent, so the next call draws the picture again.
  if (draw().Save(temporary)) std::filesystem::rename(temporary, path);
}

}  // namespace

void EnsurePictures(const std::string& dir) {
  static const Rgb kAvatarColours[8] = {{52, 152, 219}, {231, 76, 60},  {155, 89, 182}, {46, 204, 113},
                                        {241, 196, 15}, {230, 126, 34}, {26, 188, 156}, {236, 112, 160}};
  for (int i = 1; i <= 8; ++i) {
    Write(dir + "/avatars/avatar-" + std::to_string(i) + ".png", [i] {
      Rgb bg = kAvatarColours[i - 1];
      Canvas canvas(128, 128, bg);
      Rgb skin = {240, 200, 160};
      canvas.Disc(64, 50, 26, skin);
      canvas.Disc(64, 128, 46, Shade(bg, 0.55));
      canvas.Disc(55, 46, 3.5, {30, 30, 30});
      canvas.Disc(73, 46, 3.5, {30, 30, 30});
      // Presets 2, 3, 7 and 8 are the women's: longer hair.
      bool long_hair = i == 2 || i == 3 || i == 7 || i == 8;
      canvas.Rect(38, 22, 90, 32, {60, 40, 30});
      if (long_hair) {
        canvas.Rect(36, 26, 44, 76, {60, 40, 30});
        canvas.Rect(84, 26, 92, 76, {60, 40, 30});
      }
      return canvas;
    });
  }
  for (const auto& role : SeedRoles()) {
    // Capturing by reference works because Write calls the function before it returns.
    Write(dir + "/roles/" + role.name + ".png", [&] {
      Canvas canvas(128, 128, SideColour(role.side));
      Emblem(canvas, role.name, SideColour(role.side));
      return canvas;
    });
  }
  Write(dir + "/roles/unknown.png", [] {
    Canvas canvas(128, 128, {70, 70, 70});
    canvas.Ring(64, 64, 62, 6, {150, 150, 150});
    canvas.Disc(64, 52, 18, {150, 150, 150});
    canvas.Rect(58, 76, 70, 90, {150, 150, 150});
    canvas.Disc(64, 100, 6, {150, 150, 150});
    return canvas;
  });
  for (const auto& name : SeedAbilityNames()) {
    Write(dir + "/abilities/" + name + ".png", [&] {
      Rgb base = {40, 40, 56};
      Canvas canvas(96, 96, base);
      // The prefix makes the key differ from that of a role with the same name.
      Emblem(canvas, "ability:" + name, {120, 100, 60});
      return canvas;
    });
  }
  for (int id = 1; id <= 8; ++id) {
    Write(dir + "/games/game-" + std::to_string(id) + ".png", [id] {
      // The offset pairs game 1 with colour 4 and wraps game 8 round to colour 3, so a game and
      // the avatar of the same number differ in colour.
      Rgb base = Shade(kAvatarColours[(id + 3) % 8], 0.7);
      Canvas canvas(128, 128, base);
      Emblem(canvas, "game:" + std::to_string(id), base);
      return canvas;
    });
  }
  Write(dir + "/scenarios/admin.png", [] {
    Canvas canvas(128, 128, {120, 30, 40});
    Emblem(canvas, "scenario:admin", {120, 30, 40});
    return canvas;
  });
  Write(dir + "/scenarios/custom.png", [] {
    Canvas canvas(128, 128, {30, 90, 120});
    Emblem(canvas, "scenario:custom", {30, 90, 120});
    return canvas;
  });
  Write(dir + "/lobbies/friendly.png", [] {
    Canvas canvas(128, 128, {40, 110, 60});
    Emblem(canvas, "lobby", {40, 110, 60});
    return canvas;
  });
  Write(dir + "/banner.png", [] {
    Canvas canvas(640, 160, {0, 0, 0});
    // Red runs from 90 to 169 across and blue from 40 to 119 down, so both stay within a byte.
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 640; ++x)
        canvas.Set(x, y, {static_cast<uint8_t>(90 + x / 8), 20, static_cast<uint8_t>(40 + y / 2)});
    for (int k = 0; k < 5; ++k) canvas.Disc(80 + k * 120, 80, 30, {200, 40, 50});
    return canvas;
  });
}

}  // namespace server
