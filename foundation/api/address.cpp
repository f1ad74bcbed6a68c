/*
 * Builds address strings in two stages: values become segments first, then get joined or filled
 * into a pattern. The second stage copies its pieces unchanged, so encoding must already be done.
 */
#include "foundation/api/address.h"

#include <charconv>
#include <stdexcept>

#include "platform/http/request.h"

namespace foundation::api {

std::string TextSegment(std::string_view text) {
  if (!text.empty() && text.find_first_not_of('.') == std::string_view::npos) {
    std::string dots;
    // One "%2E" per dot, so ".." gives "%2E%2E", while "a.b" takes the ordinary path below.
    for (size_t i = 0; i < text.size(); ++i) dots += "%2E";
    return dots;
  }
  return platform::http::PercentEncode(text);
}

std::string NumberSegment(int64_t number) {
  // The longest int64_t takes 20 characters with its sign, so the conversion cannot run out of
  // room.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, number);
  return std::string(buf, end);
}

std::string JoinAddress(std::string_view base, std::string_view path,
                        const std::vector<std::string>& segments) {
  std::string out(base);
  out += path;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i) out += '/';
    out += segments[i];
  }
  return out;
}

std::string FormatAddress(std::string_view pattern, const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{') {
      size_t close = pattern.find('}', i);
      if (close == std::string_view::npos) throw std::invalid_argument("address pattern: unclosed {");
      size_t index = 0;
      auto [p, ec] = std::from_chars(pattern.data() + i + 1, pattern.data() + close, index);
      // The number must fill the braces: "{}" and "{1x}" both throw.
      if (ec != std::errc() || p != pattern.data() + close || index >= parts.size())
        throw std::invalid_argument("address pattern: bad placeholder");
      out += parts[index];
      // Resumes after the brace; inserted parts are never rescanned.
      i = close;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace foundation::api
