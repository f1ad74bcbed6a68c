// What makes a received payload usable before any handler sees it. Pure functions.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/records/records.h"
#include "platform/realtime/client.h"

namespace realtime {

bool IsUtf8(std::string_view text);

// "" when `payload` is a JSON object of at most `max_bytes`; otherwise why not.
std::string CheckRecordPayload(std::string_view payload, size_t max_bytes);
// A received payload read into its record in one pass. Refuses exactly what CheckRecordPayload
// refuses, with the same reason, and the record is the one ParseGeneral gives.
struct RecordPayload {
  std::shared_ptr<const Models::Response::General> record;  // empty when refused
  std::string error;                                        // "" when read
};
RecordPayload ReadRecordPayload(std::string_view payload, size_t max_bytes);

// The record of a message: the one read on arrival or, for a message made by hand, read from its data
// now. Throws std::runtime_error for a message that came unreadable, Models::Response::JsonError for
// hand-made data that is not a record.
std::shared_ptr<const Models::Response::General> RecordOf(const Message& message);

// "" when `payload` is UTF-8 text of at most `max_bytes` (push messages need not be JSON).
std::string CheckTextPayload(std::string_view payload, size_t max_bytes);

}  // namespace realtime
