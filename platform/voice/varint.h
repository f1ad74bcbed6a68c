// The variable-length integers of Mumble's voice packets (not protobuf varints: a length prefix in the
// leading bits, big-endian payload, and two forms for negative numbers). Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace voice::mumble {

void AppendVarint(std::string& out, uint64_t value);
inline void AppendVarint(std::string& out, int64_t value) { AppendVarint(out, static_cast<uint64_t>(value)); }

// Reads one varint at `pos` and moves `pos` past it; nullopt (pos unchanged) on truncated or invalid
// input.
std::optional<uint64_t> ReadVarint(std::span<const uint8_t> in, size_t& pos);

}  // namespace voice::mumble
