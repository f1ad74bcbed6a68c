// The game server's checks of form fields and path segments, straight on hostile text: every
// check gives an answer, and what it accepts is what it claims to accept.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/realtime/message_check.h"
#include "server/validate.h"

namespace {

namespace validate = server::validate;

// Aborts rather than returns, because libFuzzer keeps an input as a finding only when the process
// dies on it; the stderr line names the property that broke.
void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

// True for empty text as well, so a caller that needs at least one digit has to check the length
// itself, as the phone property does.
bool AllDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto id = validate::Id(text)) {
    Require(*id > 0 && *id <= INT32_MAX, "an id is a positive int32");
    // The round trip rules out second spellings: "007" or "+7" read as 7 would print as "7" and
    // fail here.
    Require(std::to_string(*id) == text, "an id is its own decimal text");
  }
  if (auto seat = validate::SmallNumber(text, 99)) {
    Require(*seat >= 0 && *seat <= 99 && AllDigits(text), "a seat number is small and decimal");
  }
  if (validate::Channel(text)) Require(text.rfind("room-", 0) == 0 && text.size() <= 64, "a channel is room-<hex>");
  bool clean = validate::CleanText(text);
  if (clean) {
    Require(realtime::IsUtf8(text), "clean text is UTF-8");
    Require(text.find('\0') == std::string_view::npos && text.find('\n') == std::string_view::npos,
            "clean text has no control characters");
  }
  // Holds for malformed bytes too: at most one code point per byte, and at least one unless the
  // text is empty.
  size_t points = validate::CodePoints(text);
  Require(points <= text.size() && (text.empty() || points > 0), "code points fit the bytes");
  if (realtime::IsUtf8(text)) {
    size_t leading = 0;
    // Continuation bytes look like 10xxxxxx, so the two bytes C3 A9 add 1 and 0, one code point.
    for (unsigned char c : text) leading += (c & 0xC0) != 0x80;
    Require(points == leading, "code points of UTF-8 are its leading bytes");
  }
  std::string trimmed = validate::Trim(text);
  Require(trimmed.size() <= text.size() && text.find(trimmed) != std::string_view::npos, "trim keeps a part");
  // The empty test comes first because front() and back() are undefined on an empty string.
  Require(trimmed.empty() || (trimmed.front() != ' ' && trimmed.back() != ' '), "trim takes the spaces");
  if (validate::Phone(text)) Require(text.size() == 11 && AllDigits(text), "a phone is eleven digits");
  if (validate::Token(text, 64)) Require(!text.empty() && text.size() <= 64, "a token is short");
  std::string digits = validate::AsciiDigits(text);
  // A Persian digit takes two bytes in UTF-8, so replacing it with one ASCII byte can only shorten
  // the text.
  Require(digits.size() <= text.size(), "Persian digits become single bytes");
  if (clean) Require(validate::CleanText(digits), "clean text stays clean with ASCII digits");
  return 0;
}
