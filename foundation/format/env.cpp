/*
 * Guards one server address with a mutex and a flag that reading sets. Env forwards to a single
 * function-local setting, built from the build constant on first use.
 */
#include "foundation/format/env.h"

#include <stdexcept>

#include "mafia/build_settings.h"

namespace foundation {

static_assert(IsValidDomain(mafia::build::kDomain),
              "MAFIA_DOMAIN must be an absolute http(s) address ending with /");

DomainSetting::DomainSetting(std::string_view initial) : value_(initial) {
  if (!IsValidDomain(initial)) throw std::invalid_argument("not a usable server address");
}

const std::string& DomainSetting::Get() {
  std::lock_guard lock(mutex_);
  // Set under the same lock that Override checks, so no change can slip in after a read. This is
  // also why the returned reference stays usable once the lock is released.
  fixed_ = true;
  return value_;
}

void DomainSetting::Override(std::string_view domain) {
  if (!IsValidDomain(domain))
    throw std::invalid_argument("the server address must be absolute http(s) and end with /");
  std::lock_guard lock(mutex_);
  if (fixed_) throw std::logic_error("the server address is already in use and cannot change");
  value_ = domain;
}

bool DomainSetting::fixed() const {
  std::lock_guard lock(mutex_);
  return fixed_;
}

namespace {
DomainSetting& ProcessDomain() {
  static DomainSetting setting(mafia::build::kDomain);
  return setting;
}
}  // namespace

const std::string& Env::Domain() { return ProcessDomain().Get(); }

void Env::OverrideDomain(std::string_view domain) { ProcessDomain().Override(domain); }

}  // namespace foundation
