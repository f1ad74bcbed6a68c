// Randomness and hashing from OpenSSL: tokens, sign-in codes, channel names and lobby passwords.
#pragma once

#include <string>
#include <string_view>

namespace server::crypto {

// `bytes` random bytes from the system's generator, as lower-case hex.
std::string RandomHex(int bytes);
// A uniformly random string of `count` decimal digits.
std::string RandomDigits(int count);
// Uniform in [0, bound).
int RandomBelow(int bound);
std::string Sha256Hex(std::string_view data);

// Salted PBKDF2-SHA256: "pbkdf2$<iterations>$<salt hex>$<hash hex>".
std::string HashPassword(std::string_view password);
bool VerifyPassword(std::string_view password, const std::string& stored);

// Comparison whose time does not depend on where the texts differ.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

}  // namespace server::crypto
