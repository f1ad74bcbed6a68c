/*
 * Supplies random values, digests and password records on top of OpenSSL. Randomness comes from
 * RAND_bytes, and a failure throws instead of yielding a predictable value. A password record
 * carries its own iteration count and salt, so checking one needs nothing but the record and the
 * password.
 */
#include "server/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>
#include <vector>

namespace server::crypto {

namespace {
// Applies to new records only; existing ones are checked with the count they store, so it can be
// changed freely within VerifyPassword's limit.
constexpr int kIterations = 60000;

std::string Hex(const unsigned char* data, size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

std::vector<unsigned char> Random(int bytes) {
  std::vector<unsigned char> out(bytes);
  if (RAND_bytes(out.data(), bytes) != 1) throw std::runtime_error("no randomness");
  return out;
}

// The salt goes in as its hex text, not decoded to bytes; decoding it would make every stored hash
// fail.
std::string Pbkdf2(std::string_view password, const std::string& salt_hex, int iterations) {
  unsigned char out[32];
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt_hex.data()), static_cast<int>(salt_hex.size()),
                        iterations, EVP_sha256(), sizeof out, out) != 1)
    throw std::runtime_error("pbkdf2 failed");
  return Hex(out, sizeof out);
}
}  // namespace

std::string RandomHex(int bytes) {
  auto data = Random(bytes);
  return Hex(data.data(), data.size());
}

// For bound 10 the limit is 4294967290, a multiple of 10, so the six values from there up are
// drawn again.
int RandomBelow(int bound) {
  if (bound <= 1) return 0;
  // Rejection sampling keeps every value equally likely.
  const uint32_t limit = UINT32_MAX - (UINT32_MAX % static_cast<uint32_t>(bound));
  while (true) {
    uint32_t value = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1)
      throw std::runtime_error("no randomness");
    if (value < limit) return static_cast<int>(value % static_cast<uint32_t>(bound));
  }
}

std::string RandomDigits(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += static_cast<char>('0' + RandomBelow(10));
  return out;
}

std::string Sha256Hex(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return Hex(digest, sizeof digest);
}

std::string HashPassword(std::string_view password) {
  std::string salt = RandomHex(16);
  return "pbkdf2$" + std::to_string(kIterations) + "$" + salt + "$" + Pbkdf2(password, salt, kIterations);
}

bool VerifyPassword(std::string_view password, const std::string& stored) {
  // pbkdf2$<iterations>$<salt>$<hash>
  auto a = stored.find('$');
  // A missing separator carries npos along to c, so one test below covers all three.
  auto b = a == std::string::npos ? a : stored.find('$', a + 1);
  auto c = b == std::string::npos ? b : stored.find('$', b + 1);
  if (c == std::string::npos || stored.substr(0, a) != "pbkdf2") return false;
  int iterations = 0;
  try {
    iterations = std::stoi(stored.substr(a + 1, b - a - 1));
  } catch (...) {
    return false;
  }
  // The upper limit bounds how long a single stored record can keep the check busy.
  if (iterations <= 0 || iterations > 10000000) return false;
  std::string salt = stored.substr(b + 1, c - b - 1);
  return ConstantTimeEquals(Pbkdf2(password, salt, iterations), stored.substr(c + 1));
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  // Only the length can end the comparison early; equal lengths take the same time wherever they
  // differ.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace server::crypto
