// The device's image gallery: the player picks one picture. The answer says whether the gallery may be
// read at all and, when the player picked one, the file's path.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace platform::gallery {

struct PickResult {
  bool permission_granted = true;
  std::optional<std::string> path;  // none: the player cancelled
};

class GalleryPicker {
 public:
  virtual ~GalleryPicker() = default;
  // `title` heads the picker, `mime_filter` ("image/*") limits what it offers. `done` is called once,
  // on the main thread.
  virtual void PickImage(const std::string& title, const std::string& mime_filter,
                         std::function<void(const PickResult&)> done) = 0;
};

// A device with nobody at it: answers with what it was told (a script's or a test's file), at once.
class HeadlessGallery final : public GalleryPicker {
 public:
  void PickImage(const std::string& title, const std::string& mime_filter,
                 std::function<void(const PickResult&)> done) override {
    last_title = title;
    last_filter = mime_filter;
    ++picks;
    if (done) done(answer);
  }
  PickResult answer{true, std::nullopt};
  std::string last_title, last_filter;
  int picks = 0;
};

}  // namespace platform::gallery
