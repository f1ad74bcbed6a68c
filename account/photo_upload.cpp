/*
 * Decodes, shrinks and re-encodes a picture entirely in memory with the stb libraries. A failure
 * at any stage returns nullopt and, where the caller gave a string for it, the reason.
 */
#include "account/photo_upload.h"

#include <algorithm>
#include <memory>

#include "stb_image.h"
#include "stb_image_resize.h"
#include "stb_image_write.h"

namespace account {

namespace {
constexpr int kJpegQuality = 85;

// The JPEG writer hands over its output piece by piece; context is the string that collects it.
void Append(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}
}  // namespace

std::optional<std::string> PrepareUploadPhoto(std::string_view bytes, std::string* error) {
  int w = 0, h = 0, channels = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()), &w, &h,
                            &channels, 3),
      stbi_image_free);
  if (!pixels) {
    if (error) *error = stbi_failure_reason() ? stbi_failure_reason() : "not a picture";
    return std::nullopt;
  }
  // Capped at 1, so small pictures are never enlarged. 4000 x 3000 gives 0.128 and becomes 512 x
  // 384.
  double scale = std::min(1.0, static_cast<double>(kUploadSide) / std::max(w, h));
  // Adding 0.5 rounds to the nearest pixel. The lower bound matters for thin strips: 1 x 5000
  // would otherwise get width 0.
  int out_w = std::max(1, static_cast<int>(w * scale + 0.5)), out_h = std::max(1, static_cast<int>(h * scale + 0.5));
  std::string scaled(static_cast<size_t>(out_w) * out_h * 3, '\0');
  if (!stbir_resize_uint8(pixels.get(), w, h, 0, reinterpret_cast<unsigned char*>(scaled.data()), out_w, out_h, 0, 3)) {
    if (error) *error = "the picture could not be scaled";
    return std::nullopt;
  }
  std::string jpeg;
  if (!stbi_write_jpg_to_func(Append, &jpeg, out_w, out_h, 3, scaled.data(), kJpegQuality)) {
    if (error) *error = "the picture could not be encoded";
    return std::nullopt;
  }
  return jpeg;
}

}  // namespace account
