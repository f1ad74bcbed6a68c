// Pictures from absolute addresses (record fields, stored keys, the banner setting) into sprites.
//
// The request carries only "Access-Control-Allow-Origin: *" (no token), and is not made at all when
// the address is absent. On success the sprite covers the whole texture, pivot at the centre. On
// failure the image keeps what it showed and, where the caller asks, the crash reporter gets
// "Failed to load image. Error: " + the transport's error text.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/object.h"
#include "engine/routine.h"
#include "engine/sprite.h"
#include "platform/http/client.h"

namespace platform::crash {
class Reporter;
}

namespace foundation::api {

struct PictureResult {
  bool requested = false;  // false: no address, nothing was sent
  platform::http::Response response;
  std::shared_ptr<engine::Sprite> sprite;  // set on success
  std::string error;                       // the transport's error text, or why decoding failed
  bool ok() const { return sprite != nullptr; }
};

platform::http::Request PictureRequest(std::string address);

// PNG, JPEG, ... bytes into a sprite named after its address; null (and `error` set) when undecodable.
std::shared_ptr<engine::Sprite> DecodeSprite(std::string_view bytes, std::string name, std::string* error);

engine::Task<PictureResult> DownloadPicture(platform::http::Client& http, std::optional<std::string> address);

// Downloads into the Image of `target`; an object gone meanwhile is left alone. Returns whether the
// picture was set.
engine::Task<bool> LoadImage(platform::http::Client& http, std::optional<std::string> address,
                             engine::ObjectRef target, platform::crash::Reporter* report_failure = nullptr);

// The same for callers outside a routine; `done` (optional) gets the result. Returns the transfer id
// (0 when nothing was sent) so the caller may cancel it.
platform::http::Client::TransferId LoadImage(platform::http::Client& http, std::optional<std::string> address,
                                             engine::ObjectRef target,
                                             platform::crash::Reporter* report_failure,
                                             std::function<void(const PictureResult&)> done);

}  // namespace foundation::api
