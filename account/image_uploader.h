// The upload of an own picture as the avatar (on the profile screen): pick from the gallery, scale
// and re-encode, send; the picture shows once the operators approve it, and costs 30 gems.
#pragma once

#include <functional>
#include <string>

#include "account/screen_services.h"
#include "engine/components.h"
#include "engine/routine.h"

class ImageUploader {
 public:
  explicit ImageUploader(ScreenServices services) : services_(std::move(services)) {}

  // The scene's parts it uses, and how the screen shows a notice and closes its box.
  engine::Button* profilePicture = nullptr;
  std::function<void(const std::string&)> SendNotification;
  std::function<void()> CloseAvatarBox;
  std::function<void(engine::Routine)> StartRoutine;

  void OpenGallery();
  engine::Routine ProcessSelectedImage(std::string path);
  engine::Task<> UploadImage(std::string bytes);

 private:
  ScreenServices services_;
};
