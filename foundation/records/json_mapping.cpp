/*
 * Turns an answer body into a General and a General back into JSON text. Parsing tries ReadFast
 * first and hands the same body to ReadStreamed when that returns false, so a refusal reaches the
 * caller from the streamed reader. Writing goes through AppendRecord, which comes back to
 * AppendJsonString here for texts, dates and map values.
 */
#include "foundation/records/json_mapping.h"

#include <nlohmann/json.hpp>

#include "foundation/records/json_writer.h"
#include "foundation/records/mapper.h"
#include "foundation/records/readers.h"

namespace Models::Response {
namespace detail {

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    // Plain characters go in as one run.
    const auto* run = p;
    while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
    if (p > run) out.append(reinterpret_cast<const char*>(run), p - run);
    if (p == end) break;
    unsigned char c = *p;
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++p;
      continue;
    }
    // One UTF-8 sequence: its length, the smallest code point it may carry, then its continuations.
    int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    char32_t code = length == 4 ? c & 0x07 : length == 3 ? c & 0x0F : c & 0x1F;
    // The length test comes first, so the loop below cannot read past the end of the text. A lone
    // continuation byte such as 0x80 has length 0 and fails here.
    bool valid = length > 0 && end - p >= length;
    for (int i = 1; valid && i < length; ++i) {
      if ((p[i] & 0xC0) != 0x80)
        valid = false;
      else
        code = (code << 6) | (p[i] & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // Well-formed bits are not enough: C0 80 decodes to 0, below the 0x80 minimum for two bytes,
    // and ED A0 80 decodes to the surrogate 0xD800.
    if (valid && (code < kMin[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)))
      valid = false;
    if (valid) {
      out.append(reinterpret_cast<const char*>(p), length);
      p += length;
    } else {
      // One byte is replaced and the next is examined afresh, so E2 followed by 'A' keeps the 'A'.
      out += "\xEF\xBF\xBD";
      ++p;
    }
  }
  out += '"';
}

}  // namespace detail

General detail::ReadStreamed(std::string_view body) {
  General general;
  Mapper mapper(InfoOf<General>(), &general);
  const char* begin = body.data();
  if (!nlohmann::json::sax_parse(begin, begin + body.size(), &mapper) || !mapper.Done())
    throw JsonError("the body is not a JSON object");
  return general;
}

General ParseGeneral(std::string_view body) {
  General general;
  // ReadFast may leave a half-filled record on failure, so ReadStreamed starts from its own.
  if (detail::ReadFast(body, general)) return general;
  return detail::ReadStreamed(body);
}

std::string ToJson(const General& general) {
  std::string out;
  out.reserve(1024);
  detail::AppendRecord(out, general);
  return out;
}

}  // namespace Models::Response
