/*
 * Finds the files behind sprites and audio clips and turns sprites into tinted pictures at the
 * size they are drawn. Picture answers repeated requests from recent_; otherwise Make gets the
 * source from SourceFor, renders or scales it, tints it and stores it in pictures_. SourceFor
 * tells apart textures in memory, SVG files and raster files, and keeps what it learned in
 * sources_. The caches depend on one another: whatever makes names resolve differently must clear
 * resolved_ and recent_, and a replaced texture must clear its pictures and sources too.
 */
#include "app/asset_library.h"

#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <filesystem>
#include <iostream>

#include "engine/scene_manager.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// Pictures at their drawn sizes; a screen's set is a few MB at 1080x1920, looks that scale (a pulse)
// add a picture per size, and a full cache is emptied at once.
constexpr size_t kCacheBudget = 48u << 20;

bool IsFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

std::string ColorKey(const engine::Color& c) {
  // Rounds to the nearest of 256 levels, so tints that differ by less share one cached picture.
  auto b = [](float v) { return std::to_string(static_cast<int>(std::clamp(v, 0.f, 1.f) * 255 + 0.5f)); };
  return b(c.r) + "," + b(c.g) + "," + b(c.b) + "," + b(c.a);
}

}  // namespace

AssetLibrary::AssetLibrary() {
  folders_ = {MAFIA_BUILD_ASSETS, MAFIA_SOURCE_ASSETS};
  try {
    clip_index_ = assets::LoadClipIndex(assets::DefaultClipIndexPath());
  } catch (const std::exception& e) {
    // A failed clip index is logged and the library carries on; ClipFile can still find clips by
    // path or in the folders.
    std::cerr << "[app] " << e.what() << "\n";
  }
}

AssetLibrary::~AssetLibrary() = default;

void AssetLibrary::AddFolder(const std::string& folder) {
  // Put at the front, so the newest folder is searched first and its files override those of the
  // same name elsewhere.
  if (!folder.empty()) folders_.insert(folders_.begin(), folder);
  // Names may now lead to other files, so remembered answers go. pictures_ can stay, because its
  // keys hold the resolved file and not the name.
  resolved_.clear();
  recent_.clear();
}

std::string AssetLibrary::SpriteFile(const std::string& name) const {
  if (name.empty()) return {};
  std::string scene = scenes_ ? scenes_->active_scene() : std::string{};
  // The same name can mean another file in another scene, so the answers last only as long as the
  // active scene.
  if (scene != resolved_scene_) {
    resolved_.clear();
    resolved_scene_ = scene;
  }
  auto it = resolved_.find(name);
  // An empty result is kept as well, so a missing file is not searched for on disk at every
  // request.
  if (it == resolved_.end()) it = resolved_.emplace(name, FindSpriteFile(name)).first;
  return it->second;
}

std::string AssetLibrary::FindSpriteFile(const std::string& name) const {
  std::string file = name;
  if (scenes_) {
    auto& table = scenes_->assets().sprites;
    // The scene's table may map the name to another one; the search below then uses that.
    if (auto it = table.find(name); it != table.end() && it->second) file = it->second->name;
  }
  fs::path p(file);
  if (p.is_absolute()) return IsFile(p) ? file : std::string{};
  for (auto& folder : folders_) {
    fs::path base = fs::path(folder);
    // The exact name is tried before ".svg" and ".png", and the folder itself before its "sprites"
    // subfolder. The first folder with a match wins.
    for (const fs::path& candidate :
         {base / p, base / (file + ".svg"), base / (file + ".png"), base / "sprites" / p,
          base / "sprites" / (file + ".svg"), base / "sprites" / (file + ".png")}) {
      if (IsFile(candidate)) return candidate.string();
    }
    // Scene files may name files from the repository root ("assets/sprites/x.svg").
    if (file.rfind("assets/", 0) == 0 && IsFile(base / file.substr(7)))
      return (base / file.substr(7)).string();
  }
  return {};
}

// Returns the entry for the sprite and sets `key` to its name in the caches. The pointer leads
// into sources_, so it must not be kept across a later call, which may erase texture entries. Null
// means that no file was found; an entry with ok false means that one was found but cannot be
// used.
AssetLibrary::Source* AssetLibrary::SourceFor(const engine::Sprite& sprite, std::string& key) {
  if (sprite.texture) {
    const engine::Texture* tex = sprite.texture.get();
    // The rectangle is part of the key because several sprites can be cut from one texture.
    key = "t:" + std::to_string(reinterpret_cast<uintptr_t>(tex)) + ":" + std::to_string(sprite.rect.x) +
          ":" + std::to_string(sprite.rect.y) + ":" + std::to_string(sprite.rect.width) + ":" +
          std::to_string(sprite.rect.height);
    // A texture freed and another allocated at the same address must not reuse the old pictures.
    auto owner = texture_owners_.find(tex);
    // The weak owner tells the two apart: it no longer locks to the sprite's texture once the
    // first one is gone. All texture entries are dropped, as their keys hold only addresses.
    if (owner != texture_owners_.end() && owner->second.lock() != sprite.texture) {
      pictures_.clear();
      recent_.clear();
      cached_bytes_ = 0;
      for (auto it = sources_.begin(); it != sources_.end();)
        it = it->first.rfind("t:", 0) == 0 ? sources_.erase(it) : std::next(it);
    }
    texture_owners_[tex] = sprite.texture;
    auto [it, fresh] = sources_.try_emplace(key);
    if (fresh) {
      const engine::Texture& t = *sprite.texture;
      // The pixel buffer must hold four bytes for every pixel before a QImage is laid over it;
      // otherwise the source stays unusable.
      if (t.width > 0 && t.height > 0 && t.rgba.size() >= static_cast<size_t>(t.width) * t.height * 4) {
        QImage whole(t.rgba.data(), t.width, t.height, t.width * 4, QImage::Format_RGBA8888);
        QRect cut(0, 0, t.width, t.height);
        if (sprite.rect.width > 0 && sprite.rect.height > 0) {
          // Sprite rectangles count y from the bottom of the texture, like every other y here.
          int h = static_cast<int>(sprite.rect.height);
          // In a texture 100 high, a rectangle at y 10 with height 30 starts at row 100 - 10 - 30
          // = 60 from the top. The intersection keeps the cut inside the texture.
          cut = QRect(static_cast<int>(sprite.rect.x), t.height - static_cast<int>(sprite.rect.y) - h,
                      static_cast<int>(sprite.rect.width), h) &
                cut;
        }
        it->second.cut = cut;
        it->second.texture = true;
        it->second.ok = !cut.isEmpty();
      }
    }
    return &it->second;
  }
  std::string file = SpriteFile(sprite.name);
  if (file.empty()) {
    // insert succeeds only the first time, so each missing name is logged once and not at every
    // frame.
    if (!sprite.name.empty() && reported_.insert(sprite.name).second)
      std::cerr << "[app] no sprite file for '" << sprite.name << "'\n";
    return nullptr;
  }
  key = "f:" + file;
  auto [it, fresh] = sources_.try_emplace(key);
  if (fresh) {
    if (fs::path(file).extension() == ".svg") {
      it->second.svg = std::make_unique<QSvgRenderer>(QString::fromStdString(file));
      it->second.ok = it->second.svg->isValid();
    } else {
      QImageReader reader(QString::fromStdString(file));
      it->second.file = file;
      // Only the size is asked for here; the pixels are decoded in Make, at the size needed.
      it->second.natural = reader.size();
      it->second.ok = reader.canRead() && it->second.natural.isValid();
    }
    if (!it->second.ok && reported_.insert(file).second) std::cerr << "[app] cannot decode " << file << "\n";
  }
  return &it->second;
}

QSizeF AssetLibrary::NaturalSize(const engine::Sprite& sprite) {
  std::string key;
  Source* s = SourceFor(sprite, key);
  if (!s || !s->ok) return {};
  if (s->svg) return s->svg->defaultSize().toSizeF();
  if (s->texture) return s->cut.size().toSizeF();
  return s->natural.toSizeF();
}

void AssetLibrary::Remember(const std::string& key, const QImage& image) {
  size_t bytes = static_cast<size_t>(image.sizeInBytes());
  // A 1080x1920 picture takes 8,294,400 bytes, so six fit in the budget and a seventh empties the
  // cache first.
  if (cached_bytes_ + bytes > kCacheBudget) {
    pictures_.clear();
    // recent_ shares pixel data with these pictures, so the memory is not released unless both are
    // cleared.
    recent_.clear();
    cached_bytes_ = 0;
  }
  pictures_[key] = image;
  cached_bytes_ += bytes;
}

// The sprite's rectangle is left out of the hash, so cuts of one texture can collide here and the
// key's equality has to tell them apart.
size_t AssetLibrary::AskedHash::operator()(const Asked& a) const {
  uint64_t h = std::hash<std::string>{}(a.name);
  for (uint64_t w : {static_cast<uint64_t>(reinterpret_cast<uintptr_t>(a.texture)),
                     (static_cast<uint64_t>(a.width) << 32) ^ static_cast<uint32_t>(a.height),
                     static_cast<uint64_t>(a.tint)}) {
    h ^= w + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  }
  return static_cast<size_t>(h);
}

QImage AssetLibrary::Picture(const engine::Sprite& sprite, QSize size, const engine::Color& tint) {
  // Empty sizes and sides over 8192 pixels give a null picture before anything is looked up or
  // allocated.
  if (size.width() <= 0 || size.height() <= 0 || size.width() > 8192 || size.height() > 8192) return {};
  auto byte = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.f, 1.f) * 255 + 0.5f); };
  Asked asked{sprite.name,  sprite.texture.get(), sprite.rect, size.width(), size.height(),
              byte(tint.r) << 24 | byte(tint.g) << 16 | byte(tint.b) << 8 | byte(tint.a)};
  // Names resolve per scene (its own sprites table first).
  static const std::string kNoScene;
  const std::string& scene = scenes_ ? scenes_->active_scene() : kNoScene;
  if (scene != recent_scene_) {
    recent_.clear();
    recent_scene_ = scene;
  }
  if (auto it = recent_.find(asked); it != recent_.end()) {
    // A texture freed and another made at its address is not the one asked about before.
    if (!sprite.texture || it->second.owner.lock() == sprite.texture) return it->second.image;
    // The stale entry must go first, because emplace below does not replace an existing one.
    recent_.erase(it);
  }
  QImage picture = Make(sprite, size, tint);
  // Failures are not remembered here, so a later request goes through Make again.
  if (!picture.isNull()) {
    if (recent_.size() > 512) recent_.clear();
    recent_.emplace(std::move(asked), Answer{picture, sprite.texture});
  }
  return picture;
}

QImage AssetLibrary::Make(const engine::Sprite& sprite, QSize size, const engine::Color& tint) {
  std::string source_key;
  Source* s = SourceFor(sprite, source_key);
  if (!s || !s->ok) return {};
  std::string key = source_key + "|" + std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                    "|" + ColorKey(tint);
  if (auto it = pictures_.find(key); it != pictures_.end()) return it->second;
  QImage image;
  if (s->svg) {
    image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    s->svg->render(&p, QRectF(0, 0, size.width(), size.height()));
  } else if (s->texture) {
    const engine::Texture& t = *sprite.texture;
    QImage whole(t.rgba.data(), t.width, t.height, t.width * 4, QImage::Format_RGBA8888);
    // `whole` only wraps the texture's bytes; the cut is copied out when it is smaller than the
    // texture.
    QImage part = s->cut == whole.rect() ? whole : whole.copy(s->cut);
    // The conversion changes the format and so gives the picture its own pixels; the cached result
    // no longer points into the texture's buffer.
    image = part.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  } else {
    QImageReader reader(QString::fromStdString(s->file));
    // Set before read, so the reader delivers the picture at the target size.
    reader.setScaledSize(size);
    image = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
  }
  TintInPlace(image, tint);
  Remember(key, image);
  return image;
}

// Tries the clip's own path, then the index by name, then by the path's stem, then the folders:
// "music/title.ogg" is looked up as "title" and searched for as "title.ogg". Empty when nothing
// matches.
std::string AssetLibrary::ClipFile(const engine::AudioClip& clip) const {
  if (!clip.path.empty() && IsFile(clip.path)) return clip.path;
  if (const engine::AudioClip* found = clip_index_.Find(clip.name)) return found->path;
  if (!clip.path.empty()) {
    std::string stem = fs::path(clip.path).stem().string();
    if (const engine::AudioClip* found = clip_index_.Find(stem)) return found->path;
    std::string file = fs::path(clip.path).filename().string();
    for (auto& folder : folders_)
      for (const fs::path& candidate : {fs::path(folder) / "audio" / file, fs::path(folder) / file})
        if (IsFile(candidate)) return candidate.string();
  }
  return {};
}

void TintInPlace(QImage& image, const engine::Color& tint) {
  if (tint == engine::Color::White()) return;
  if (image.format() != QImage::Format_ARGB32_Premultiplied)
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // Factors run from 0 to 256, so full strength followed by the shift by 8 leaves a channel
  // unchanged, while 0.5 becomes 128 and takes 255 to 127.
  auto k = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.f, 1.f) * 256 + 0.5f); };
  uint32_t ka = k(tint.a);
  // Colours in this format are already multiplied by alpha, so a fading tint has to scale them by
  // its alpha too.
  uint32_t kr = k(tint.r * tint.a), kg = k(tint.g * tint.a), kb = k(tint.b * tint.a);
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      uint32_t p = row[x];
      uint32_t a = (((p >> 24) & 0xff) * ka) >> 8;
      uint32_t r = (((p >> 16) & 0xff) * kr) >> 8;
      uint32_t g = (((p >> 8) & 0xff) * kg) >> 8;
      uint32_t b = ((p & 0xff) * kb) >> 8;
      // No colour may exceed alpha in a premultiplied pixel. A tint with red 2 and alpha 0.5 would
      // give red 255 over alpha 127, and min brings it down to 127.
      row[x] = (std::min(a, 255u) << 24) | (std::min(r, a) << 16) | (std::min(g, a) << 8) | std::min(b, a);
    }
  }
}

}  // namespace app
