/*
 * Splits a key at the first dot and the first colon after it, then checks each part before copying
 * it out.
 */
#include "platform/realtime/api_key.h"

namespace realtime {

namespace {
bool IsIdText(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}
}  // namespace

std::optional<ApiKey> ParseApiKey(std::string_view text) {
  auto dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  // "ab.cd:e:f" gives "ab", "cd" and "e:f": later colons belong to the secret. A colon before the
  // dot lands in the application id and fails IsIdText.
  auto colon = text.find(':', dot + 1);
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view app = text.substr(0, dot);
  std::string_view key = text.substr(dot + 1, colon - dot - 1);
  std::string_view secret = text.substr(colon + 1);
  if (!IsIdText(app) || !IsIdText(key) || secret.empty()) return std::nullopt;
  for (char c : secret)
    if (static_cast<unsigned char>(c) <= ' ') return std::nullopt;
  return ApiKey{std::string(app), std::string(key), std::string(secret)};
}

}  // namespace realtime
