// A picture from the gallery made fit for the avatar upload: decoded, scaled so its longer side is at
// most kUploadSide pixels, and encoded as JPEG. A phone photo of several megabytes becomes a few tens
// of kilobytes, well under the server's 2 MiB cap, and the "image/jpeg" of the upload is then true.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace account {

inline constexpr int kUploadSide = 512;

// Null when the bytes are not a picture stb_image can read.
std::optional<std::string> PrepareUploadPhoto(std::string_view bytes, std::string* error = nullptr);

}  // namespace account
