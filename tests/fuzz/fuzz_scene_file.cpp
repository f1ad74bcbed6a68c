// Scene files on hostile text: a file either becomes a scene or is refused with the documented
// std::runtime_error; whatever it builds can be walked, found by path and copied.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "engine/scene_file.h"

namespace {

size_t Walk(const engine::Object& object, int depth) {
  size_t count = 1;
  for (const auto& child : object.children()) {
    (void)object.TryFind(child->name());
    count += Walk(*child, depth + 1);
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  try {
    engine::SceneContent scene = engine::ParseSceneFile(text, "/nonexistent-assets");
    for (const auto& object : scene.objects) {
      Walk(*object, 0);
      auto copy = object->CloneTree();
      Walk(*copy, 0);
    }
  } catch (const std::runtime_error&) {
    // The refusal the loader reports; anything else escaping is a fault.
  }
  return 0;
}
