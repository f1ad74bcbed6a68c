// Addresses of game-server calls: base address + path literal + path parameters joined by "/".
//
// Text parameters (a code the user typed, a channel name, a checksum, an action, a role) are
// percent-encoded as one path segment, so no text can reach another endpoint or add a query. Numbers are
// plain ASCII decimal digits, whatever digits the screen shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace foundation::api {

// One path segment: RFC 3986 unreserved characters kept, every other byte as %XX; a segment of dots
// only ("." / "..") is encoded too, so it is never read as a step up.
std::string TextSegment(std::string_view text);
std::string NumberSegment(int64_t number);

// base + path + segments joined by "/" (the path literal carries its own trailing "/").
std::string JoinAddress(std::string_view base, std::string_view path,
                        const std::vector<std::string>& segments);

// Replaces {0}, {1}, ... in `pattern` with the given, already encoded, parts.
std::string FormatAddress(std::string_view pattern, const std::vector<std::string>& parts);

}  // namespace foundation::api
