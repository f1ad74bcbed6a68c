// Pictures and sound files by asset name. Sprites come from scene files by name (a key of the scene's
// "sprites" table, an asset name like "avatar-3", or a path) or as decoded textures (downloaded
// pictures); clips by the file the scene names or, failing that, from the build's clip index.
#pragma once

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "assets/clip_index.h"
#include "engine/color.h"
#include "engine/components.h"
#include "engine/sprite.h"

class QSvgRenderer;

namespace engine {
class SceneManager;
}

namespace app {

class AssetLibrary {
 public:
  // Starts with the build's generated assets and the source tree's assets/ folder, and the build's
  // clip index.
  AssetLibrary();
  ~AssetLibrary();
  AssetLibrary(const AssetLibrary&) = delete;
  AssetLibrary& operator=(const AssetLibrary&) = delete;

  // Searched before the folders already known.
  void AddFolder(const std::string& folder);
  const std::vector<std::string>& folders() const { return folders_; }
  // The scene whose "sprites" table names are looked up first.
  void SetScene(const engine::SceneManager* scenes) {
    if (scenes != scenes_) {
      resolved_.clear();
      recent_.clear();
    }
    scenes_ = scenes;
  }
  void SetClipIndex(assets::ClipIndex index) { clip_index_ = std::move(index); }
  const assets::ClipIndex& clip_index() const { return clip_index_; }

  // The file behind a sprite name, or "" when there is none.
  std::string SpriteFile(const std::string& name) const;
  std::string FindSpriteFile(const std::string& name) const;
  // The sprite's own proportions (width, height); empty when unknown.
  QSizeF NaturalSize(const engine::Sprite& sprite);
  // The sprite drawn at `size` device pixels with every pixel multiplied by `tint`. A null image when
  // the sprite cannot be found or decoded (logged once per name).
  QImage Picture(const engine::Sprite& sprite, QSize size, const engine::Color& tint);

  // The file to play for a clip ("" for a silent one).
  std::string ClipFile(const engine::AudioClip& clip) const;

  size_t cached_bytes() const { return cached_bytes_; }

 private:
  struct Source {
    std::unique_ptr<QSvgRenderer> svg;
    // A downloaded texture is not copied: its pixels are read where they lie, scaled to each drawn size.
    QRect cut;
    bool texture = false;
    // A picture file is decoded at each drawn size (never kept at its full size).
    std::string file;
    QSize natural;
    bool ok = false;
  };
  Source* SourceFor(const engine::Sprite& sprite, std::string& key);
  // Picture without the memo of recent questions.
  QImage Make(const engine::Sprite& sprite, QSize size, const engine::Color& tint);
  void Remember(const std::string& key, const QImage& image);

  std::vector<std::string> folders_;
  const engine::SceneManager* scenes_ = nullptr;
  assets::ClipIndex clip_index_;
  std::map<std::string, Source> sources_;
  std::map<const engine::Texture*, std::weak_ptr<const engine::Texture>> texture_owners_;
  std::unordered_map<std::string, QImage> pictures_;
  // The pictures asked for lately by what was asked (building the full key for every draw of every
  // frame cost more than the draw); forgotten with the pictures and on a scene change.
  struct Asked {
    std::string name;
    const engine::Texture* texture;
    engine::SpriteRect rect;
    int width, height;
    uint32_t tint;
    bool operator==(const Asked& o) const {
      return texture == o.texture && width == o.width && height == o.height && tint == o.tint &&
             rect.x == o.rect.x && rect.y == o.rect.y && rect.width == o.rect.width &&
             rect.height == o.rect.height && name == o.name;
    }
  };
  struct AskedHash {
    size_t operator()(const Asked& a) const;
  };
  struct Answer {
    QImage image;
    std::weak_ptr<const engine::Texture> owner;
  };
  std::unordered_map<Asked, Answer, AskedHash> recent_;
  std::string recent_scene_;
  size_t cached_bytes_ = 0;
  mutable std::set<std::string> reported_;
  // Name -> file, for the scene named here (files are looked up on disk once per scene visit).
  mutable std::map<std::string, std::string> resolved_;
  mutable std::string resolved_scene_;
};

// Multiplies every pixel by the colour (premultiplied alpha kept consistent).
void TintInPlace(QImage& image, const engine::Color& tint);

}  // namespace app
