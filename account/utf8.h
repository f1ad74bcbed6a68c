// Lengths as the player sees them: "۰۹۱۲..." typed with Persian digits is 11 characters, not 22 bytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace account {

inline size_t CharacterCount(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace account
