// What makes a received payload usable before any handler sees it. Pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace realtime {

bool IsUtf8(std::string_view text);

// "" when `payload` is a JSON object of at most `max_bytes`; otherwise why not.
std::string CheckRecordPayload(std::string_view payload, size_t max_bytes);
// "" when `payload` is UTF-8 text of at most `max_bytes` (push messages need not be JSON).
std::string CheckTextPayload(std::string_view payload, size_t max_bytes);

}  // namespace realtime
