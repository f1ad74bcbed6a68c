// Date-times as the server writes them: ISO 8601 texts ("2024-03-01T18:30:00.000000Z").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Models::Response {

struct DateTime {
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t nanosecond = 0;
  // Minutes east of UTC; no value when the text named no zone (a local time).
  std::optional<int32_t> offset_minutes;

  // The all-zero value is the default of a date-time that must always be present.
  bool IsZero() const { return *this == DateTime{}; }
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// YYYY-MM-DD, optionally followed by T (or t or a space) hh:mm[:ss[.fraction]] and a zone (Z, ±hh:mm,
// ±hhmm, ±hh). Anything else, or an impossible calendar value, gives no value.
std::optional<DateTime> ParseDateTime(std::string_view text);

// The same form back: YYYY-MM-DDThh:mm:ss, a fraction only when there is one, "Z" for a zero offset.
std::string FormatDateTime(const DateTime& value);

}  // namespace Models::Response
