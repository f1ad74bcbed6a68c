// Checks of what arrives from outside: path segments, form fields, texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace server::validate {

// A positive decimal id that fits int32 (ASCII digits only, no sign, no leading zero).
std::optional<int64_t> Id(std::string_view text);
// A non-negative small decimal number (seat numbers), up to `max`.
std::optional<int> SmallNumber(std::string_view text, int max);
// A room channel name as this server makes them.
bool Channel(std::string_view text);
// Well-formed UTF-8 without control characters.
bool CleanText(std::string_view text);
// Number of code points of valid UTF-8.
size_t CodePoints(std::string_view text);
// Trimmed of ASCII spaces.
std::string Trim(std::string_view text);
// Eleven digits starting with "09".
bool Phone(std::string_view text);
// Latin letters, digits, '.', '_' and '-', 1 to `max` characters.
bool Token(std::string_view text, size_t max);

}  // namespace server::validate

namespace server::validate {
// Persian (U+06F0..9) and Arabic-Indic (U+0660..9) digits turned into ASCII digits.
std::string AsciiDigits(std::string_view text);
}  // namespace server::validate
