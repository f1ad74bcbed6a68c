#include "foundation/format/store_keys.h"

#include <charconv>

namespace foundation::keys {

std::string Numbered(std::string_view prefix, int32_t n) {
  // to_chars ignores the locale: the digits are ASCII whatever the device's language.
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  std::string key(prefix);
  key.append(digits, end);
  return key;
}

std::string Named(std::string_view prefix, std::string_view name) {
  std::string key(prefix);
  key += name;
  return key;
}

}  // namespace foundation::keys
