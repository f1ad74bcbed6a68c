/*
 * Turns the JSON text of a scene into objects, components and shared assets. LoadSceneFile reads
 * the text and hands it to ParseSceneFile, which fills the clip, clip array and sprite tables
 * before it builds objects, because an AudioSource looks up its clip while it is being read.
 * Objects are read recursively, rectangle and components before children. Component types without
 * a built-in branch go to a process-wide table of readers, which must be filled before a scene
 * using them is parsed.
 */
#include "engine/scene_file.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "engine/components.h"

namespace engine {

using nlohmann::json;

namespace {

// A function-local static is built on first use, so a static initialiser in another file can
// register a reader whatever the initialisation order.
std::map<std::string, ComponentReader>& Readers() {
  static std::map<std::string, ComponentReader> readers;
  return readers;
}

Color ReadColor(const json& j, Color fallback) {
  // A missing key arrives as a null json, so null, a non-array and an array of fewer than three
  // elements give the fallback. A non-numeric element throws a json exception instead.
  if (!j.is_array() || j.size() < 3) return fallback;
  Color c{j[0].get<float>(), j[1].get<float>(), j[2].get<float>(), j.size() > 3 ? j[3].get<float>() : 1.0f};
  // Colours may be written 0..255 for readability.
  if (c.r > 1 || c.g > 1 || c.b > 1 || c.a > 1) c = Color{c.r / 255, c.g / 255, c.b / 255, c.a / 255};
  return c;
}

// An unknown word is not an error: it reads as Center.
TextAlign ReadAlign(const std::string& s) {
  if (s == "leading") return TextAlign::Leading;
  if (s == "trailing") return TextAlign::Trailing;
  if (s == "left") return TextAlign::Left;
  if (s == "right") return TextAlign::Right;
  return TextAlign::Center;
}

ContentType ReadContentType(const std::string& s) {
  if (s == "integer") return ContentType::Integer;
  if (s == "decimal") return ContentType::Decimal;
  if (s == "phone") return ContentType::Phone;
  if (s == "password") return ContentType::Password;
  if (s == "name") return ContentType::Name;
  return ContentType::Standard;
}

// Makes a new Sprite that carries just the name. The scene's sprite table is not consulted, so an
// undeclared name raises no error here. An empty name gives null.
std::shared_ptr<Sprite> NamedSprite(const std::string& name) {
  if (name.empty()) return nullptr;
  auto s = std::make_shared<Sprite>();
  s->name = name;
  return s;
}

// Missing keys take the defaults given here, while a value that cannot convert throws a json
// exception, which ParseSceneFile rewraps with the scene name. Built-in types are matched first,
// so a reader registered under one of their names is not reached.
std::unique_ptr<Component> ReadComponent(const json& j, const SceneAssets& assets) {
  std::string type = j.value("type", "");
  if (type == "Image") {
    auto c = std::make_unique<Image>();
    c->sprite = NamedSprite(j.value("sprite", ""));
    c->color = ReadColor(j.value("color", json()), Color::White());
    c->raycast_target = j.value("raycast", true);
    c->fill_amount = j.value("fill", 1.0f);
    c->preserve_aspect = j.value("preserve_aspect", false);
    return c;
  }
  if (type == "Label") {
    auto c = std::make_unique<Label>();
    c->text = j.value("text", "");
    c->color = ReadColor(j.value("color", json()), Color::White());
    c->font_size = j.value("size", 28.0f);
    c->bold = j.value("bold", false);
    c->align = ReadAlign(j.value("align", "center"));
    c->right_to_left = j.value("rtl", true);
    return c;
  }
  if (type == "Button") {
    auto c = std::make_unique<Button>();
    c->interactable = j.value("interactable", true);
    c->normal_color = ReadColor(j.value("color", json()), Color::White());
    c->disabled_color = ReadColor(j.value("disabled_color", json()), c->disabled_color);
    return c;
  }
  if (type == "InputField") {
    auto c = std::make_unique<InputField>();
    c->text = j.value("text", "");
    c->placeholder = j.value("placeholder", "");
    c->character_limit = j.value("limit", 0);
    c->content_type = ReadContentType(j.value("content", "standard"));
    c->interactable = j.value("interactable", true);
    return c;
  }
  if (type == "Dropdown") {
    auto c = std::make_unique<Dropdown>();
    c->options = j.value("options", std::vector<std::string>{});
    c->value = j.value("value", 0);
    c->interactable = j.value("interactable", true);
    return c;
  }
  if (type == "ScrollList") {
    auto c = std::make_unique<ScrollList>();
    c->content = j.value("content", c->content);
    c->vertical = j.value("vertical", true);
    c->spacing = j.value("spacing", 8.0f);
    return c;
  }
  if (type == "Animator") {
    auto c = std::make_unique<Animator>();
    c->states = j.value("states", std::vector<std::string>{});
    // Without a "state" key the first listed state is current: states Idle, Open start in Idle.
    // The empty check is needed because front() on an empty vector is undefined.
    c->current_state = j.value("state", c->states.empty() ? std::string{} : c->states.front());
    if (j.contains("bools"))
      for (auto& [k, v] : j["bools"].items()) c->bools[k] = v.get<bool>();
    if (j.contains("lengths"))
      for (auto& [k, v] : j["lengths"].items()) c->lengths[k] = v.get<double>();
    return c;
  }
  if (type == "AudioSource") {
    auto c = std::make_unique<AudioSource>();
    c->loop = j.value("loop", false);
    c->mute = j.value("mute", false);
    c->volume = j.value("volume", 1.0f);
    c->play_on_awake = j.value("play_on_awake", false);
    // A clip named here must be one of the scene's clips.
    if (j.contains("clip")) {
      auto it = assets.clips.find(j["clip"].get<std::string>());
      // This is a runtime_error, not a json exception, so it passes through ParseSceneFile's catch
      // unchanged. Sources that name the same clip share one AudioClip.
      if (it == assets.clips.end()) throw std::runtime_error("unknown clip '" + j["clip"].get<std::string>() + "'");
      c->clip = it->second;
    }
    return c;
  }
  if (type == "Video") {
    auto c = std::make_unique<Video>();
    c->clip = j.value("clip", "");
    c->loop = j.value("loop", true);
    c->playing = j.value("playing", false);
    return c;
  }
  if (type == "Toggle") {
    auto c = std::make_unique<Toggle>();
    c->isOn = j.value("on", false);
    c->interactable = j.value("interactable", true);
    return c;
  }
  auto it = Readers().find(type);
  // The reader gets the whole component serialised back to text, "type" included, which keeps json
  // types out of its signature.
  if (it != Readers().end()) return it->second(j.dump());
  throw std::runtime_error("unknown component type '" + type + "'");
}

void ReadRect(const json& j, RectTransform& r) {
  // Position and rotation become 0 when absent, whereas size, anchors, pivot and scale keep what
  // the RectTransform already held.
  r.x = j.value("x", 0.0f);
  r.y = j.value("y", 0.0f);
  r.width = j.value("w", r.width);
  r.height = j.value("h", r.height);
  // The key is tested first because operator[] on a const json requires it to exist. A list of
  // another length is ignored. The order is min x, min y, max x, max y.
  if (j.contains("anchor") && j["anchor"].size() == 4) {
    auto& a = j["anchor"];
    r.anchor_min_x = a[0];
    r.anchor_min_y = a[1];
    r.anchor_max_x = a[2];
    r.anchor_max_y = a[3];
  }
  if (j.contains("pivot") && j["pivot"].size() == 2) {
    r.pivot_x = j["pivot"][0];
    r.pivot_y = j["pivot"][1];
  }
  if (j.contains("scale") && j["scale"].size() == 2) {
    r.scale_x = j["scale"][0];
    r.scale_y = j["scale"][1];
  }
  r.rotation = j.value("rotation", 0.0f);
}

std::shared_ptr<Object> ReadObject(const json& j, const SceneAssets& assets) {
  // An object must have a name: at() throws when the key is missing.
  auto o = Object::Create(j.at("name").get<std::string>());
  o->set_tag(j.value("tag", ""));
  o->SetActive(j.value("active", true));
  if (j.contains("rect")) ReadRect(j["rect"], o->rect);
  if (j.contains("components"))
    for (auto& c : j["components"]) o->AddComponent(ReadComponent(c, assets));
  if (j.contains("children"))
    for (auto& c : j["children"]) o->AddChild(ReadObject(c, assets));
  return o;
}

std::shared_ptr<AudioClip> ReadClip(const std::string& name, const json& j, const std::string& asset_root) {
  auto clip = std::make_shared<AudioClip>();
  clip->name = name;
  // A bare string is the path and leaves the length at the AudioClip default.
  if (j.is_string()) {
    clip->path = j.get<std::string>();
  } else {
    clip->path = j.value("file", "");
    clip->length = j.value("length", 0.0);
  }
  // Relative paths are joined to the root: "audio/click.wav" under "game" becomes
  // "game/audio/click.wav". Empty and absolute paths stay as written, as does everything when no
  // root is given.
  if (!clip->path.empty() && !asset_root.empty() && std::filesystem::path(clip->path).is_relative())
    clip->path = (std::filesystem::path(asset_root) / clip->path).string();
  return clip;
}

}  // namespace

void RegisterComponentType(const std::string& type, ComponentReader reader) {
  Readers()[type] = std::move(reader);
}

SceneContent ParseSceneFile(const std::string& json_text, const std::string& asset_root) {
  json doc;
  try {
    doc = json::parse(json_text);
  } catch (const json::parse_error& e) {
    throw std::runtime_error(std::string("scene file is not JSON: ") + e.what());
  }
  SceneContent content;
  try {
    // Read before the other sections so that their errors can name the scene.
    content.name = doc.value("name", "");
    if (doc.contains("clips"))
      for (auto& [name, c] : doc["clips"].items()) content.assets.clips[name] = ReadClip(name, c, asset_root);
    if (doc.contains("clip_arrays"))
      for (auto& [name, arr] : doc["clip_arrays"].items()) {
        auto& list = content.assets.clip_arrays[name];
        for (auto& entry : arr) {
          std::string clip_name = entry.is_string() ? entry.get<std::string>() : entry.value("name", "");
          auto it = content.assets.clips.find(clip_name);
          // An entry naming a declared clip shares that clip, and its own file or length is then
          // ignored. Otherwise a new clip is made, and a plain string serves as both name and
          // path. This needs the clips section to be read already.
          list.push_back(it != content.assets.clips.end() ? it->second : ReadClip(clip_name, entry, asset_root));
        }
      }
    if (doc.contains("sprites"))
      for (auto& [name, file] : doc["sprites"].items()) {
        auto s = std::make_shared<Sprite>();
        // The map key is the name used for lookup, while the Sprite's own name holds the file
        // string.
        s->name = file.get<std::string>();
        content.assets.sprites[name] = s;
      }
    if (doc.contains("objects"))
      for (auto& o : doc["objects"]) content.objects.push_back(ReadObject(o, content.assets));
  } catch (const json::exception& e) {
    throw std::runtime_error("scene file '" + content.name + "': " + e.what());
  }
  return content;
}

SceneContent LoadSceneFile(const std::string& path, const std::string& asset_root) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open scene file " + path);
  std::stringstream ss;
  // An empty file yields empty text, which the parser rejects as not being JSON.
  ss << in.rdbuf();
  return ParseSceneFile(ss.str(), asset_root);
}

}  // namespace engine
