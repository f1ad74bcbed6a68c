/*
 * Writes and reads integers whose first byte tells by its leading bits how many bytes follow.
 * AppendVarint tests the ranges from small to large, and ReadVarint works on a copy of the
 * position, stored back only on success.
 */
#include "platform/voice/varint.h"

namespace voice::mumble {

namespace {
void AppendBigEndian(std::string& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
}  // namespace

void AppendVarint(std::string& out, uint64_t value) {
  uint64_t v = value;
  // Needs the top bit set and an inverted value below 2^32: -1 inverts to 0 and becomes the single
  // byte 0xFC, -5 inverts to 4 and becomes 0xF8 0x04. Larger negative numbers take the 8-byte form
  // below.
  if ((v & 0x8000000000000000ULL) && (~v < 0x100000000ULL)) {
    // Small negative numbers: the inverted value, either in two bits or after a marker byte.
    v = ~v;
    if (v <= 0x3) {
      out.push_back(static_cast<char>(0xFC | v));
      return;
    }
    out.push_back(static_cast<char>(0xF8));
  }
  if (v < 0x80) {
    out.push_back(static_cast<char>(v));
  } else if (v < 0x4000) {
    // 300 is 0x12C, so it is written as 0x81 0x2C.
    out.push_back(static_cast<char>(0x80 | (v >> 8)));
    out.push_back(static_cast<char>(v & 0xff));
  } else if (v < 0x200000) {
    out.push_back(static_cast<char>(0xC0 | (v >> 16)));
    AppendBigEndian(out, v & 0xffff, 2);
  } else if (v < 0x10000000) {
    out.push_back(static_cast<char>(0xE0 | (v >> 24)));
    AppendBigEndian(out, v & 0xffffff, 3);
  } else if (v < 0x100000000ULL) {
    out.push_back(static_cast<char>(0xF0));
    AppendBigEndian(out, v, 4);
  } else {
    out.push_back(static_cast<char>(0xF4));
    AppendBigEndian(out, v, 8);
  }
}

std::optional<uint64_t> ReadVarint(std::span<const uint8_t> in, size_t& pos) {
  size_t p = pos;
  auto take = [&](int n, uint64_t& acc) {
    // p never passes the end of the input, so this subtraction cannot wrap.
    if (in.size() - p < static_cast<size_t>(n)) return false;
    // The first byte's payload bits are already in acc and shift up: 1 followed by 0x2C gives 300.
    for (int i = 0; i < n; ++i) acc = (acc << 8) | in[p++];
    return true;
  };
  if (p >= in.size()) return std::nullopt;
  uint8_t b = in[p++];
  uint64_t v = 0;
  if ((b & 0x80) == 0) {
    v = b & 0x7F;
  } else if ((b & 0xC0) == 0x80) {
    v = b & 0x3F;
    if (!take(1, v)) return std::nullopt;
  } else if ((b & 0xE0) == 0xC0) {
    v = b & 0x1F;
    if (!take(2, v)) return std::nullopt;
  } else if ((b & 0xF0) == 0xE0) {
    v = b & 0x0F;
    if (!take(3, v)) return std::nullopt;
  } else {
    switch (b & 0xFC) {
      case 0xF0:
        if (!take(4, v)) return std::nullopt;
        break;
      case 0xF4:
        if (!take(8, v)) return std::nullopt;
        break;
      case 0xF8: {
        // A marker followed by the inverted value; the marker may not nest.
        if (p < in.size() && (in[p] & 0xFC) == 0xF8) return std::nullopt;
        // With the check above, this recursion goes one level deep at most.
        auto inner = ReadVarint(in, p);
        if (!inner) return std::nullopt;
        v = ~*inner;
        break;
      }
      default:  // 0xFC
        v = ~static_cast<uint64_t>(b & 0x03);
        break;
    }
  }
  pos = p;
  return v;
}

}  // namespace voice::mumble
