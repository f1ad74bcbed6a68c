/*
 * Checks text byte by byte, independent of the locale, and keeps no state between calls. The
 * parsers return nullopt and the predicates false for refused input, while Trim and AsciiDigits
 * rewrite their input and refuse nothing. CleanText and CodePoints share Decode, which reports
 * malformed UTF-8 as length 0.
 */
#include "server/validate.h"

namespace server::validate {

std::optional<int64_t> Id(std::string_view text) {
  // Ten digits are as many as INT32_MAX has, so the sum cannot overflow int64_t: "2147483648"
  // passes the loop and fails the range check after it. Refusing a leading 0 also refuses 0 itself
  // and leaves each id one spelling.
  if (text.empty() || text.size() > 10 || text[0] == '0') return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > INT32_MAX) return std::nullopt;
  return value;
}

std::optional<int> SmallNumber(std::string_view text, int max) {
  // Four digits keep the value at 9999 or less. Leading zeros are accepted: "007" gives 7.
  if (text.empty() || text.size() > 4) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > max) return std::nullopt;
  return value;
}

bool Channel(std::string_view text) {
  // The prefix must be followed by 1 to 59 lowercase hex digits.
  if (text.size() < 6 || text.size() > 64 || text.substr(0, 5) != "room-") return false;
  for (char c : text.substr(5))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

namespace {
// Decodes one code point; 0 bytes when malformed.
size_t Decode(std::string_view s, size_t i, uint32_t* cp) {
  unsigned char c = s[i];
  size_t n;
  uint32_t value;
  if (c < 0x80) {
    *cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    n = 2;
    value = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    value = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    value = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    unsigned char cc = s[i + k];
    if ((cc & 0xC0) != 0x80) return 0;
    value = (value << 6) | (cc & 0x3F);
  }
  // Smallest value allowed for each length, indexed by n. It refuses overlong forms: C0 80 decodes
  // to 0, below the 0x80 that two bytes need. Surrogates are refused as well.
  static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kMin[n] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *cp = value;
  return n;
}
}  // namespace

bool CleanText(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    size_t n = Decode(text, i, &cp);
    if (n == 0) return false;
    // Tabs and line breaks are control characters too, so only single-line text passes.
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) return false;
    i += n;
  }
  return true;
}

size_t CodePoints(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    size_t n = Decode(text, i, &cp);
    // A malformed byte counts as one and is stepped over, so the loop always ends.
    i += n ? n : 1;
    ++count;
  }
  return count;
}

std::string Trim(std::string_view text) {
  size_t a = 0, b = text.size();
  while (a < b && text[a] == ' ') ++a;
  while (b > a && text[b - 1] == ' ') --b;
  return std::string(text.substr(a, b - a));
}

bool Phone(std::string_view text) {
  if (text.size() != 11 || text.substr(0, 2) != "09") return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool Token(std::string_view text, size_t max) {
  if (text.empty() || text.size() > max) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_' ||
          c == '-'))
      return false;
  return true;
}

}  // namespace server::validate

namespace server::validate {
std::string AsciiDigits(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char a = text[i];
    // Both digit ranges are two-byte sequences, DB B0..B9 and D9 A0..A9: DB B5 becomes '0' + 5 =
    // '5'. Other bytes are copied unchanged.
    if (i + 1 < text.size() && (a == 0xDB || a == 0xD9)) {
      unsigned char b = text[i + 1];
      if (a == 0xDB && b >= 0xB0 && b <= 0xB9) {
        out += static_cast<char>('0' + (b - 0xB0));
        ++i;
        continue;
      }
      if (a == 0xD9 && b >= 0xA0 && b <= 0xA9) {
        out += static_cast<char>('0' + (b - 0xA0));
        ++i;
        continue;
      }
    }
    out += static_cast<char>(a);
  }
  return out;
}
}  // namespace server::validate
