// Wrong lobby passwords, counted per account and lobby: a four-digit password must not fall to a
// script that simply tries them all. Both calls that check a password (the check and the join) share
// the count; a right password costs nothing.
#pragma once

#include <functional>

#include "server/answers.h"
#include "server/call.h"
#include "server/window_counter.h"

namespace server {

class LobbyPasswordAttempts {
 public:
  LobbyPasswordAttempts(int wrong_tries, double window_seconds) : tries_(wrong_tries, window_seconds) {}

  // Runs `check` (an operation on the lobby named by the call's first segment) unless the account has
  // used up its wrong tries on that lobby, which is refused with `refusal_status` (the status the
  // operation gives a wrong password).
  Reply Guard(const Call& call, const std::function<Reply(const Call&)>& check, int refusal_status);

 private:
  WindowCounter tries_;
};

}  // namespace server
