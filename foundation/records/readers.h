// The two readers behind ParseGeneral. Internal; the tests and the fuzzers compare them.
#pragma once

#include <string_view>

#include "foundation/records/records.h"

namespace Models::Response::detail {

// simdjson's validating DOM parser, its tree walked into the mapper. Returns false, leaving `out`
// unspecified, whenever simdjson refuses the text or its top level is not an object: simdjson refuses
// only texts nlohmann refuses too, besides a few it cannot hold (nesting past 1024 levels, integers
// past 64 bits, anything after a NUL byte, a byte order mark), so the streaming reader then gives
// the answer, the same refusal or the same record as ever.
bool ReadFast(std::string_view body, General& out);

// nlohmann's SAX parser driving the mapper straight from its events: the reference reader.
// Throws JsonError.
General ReadStreamed(std::string_view body);

}  // namespace Models::Response::detail
