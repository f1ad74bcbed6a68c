// Scene content as data: one JSON file per scene. Pure functions, so they can be tested on text.
//
// { "name": "Homepage",
//   "clips": { "Click": { "file": "audio/click.wav", "length": 0.2 } },
//   "clip_arrays": { "NextSpeaker": ["next1", "next2"] },
//   "sprites": { "Male": "sprites/avatar-male.svg" },
//   "objects": [ { "name": "Canvas", "tag": "", "active": true,
//                  "rect": { "x": 0, "y": 0, "w": 1080, "h": 1920, "anchor": [0,0,1,1], "pivot": [0.5,0.5] },
//                  "components": [ { "type": "Image", "sprite": "bg", "color": [1,1,1,1] },
//                                  { "type": "AudioSource", "clip": "Click" } ],
//                  "children": [ ... ] } ] }
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/object.h"
#include "engine/scene_manager.h"

namespace engine {

struct SceneContent {
  std::string name;
  std::vector<std::shared_ptr<Object>> objects;
  SceneAssets assets;
};

// Throws std::runtime_error naming the file position for malformed content.
SceneContent ParseSceneFile(const std::string& json_text, const std::string& asset_root = "");
SceneContent LoadSceneFile(const std::string& path, const std::string& asset_root = "");

// Components that live above the engine (e.g. a hide-on-animation-end helper) register their scene
// file type here.
using ComponentReader = std::function<std::unique_ptr<Component>(const std::string& json_of_component)>;
void RegisterComponentType(const std::string& type, ComponentReader reader);

}  // namespace engine
