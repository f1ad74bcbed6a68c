#include "foundation/format/internal_helper.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace foundation {
namespace {

// At least two digits, like the format "00".
std::string TwoDigits(int64_t value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, end);
  if (text.size() < 2) text.insert(0, 2 - text.size(), '0');
  return text;
}

int64_t FloorToInt(float value) {
  if (std::isnan(value)) return 0;
  double floored = std::floor(static_cast<double>(value));
  // Beyond int32 the count has no meaning left; keep the text finite.
  if (floored > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int64_t>(floored);
}

}  // namespace

std::string InternalHelper::ConvertToPersianNumber(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      // U+06F0 + d is 0xDB, 0xB0 + d in UTF-8.
      out += '\xDB';
      out += static_cast<char>(0xB0 + (c - '0'));
    } else {
      out += c;
    }
  }
  return out;
}

std::string InternalHelper::FormatTime(float seconds) {
  float t = seconds > 0.0f ? seconds : 0.0f;  // also turns NaN into 0
  int64_t minutes = FloorToInt(t / 60.0f);
  int64_t rest = FloorToInt(std::fmod(t, 60.0f));
  return ConvertToPersianNumber(TwoDigits(minutes)) + ":" + ConvertToPersianNumber(TwoDigits(rest));
}

std::string InternalHelper::SpentTime(float seconds) { return FormatTime(seconds); }

}  // namespace foundation
