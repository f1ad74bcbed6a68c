/*
 * Sends a picture of the player's own to the server. OpenGallery hands the picked path to a
 * routine, ProcessSelectedImage reads and converts the file, and UploadImage posts the result and
 * awaits the answer. The shared store supplies the player's id and receives the new gem count and
 * the pending mark. The callbacks and the button come from the owning screen and must be set
 * before OpenGallery runs, as notices go through them.
 */
#include "account/image_uploader.h"

#include <fstream>
#include <sstream>

#include "account/photo_upload.h"
#include "engine/engine.h"
#include "foundation/api/call.h"
#include "foundation/api/endpoints.h"
#include "foundation/format/store_keys.h"
#include "platform/gallery/gallery.h"
#include "platform/http/client.h"
#include "platform/log/log.h"
#include "platform/prefs/prefs.h"

namespace keys = foundation::keys;

namespace {
constexpr const char* kNoPermissionText = "دسترسی به گالری داده نشد";
constexpr const char* kCancelledText = "انتخاب تصویر لغو شد";
constexpr const char* kUploadedText = "تصویر بارگذاری شد و بعد از تایید نمایش داده خواهد شد.";
constexpr const char* kGemsText = "شما ۳۰ الماس از دست دادید!";
constexpr const char* kFailedText = "خطا! لطفا تصویر دیگری را امتحان کنید.";
constexpr int32_t kUploadGems = 30;
// The file name carries no player text: a Persian name with spaces or quotes has no place in a header.
constexpr const char* kUploadName = "avatar";
}  // namespace

void ImageUploader::OpenGallery() {
  if (!services_.gallery) {
    SendNotification(kNoPermissionText);
    return;
  }
  services_.gallery->PickImage("Select an image", "image/*", [this](const platform::gallery::PickResult& r) {
    if (!r.permission_granted) {
      SendNotification(kNoPermissionText);
      return;
    }
    if (!r.path) {
      SendNotification(kCancelledText);
      return;
    }
    // The routine takes its own copy of the path, so it can go on after the pick result is gone.
    StartRoutine(ProcessSelectedImage(*r.path));
  });
}

engine::Routine ImageUploader::ProcessSelectedImage(std::string path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string error;
  // A file that could not be opened leaves error empty, and the warning then says "unreadable
  // file"; a decoding or encoding failure brings its own reason.
  auto photo = in ? account::PrepareUploadPhoto(bytes.str(), &error) : std::nullopt;
  if (!photo) {
    platform::log::Warning("Picked picture not usable: " + (error.empty() ? std::string("unreadable file") : error));
    SendNotification(kFailedText);
    co_return;
  }
  auto upload = UploadImage(std::move(*photo));
  co_await upload;
}

engine::Task<> ImageUploader::UploadImage(std::string bytes) {
  auto& store = *services_.app.store;
  foundation::api::Endpoints api(store, services_.base_address());
  auto request = api.AuthUploader(std::move(bytes), kUploadName, store.GetInt(keys::kId));
  auto call = foundation::api::Call(*services_.app.http, std::move(request));
  foundation::api::CallResult answer = co_await call;
  if (!answer.transport_ok) {
    platform::log::Error("Upload failed: " + std::string(platform::http::OutcomeName(answer.response.outcome)) +
                         " " + answer.response.body);
    SendNotification(kFailedText);
    co_return;
  }
  if (!answer.accepted) {
    SendNotification(answer.text);
    co_return;
  }
  // The answer carries the profile: its gems are the server's figure.
  const auto& data = answer.general->data;
  // Without a gem figure in the answer the price is taken off locally: 100 stored becomes 70.
  store.SetInt(keys::kGems, data && data->gems ? *data->gems : store.GetInt(keys::kGems) - kUploadGems);
  platform::log::Debug("Upload successful! Response: " + answer.response.body);
  SendNotification(kUploadedText);
  auto pause = engine::seconds(2);
  co_await pause;
  SendNotification(kGemsText);
  // Profile::Opening tests for this key and keeps the picture buttons disabled while it exists;
  // updateLocal sets or removes it at the next refresh.
  store.SetInt(keys::kNewProfileRequested, 1);
  if (profilePicture) profilePicture->interactable = false;
  CloseAvatarBox();
}
