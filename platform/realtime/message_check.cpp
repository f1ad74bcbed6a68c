/*
 * Decides whether a received payload is usable and turns it into a record, keeping no state
 * between calls. Push text passes a size test and then a UTF-8 test; a record must also open with
 * a brace and parse as JSON. Reading tries simdjson first and runs the full checks only when that
 * path declines. Errors travel as strings, an empty one meaning accepted.
 */
#include "platform/realtime/message_check.h"

#include <nlohmann/json.hpp>

#include "foundation/records/json_mapping.h"
#include "foundation/records/readers.h"

namespace realtime {

// Decodes each sequence to its code point, because the byte pattern alone does not reveal overlong
// forms. For E2 82 AC, cp goes 0x2, 0x82, 0x20AC, which is above the three-byte minimum 0x800 and
// passes; C0 80 gives 0, under 0x80, and fails. Empty text passes.
bool IsUtf8(std::string_view text) {
  size_t i = 0, n = text.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len;
    unsigned min;
    unsigned cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, min = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end is refused here, before the loop below could read past the
    // text.
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not text.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

std::string CheckTextPayload(std::string_view payload, size_t max_bytes) {
  // Size is tested first, so an oversized payload is never scanned.
  if (payload.size() > max_bytes)
    return "payload too large: " + std::to_string(payload.size()) + " bytes (limit " +
           std::to_string(max_bytes) + ")";
  if (!IsUtf8(payload)) return "payload is not UTF-8 text";
  return "";
}

std::string CheckRecordPayload(std::string_view payload, size_t max_bytes) {
  std::string text_error = CheckTextPayload(payload, max_bytes);
  if (!text_error.empty()) return text_error;
  size_t first = payload.find_first_not_of(" \t\r\n");
  // accept() takes any JSON value, so the brace test is what keeps out arrays, numbers and
  // strings. A blank payload has no first character and is refused.
  if (first == std::string_view::npos || payload[first] != '{' || !nlohmann::json::accept(payload))
    return "payload is not a JSON object";
  return "";
}

namespace {
bool OpensWithBrace(std::string_view payload) {
  size_t first = payload.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && payload[first] == '{';
}
}  // namespace

RecordPayload ReadRecordPayload(std::string_view payload, size_t max_bytes) {
  RecordPayload out;
  if (payload.size() <= max_bytes && OpensWithBrace(payload)) {
    // simdjson checks the UTF-8 and the grammar of the whole text while it reads; what it accepts,
    // the checks below accept too.
    auto record = std::make_shared<Models::Response::General>();
    // A record left half filled by a refusal dies with this block and is never returned.
    if (Models::Response::detail::ReadFast(payload, *record)) {
      out.record = std::move(record);
      return out;
    }
  }
  // Refused by the fast reader: the full checks decide, and the few texts only nlohmann takes are
  // read by the streaming reader.
  out.error = CheckRecordPayload(payload, max_bytes);
  if (!out.error.empty()) return out;
  try {
    out.record = std::make_shared<const Models::Response::General>(Models::Response::detail::ReadStreamed(payload));
  } catch (const Models::Response::JsonError&) {
    out.error = "payload is not a JSON object";
  }
  return out;
}

std::shared_ptr<const Models::Response::General> RecordOf(const Message& message) {
  if (!message.ok())
    throw std::runtime_error("unreadable \"" + message.name + "\" message: " + message.decode_error);
  if (message.record) return message.record;
  return std::make_shared<const Models::Response::General>(Models::Response::ParseGeneral(message.data));
}

}  // namespace realtime
