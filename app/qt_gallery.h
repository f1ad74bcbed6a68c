// The desktop's gallery: a file dialog over the pictures folder. A desktop always lets the player
// read his files, so the permission is granted; closing the dialog is a cancelled pick.
#pragma once

#include "platform/gallery/gallery.h"

namespace app {

class QtGallery final : public platform::gallery::GalleryPicker {
 public:
  void PickImage(const std::string& title, const std::string& mime_filter,
                 std::function<void(const platform::gallery::PickResult&)> done) override;
};

}  // namespace app
