/*
 * Signs and checks login tokens without storing any. Issue and Verify both go through Tag, which
 * recomputes the signature from the key, the user name and the nonce; the nonce travels as the
 * token's first half, so the verifier needs nothing but the key.
 */
#include "platform/realtime/broker_token.h"

#include <openssl/crypto.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace realtime::broker_token {

namespace {
constexpr size_t kNonceHex = 32;
constexpr const char* kDomain = "mafia-broker-1:";
const char* kHex = "0123456789abcdef";

std::string Hex(const unsigned char* data, size_t size) {
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += kHex[data[i] >> 4];
    out += kHex[data[i] & 15];
  }
  return out;
}

bool IsLowerHex(std::string_view text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Expects a checked hex digit. Setting bit 0x20 folds upper case to lower: 'F' becomes 'f', giving
// 15.
int Nibble(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// The nonce is signed as its hex text, not as raw bytes. An empty result means the HMAC failed;
// Issue then throws.
std::string Tag(const std::string& key, std::string_view username, std::string_view nonce) {
  std::string message = std::string(kDomain) + std::string(username) + ":" + std::string(nonce);
  unsigned char mac[32];
  unsigned int length = sizeof mac;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &length))
    return {};
  return Hex(mac, 16);
}
}  // namespace

std::optional<std::string> KeyFromHex(std::string_view hex) {
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r' || hex.back() == ' ')) hex.remove_suffix(1);
  // Two digits make a byte, so 64 digits are the 32-byte minimum and an odd count is refused.
  if (hex.size() < 64 || hex.size() % 2 != 0) return std::nullopt;
  for (char c : hex)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return std::nullopt;
  std::string key;
  for (size_t i = 0; i < hex.size(); i += 2) key += static_cast<char>(Nibble(hex[i]) * 16 + Nibble(hex[i + 1]));
  return key;
}

std::string Issue(const std::string& key, std::string_view username) {
  unsigned char nonce[kNonceHex / 2];
  if (RAND_bytes(nonce, sizeof nonce) != 1) throw std::runtime_error("no randomness for a broker token");
  std::string nonce_hex = Hex(nonce, sizeof nonce);
  std::string tag = Tag(key, username, nonce_hex);
  if (tag.empty()) throw std::runtime_error("broker token signing failed");
  return nonce_hex + tag;
}

bool Verify(const std::string& key, std::string_view username, std::string_view token) {
  if (key.empty() || token.size() != kTokenLength || !IsLowerHex(token)) return false;
  std::string expected = Tag(key, username, token.substr(0, kNonceHex));
  std::string_view given = token.substr(kNonceHex);
  // The length test comes first: it rejects the empty tag of a failed HMAC and keeps the
  // comparison within both texts.
  return expected.size() == given.size() && CRYPTO_memcmp(expected.data(), given.data(), given.size()) == 0;
}

}  // namespace realtime::broker_token
