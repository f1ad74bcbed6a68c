// The game server's base address. It is fixed the first time anything reads it: before that the
// application, the bots or a test may point it at another server, afterwards never.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace foundation {

// An absolute http:// or https:// address with a host, ending with "/", without spaces, control
// characters, query or fragment (paths are appended to it as they stand).
constexpr bool IsValidDomain(std::string_view text) {
  auto starts_with_nocase = [&](std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      char c = text[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  std::size_t host_start = starts_with_nocase("https://") ? 8 : starts_with_nocase("http://") ? 7 : 0;
  if (host_start == 0) return false;
  if (text.back() != '/') return false;
  if (host_start >= text.size() || text[host_start] == '/') return false;  // no host
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '?' || c == '#') return false;
  }
  return true;
}

// One base address with the fix-on-first-read rule. Env holds the process's own.
class DomainSetting {
 public:
  // `initial` must be valid (std::invalid_argument otherwise).
  explicit DomainSetting(std::string_view initial);

  // The address; from the first call on it never changes.
  const std::string& Get();
  // Throws std::logic_error once the address has been read, std::invalid_argument for an address
  // IsValidDomain refuses.
  void Override(std::string_view domain);
  bool fixed() const;

 private:
  mutable std::mutex mutex_;
  std::string value_;
  bool fixed_ = false;
};

class Env {
 public:
  // The build setting mafia::build::kDomain unless overridden before the first read.
  static const std::string& Domain();
  static void OverrideDomain(std::string_view domain);
};

}  // namespace foundation
