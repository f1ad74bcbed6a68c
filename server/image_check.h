// Whether uploaded bytes are a real picture of a size a profile picture needs: the JPEG or PNG
// signature and the dimensions from the header first (cheap, nothing decoded), the full decode last.
#pragma once

#include <optional>
#include <string>

namespace server {

enum class ImageKind { Jpeg, Png };

// A profile picture is shown small; anything larger only costs memory to decode.
inline constexpr int kMaxPictureSide = 1024;

struct ImageHeader {
  ImageKind kind;
  int width = 0;
  int height = 0;
  bool fits() const { return width <= kMaxPictureSide && height <= kMaxPictureSide; }
};

// The kind and dimensions the header declares; nullopt unless the bytes start like a JPEG or PNG file
// with a readable header.
std::optional<ImageHeader> ReadImageHeader(const std::string& bytes);
// Decodes the whole picture (at most kMaxPictureSide square); true when it decodes.
bool DecodesFully(const std::string& bytes);

}  // namespace server
