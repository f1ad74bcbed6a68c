/*
 * Reads the JSON index of generated clips and uses it to fill in the clips a scene holds.
 * LoadClipIndex turns the file into a ClipIndex, and InstallClipIndex hooks that index into the
 * scene manager, so each scene load runs ApplyClipIndex. Clips are shared objects changed in
 * place, so every holder of the pointer sees the new path and length.
 */
#include "assets/clip_index.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>

namespace assets {

namespace fs = std::filesystem;

const engine::AudioClip* ClipIndex::Find(const std::string& name) const {
  auto it = clips.find(name);
  return it == clips.end() ? nullptr : &it->second;
}

std::string DefaultClipIndexPath() { return MAFIA_DEFAULT_CLIP_INDEX; }

ClipIndex LoadClipIndex(const std::string& path) {
  ClipIndex index;
  std::ifstream in(path);
  if (!in) return index;
  std::stringstream text;
  text << in.rdbuf();
  index.folder = fs::path(path).parent_path().string();
  try {
    auto doc = nlohmann::json::parse(text.str());
    for (auto& [name, entry] : doc.at("clips").items()) {
      engine::AudioClip clip;
      clip.name = name;
      fs::path file = entry.at("file").get<std::string>();
      // Relative entries are joined to the index's folder: with /b/clips.json, a.wav becomes
      // /b/a.wav. Absolute ones stay as written.
      clip.path = (file.is_relative() ? fs::path(index.folder) / file : file).string();
      clip.length = entry.at("length").get<double>();
      index.clips[name] = std::move(clip);
    }
    // Optional, unlike "clips", whose absence makes at() throw and ends in the runtime_error
    // below.
    if (doc.contains("clip_arrays"))
      for (auto& [name, members] : doc["clip_arrays"].items())
        index.arrays[name] = members.get<std::vector<std::string>>();
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error("clip index " + path + ": " + e.what());
  }
  return index;
}

namespace {

bool Playable(const std::string& path) {
  // The error_code overload makes a missing file count as false instead of throwing.
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

bool Fill(const ClipIndex& index, engine::AudioClip& clip) {
  const engine::AudioClip* found = index.Find(clip.name);
  if (!found && !clip.path.empty()) found = index.Find(fs::path(clip.path).stem().string());
  if (!found) return false;
  bool touched = false;
  if (!Playable(clip.path)) {
    clip.path = found->path;
    touched = true;
  }
  // A length belongs to its file: a clip that plays the generated file waits the generated length,
  // whatever the scene guessed (a shorter guess opens the microphone while the narrator still speaks).
  bool generated = clip.path == found->path;
  // A clip with its own playable file and a length of 3.2 keeps 3.2; with 0 it takes the index's
  // length.
  if ((generated || clip.length <= 0) && clip.length != found->length) {
    clip.length = found->length;
    touched = true;
  }
  return touched;
}

}  // namespace

int ApplyClipIndex(const ClipIndex& index, const engine::SceneAssets& scene_assets) {
  if (index.empty()) return 0;
  // A clip can be reached both singly and through arrays; the set visits and counts it once.
  std::set<engine::AudioClip*> seen;
  int touched = 0;
  auto visit = [&](const std::shared_ptr<engine::AudioClip>& clip) {
    if (clip && seen.insert(clip.get()).second && Fill(index, *clip)) ++touched;
  };
  for (auto& [name, clip] : scene_assets.clips) visit(clip);
  for (auto& [name, list] : scene_assets.clip_arrays)
    for (auto& clip : list) visit(clip);
  return touched;
}

void InstallClipIndex(engine::SceneManager& scenes, std::shared_ptr<const ClipIndex> index) {
  // Copied before the hook is replaced, so the new one can still call it.
  auto previous = scenes.on_scene_loaded;
  scenes.on_scene_loaded = [&scenes, index = std::move(index), previous](const std::string& name) {
    if (index) ApplyClipIndex(*index, scenes.assets());
    if (previous) previous(name);
  };
}

}  // namespace assets
