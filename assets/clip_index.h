// The index of generated clips (<build>/assets/clips.json): each clip's file and length in seconds, and
// the clip arrays. Scene files name clips; this fills in what the build produced, so narration waits
// the real length of what is heard, in the app and headless alike.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/components.h"
#include "engine/scene_manager.h"

namespace assets {

struct ClipIndex {
  std::string folder;                              // where the index lies; entries' files are below it
  std::map<std::string, engine::AudioClip> clips;  // by clip name, paths made absolute
  std::map<std::string, std::vector<std::string>> arrays;
  bool empty() const { return clips.empty(); }
  const engine::AudioClip* Find(const std::string& name) const;
};

// The index the build wrote into its own tree.
std::string DefaultClipIndexPath();

// An absent file gives an empty index (the build had no espeak-ng or sox: clips stay silent); a file that
// is there but malformed throws std::runtime_error.
ClipIndex LoadClipIndex(const std::string& path);

// For every clip of the scene (singly or in an array) found in the index by its name, or else by the stem
// of its file name: a missing or unreadable file is replaced by the generated one; a clip that plays the
// generated file takes the generated length (the scene's figure is only a guess at it), and a length of 0
// is filled in either way. Returns how many clips were touched.
int ApplyClipIndex(const ClipIndex& index, const engine::SceneAssets& scene_assets);

// Applies `index` to every scene as it loads, before its controllers start (chained in front of
// whatever on_scene_loaded already does; install it after anything that replaces that hook).
void InstallClipIndex(engine::SceneManager& scenes, std::shared_ptr<const ClipIndex> index);

}  // namespace assets
