// Masks secrets in any text before it reaches a log line or a crash report.
#pragma once

#include <string>
#include <string_view>

namespace platform::log {

// Replaces with "***" the values of the JSON keys "token", "password", "phone_token" and "code" (also
// inside JSON quoted once more, as in a report that embeds a body), the same names as form fields
// (name=value), and whatever follows "Bearer " (so "Authorization: Bearer ..." too). Keys match without
// regard to case. Everything else is copied unchanged.
std::string RedactSecrets(std::string_view text);

}  // namespace platform::log
