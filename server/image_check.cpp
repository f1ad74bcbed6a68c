/*
 * Tells whether uploaded bytes are a JPEG or PNG picture, cheapest test first. ReadImageHeader
 * matches the signature and asks stb_image for the declared size; DecodesFully starts from that
 * answer and decodes only what passes it.
 */
#include "server/image_check.h"

#include <algorithm>
#include <memory>

#include "stb_image.h"

namespace server {

std::optional<ImageHeader> ReadImageHeader(const std::string& bytes) {
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::optional<ImageKind> kind;
  if (bytes.size() >= 8 && std::equal(kPng, kPng + 8, data))
    kind = ImageKind::Png;
  else if (bytes.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
    kind = ImageKind::Jpeg;
  // stb_image can read other formats too, so bytes with neither signature stop here.
  if (!kind) return std::nullopt;
  int w = 0, h = 0, channels = 0;
  // stbi_info reads the header only (PNG's IHDR, JPEG's frame marker).
  if (!stbi_info_from_memory(data, static_cast<int>(bytes.size()), &w, &h, &channels) || w <= 0 || h <= 0)
    return std::nullopt;
  return ImageHeader{*kind, w, h};
}

bool DecodesFully(const std::string& bytes) {
  auto header = ReadImageHeader(bytes);
  // The declared size is checked before decoding, so a small file claiming 30000 x 30000 never
  // costs the memory for its pixels.
  if (!header || !header->fits()) return false;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  int w = 0, h = 0, channels = 0;
  std::unique_ptr<unsigned char, void (*)(void*)> pixels(
      stbi_load_from_memory(data, static_cast<int>(bytes.size()), &w, &h, &channels, 0), stbi_image_free);
  return pixels != nullptr;
}

}  // namespace server
