/*
 * Downloads a picture, decodes it into a sprite and can place it in an object's Image. The
 * coroutine and callback routes share Finish, which turns a response into a PictureResult, and
 * Apply, which updates the scene or reports the failure. The target is held weakly during the
 * transfer, so it may vanish before the picture arrives.
 */
#include "foundation/api/picture.h"

#include <stb/stb_image.h>

#include <climits>

#include "engine/components.h"
#include "engine/engine.h"
#include "foundation/api/texts.h"
#include "platform/crash/reporter.h"

namespace foundation::api {

namespace {
PictureResult Finish(platform::http::Response response, const std::string& address) {
  PictureResult result;
  result.requested = true;
  if (!response.ok()) {
    result.error = response.error;
  } else {
    result.sprite = DecodeSprite(response.body, address, &result.error);
    // The transfer worked but the bytes did not decode, so the outcome is changed to tell callers
    // who look only at the response.
    if (!result.sprite) response.outcome = platform::http::Outcome::DataProcessingError;
  }
  result.response = std::move(response);
  return result;
}

bool Apply(const PictureResult& result, const engine::ObjectRef& target,
           platform::crash::Reporter* reporter) {
  if (!result.ok()) {
    // A missing address is not reported, because nothing was requested.
    if (reporter && result.requested) reporter->NotifyError(std::string(kImageFailurePrefix) + result.error);
    return false;
  }
  // The lock keeps the object alive while its image is changed.
  auto object = target.lock();
  if (!object) return false;
  auto* image = object->Get<engine::Image>();
  if (!image) return false;
  image->sprite = result.sprite;
  if (object->engine()) object->engine()->MarkDirty();
  return true;
}
}  // namespace

platform::http::Request PictureRequest(std::string address) {
  return platform::http::Request::Get(std::move(address), {{"Access-Control-Allow-Origin", "*"}});
}

std::shared_ptr<engine::Sprite> DecodeSprite(std::string_view bytes, std::string name, std::string* error) {
  // The decoder takes the length as an int, so larger inputs must stop before the cast below.
  if (bytes.empty() || bytes.size() > INT_MAX) {
    if (error) *error = "the picture is empty";
    return nullptr;
  }
  int w = 0, h = 0, channels = 0;
  // The final 4 asks for RGBA whatever the file holds, so a 2 by 3 picture yields 24 bytes;
  // channels only receives the file's own count.
  stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                          static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!pixels) {
    if (error) *error = std::string("cannot decode the picture: ") + stbi_failure_reason();
    return nullptr;
  }
  auto texture = std::make_shared<engine::Texture>();
  texture->width = w;
  texture->height = h;
  // Copies the pixels before the decoder's buffer is freed, widening first so the product is not
  // computed in int.
  texture->rgba.assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  stbi_image_free(pixels);
  return engine::MakeSprite(std::move(texture), std::move(name));
}

engine::Task<PictureResult> DownloadPicture(platform::http::Client& http,
                                            std::optional<std::string> address) {
  if (!address) {
    PictureResult nothing;  // a named value: see the note on CallOptions about braced temporaries
    co_return nothing;
  }
  platform::http::Response response = co_await http.Send(PictureRequest(*address));
  co_return Finish(std::move(response), *address);
}

engine::Task<bool> LoadImage(platform::http::Client& http, std::optional<std::string> address,
                             engine::ObjectRef target, platform::crash::Reporter* report_failure) {
  PictureResult result = co_await DownloadPicture(http, std::move(address));
  co_return Apply(result, target, report_failure);
}

platform::http::Client::TransferId LoadImage(platform::http::Client& http, std::optional<std::string> address,
                                             engine::ObjectRef target,
                                             platform::crash::Reporter* report_failure,
                                             std::function<void(const PictureResult&)> done) {
  if (!address) {
    // Here done runs before this function returns, so the caller does not yet have the id.
    if (done) done(PictureResult{});
    return 0;
  }
  std::string name = *address;
  // The reporter is captured as a raw pointer and must outlive the transfer.
  return http.Send(PictureRequest(*address), [name, target = std::move(target), report_failure,
                                              done = std::move(done)](platform::http::Response response) {
    PictureResult result = Finish(std::move(response), name);
    Apply(result, target, report_failure);
    // Runs after Apply, on failure too, so a successful picture is already in place if the target
    // still exists.
    if (done) done(result);
  });
}

}  // namespace foundation::api
