// Turning answer bodies and room messages into records and back.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "foundation/records/records.h"

namespace Models::Response {

// The body is not JSON, or its top level is not a JSON object.
class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The one parse operation. Keys map to members of the same name; unknown keys are ignored; a missing
// key, a null, or a value of the wrong JSON type (or a number out of range, or a malformed date)
// leaves the member at its default. A non-object element of an array of records becomes a default
// record in its place, so seat positions hold. Throws JsonError.
General ParseGeneral(std::string_view body);

// The same keys back, compact. Members without a value are left out, so
// ParseGeneral(ToJson(g)) == g. Texts that are not valid UTF-8 are written with U+FFFD in place.
std::string ToJson(const General& general);

}  // namespace Models::Response
