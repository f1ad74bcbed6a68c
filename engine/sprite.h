// Pictures as the scene uses them: a decoded texture and a sprite cut from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct Texture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4, rows top to bottom
};

struct SpriteRect {
  float x = 0, y = 0, width = 0, height = 0;
};

struct Sprite {
  std::string name;  // asset name for built-in sprites; the address for downloaded ones
  std::shared_ptr<const Texture> texture;  // null for a named asset the front end loads itself
  SpriteRect rect;                         // the part of the texture shown
  float pivot_x = 0.5f, pivot_y = 0.5f;
};

// A sprite covering the whole texture, pivot at the centre.
inline std::shared_ptr<Sprite> MakeSprite(std::shared_ptr<const Texture> texture, std::string name = {}) {
  auto s = std::make_shared<Sprite>();
  s->name = std::move(name);
  s->rect = {0, 0, static_cast<float>(texture ? texture->width : 0),
             static_cast<float>(texture ? texture->height : 0)};
  s->texture = std::move(texture);
  return s;
}

}  // namespace engine
