/*
 * Masks secrets by running three passes over the text, each copying its input into a new string:
 * quoted JSON keys first, then name=value fields, then whatever follows the word bearer. Each pass
 * walks left to right with one index, copies a single character where its pattern does not begin,
 * and jumps past a value once it is masked. No state is kept between calls.
 */
#include "platform/log/redact.h"

#include <array>
#include <cctype>

namespace platform::log {

namespace {

// Names here must be lower case, since only the text is lowered before comparing.
constexpr std::array<std::string_view, 4> kSecretKeys = {"token", "password", "phone_token", "code"};
constexpr std::string_view kMask = "***";

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The position may equal the text's length but must not exceed it, or the subtraction wraps round.
bool StartsWithNoCase(std::string_view text, size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (Lower(text[at + i]) != word[i]) return false;
  return true;
}

// Length of the secret key name starting at `at`, or 0.
size_t KeyAt(std::string_view text, size_t at) {
  // "phone_token" before "token" is not an issue: the key must fill the whole name.
  for (std::string_view key : kSecretKeys)
    if (StartsWithNoCase(text, at, key)) return key.size();
  return 0;
}

size_t SkipSpaces(std::string_view text, size_t i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
  return i;
}

// "key": value  and  \"key\": \"value\"
std::string RedactJson(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    if (in[i] != '"') {
      out += in[i++];
      continue;
    }
    // The backslash before this quote is already in the output. It shows that the key sits in JSON
    // quoted once more, so the key's closing quote and the value's quotes are two characters long
    // as well.
    const bool escaped = i > 0 && in[i - 1] == '\\';
    const std::string_view quote = escaped ? "\\\"" : "\"";
    size_t key_len = KeyAt(in, i + 1);
    size_t after_key = i + 1 + key_len;
    if (key_len == 0 || in.compare(after_key, quote.size(), quote) != 0) {
      out += in[i++];
      continue;
    }
    size_t colon = SkipSpaces(in, after_key + quote.size());
    if (colon >= in.size() || in[colon] != ':') {
      out += in[i++];
      continue;
    }
    size_t value = SkipSpaces(in, colon + 1);
    size_t value_end = std::string_view::npos;
    // An escaped form's value starts with the backslash of its quote.
    if (in.compare(value, quote.size(), quote) == 0) {
      size_t j = value + quote.size();
      if (escaped) {
        value_end = in.find(quote, j);
        if (value_end != std::string_view::npos) value_end += quote.size();
      } else {
        while (j < in.size() && in[j] != '"') j += in[j] == '\\' ? 2 : 1;
        if (j < in.size()) value_end = j + 1;
      }
      if (value_end == std::string_view::npos) value_end = in.size();  // cut-off text: mask the rest
    } else if (value < in.size() && in[value] != '{' && in[value] != '[' &&
               in.compare(value, 4, "null") != 0) {
      // A bare value ends at the next separator, so "code": 42} becomes "code": "***"} and the
      // mask is still a valid JSON text.
      size_t j = value;
      while (j < in.size() && std::string_view(",}] \t\r\n\\\"").find(in[j]) == std::string_view::npos) ++j;
      if (j > value) value_end = j;
    }
    // Objects, arrays, null and empty bare values end up here: just the quote is copied and the
    // scan goes on behind it, so keys nested in an object are still found.
    if (value_end == std::string_view::npos) {
      out += in[i++];
      continue;
    }
    out.append(in.substr(i, value - i));
    out.append(quote).append(kMask).append(quote);
    i = value_end;
  }
  return out;
}

bool FormBoundary(char c) {
  return c == '&' || c == '?' || c == ';' || std::isspace(static_cast<unsigned char>(c));
}

// name=value in form bodies and query texts.
std::string RedactForm(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    // A name counts only at the start or after a boundary, so barcode=5 stays while &code=5&x=1
    // becomes &code=***&x=1.
    size_t key_len = (i == 0 || FormBoundary(in[i - 1])) ? KeyAt(in, i) : 0;
    if (key_len == 0 || i + key_len >= in.size() || in[i + key_len] != '=') {
      out += in[i++];
      continue;
    }
    size_t value = i + key_len + 1;
    size_t j = value;
    while (j < in.size() && in[j] != '&' && in[j] != '"' && !std::isspace(static_cast<unsigned char>(in[j])))
      ++j;
    out.append(in.substr(i, value - i));
    // An empty value gets no mask, so code=&x=1 is left as it is.
    if (j > value) out.append(kMask);
    i = j;
  }
  return out;
}

// Quotes and the backslash end a token, so the closing quote of a surrounding string survives the
// mask.
bool TokenChar(char c) {
  return !std::isspace(static_cast<unsigned char>(c)) && c != '"' && c != '\'' && c != ',' && c != ';' &&
         c != '\\';
}

std::string RedactBearer(std::string_view in) {
  constexpr std::string_view kBearer = "bearer";
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    if (!StartsWithNoCase(in, i, kBearer) || (i > 0 && std::isalnum(static_cast<unsigned char>(in[i - 1])))) {
      out += in[i++];
      continue;
    }
    size_t j = i + kBearer.size();
    size_t spaces = j;
    while (j < in.size() && (in[j] == ' ' || in[j] == '\t')) ++j;
    size_t end = j;
    while (end < in.size() && TokenChar(in[end])) ++end;
    if (j == spaces || end == j) {  // "Bearer" alone, or "Bearer " with nothing after it
      out.append(in.substr(i, end - i));
      i = end;
      continue;
    }
    out.append(in.substr(i, j - i)).append(kMask);
    i = end;
  }
  return out;
}

}  // namespace

std::string RedactSecrets(std::string_view text) { return RedactBearer(RedactForm(RedactJson(text))); }

}  // namespace platform::log
