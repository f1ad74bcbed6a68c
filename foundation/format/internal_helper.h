// Persian digits and the mm:ss clock texts shown in the room and the waiting screens.
#pragma once

#include <string>
#include <string_view>

namespace foundation {

class InternalHelper {
 public:
  // Every ASCII digit becomes the Persian digit of the same value (U+06F0..U+06F9); everything else
  // is copied unchanged. Works byte-wise: UTF-8 sequences never contain ASCII digit bytes.
  static std::string ConvertToPersianNumber(std::string_view text);

  // mm:ss in Persian digits, minutes and seconds both floored, at least two digits each; a negative
  // (or NaN) count shows as zero. Minutes of 100 and more keep all their digits.
  static std::string FormatTime(float seconds);

  // The phase countdown: the same text as FormatTime.
  static std::string SpentTime(float seconds);
};

}  // namespace foundation
