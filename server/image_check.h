// Whether uploaded bytes are a real picture: the JPEG or PNG signature, and a full decode.
#pragma once

#include <optional>
#include <string>

namespace server {

enum class ImageKind { Jpeg, Png };

// nullopt unless the bytes start like a JPEG or PNG file and decode to at most 4096 x 4096 pixels.
std::optional<ImageKind> CheckImage(const std::string& bytes);

}  // namespace server
