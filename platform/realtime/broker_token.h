// Broker logins that the broker checks without knowing any account: the game server signs the
// account's user name with a key it shares with the broker's auth plugin, and the signed token is the
// account's password (and its bearer token). 64 lower-case hex digits: a random nonce (16 bytes) and
// the first 16 bytes of HMAC-SHA256(key, "mafia-broker-1:" + user + ":" + nonce).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace realtime::broker_token {

inline constexpr size_t kTokenLength = 64;

// The key as written in the credentials file (hex, at least 32 bytes); nullopt when it is not one.
std::optional<std::string> KeyFromHex(std::string_view hex);

// A new token for `username` (a fresh nonce each time).
std::string Issue(const std::string& key, std::string_view username);
// Whether `token` was issued for `username` with `key`; the comparison takes the same time wherever
// the texts differ.
bool Verify(const std::string& key, std::string_view username, std::string_view token);

}  // namespace realtime::broker_token
