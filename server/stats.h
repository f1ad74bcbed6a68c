// Past games of a player and the leaderboards.
#pragma once

#include "server/answers.h"
#include "server/call.h"
#include "server/context.h"

namespace server {

class Stats {
 public:
  explicit Stats(Context& ctx) : ctx_(ctx) {}
  Reply Histories(const Call& call);
  Reply Statistics(const Call& call);

 private:
  Context& ctx_;
};

}  // namespace server
