// Sign-in by phone and code, bearer tokens, the own profile, avatars, the name change, promotion codes
// and the daily lottery.
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string_view>

#include "server/answers.h"
#include "server/call.h"
#include "server/context.h"
#include "server/sign_in_limits.h"

namespace server {

class Accounts {
 public:
  explicit Accounts(Context& ctx) : ctx_(ctx), limits_(ctx.config.sign_in) {}

  Reply Register(const Call& call);
  Reply Verify(const Call& call);
  // The account of a bearer token, when it is a live one.
  std::optional<int64_t> Authenticate(std::string_view token);

  Reply View(const Call& call);
  Reply Update(const Call& call);
  Reply Upload(const Call& call);
  Reply ProfileUpdate(const Call& call);
  Reply Card(const Call& call);
  Reply ChangeName(const Call& call);
  Reply Promo(const Call& call);
  Reply CheckLottery(const Call& call);
  Reply LotteryCredit(const Call& call);

 private:
  Context& ctx_;
  SignInLimits limits_;
  // Accounts whose upload is being checked: one at a time each, so one account cannot make the server
  // decode many pictures at once.
  std::mutex uploads_mutex_;
  std::set<int64_t> uploading_;
};

// The preset number of an avatar address ".../static/avatars/avatar-N.png", N from 1 to 8.
std::optional<int> PresetFromAddress(std::string_view address);

}  // namespace server
