// The wire players' refused decisions, counted by what was asked (api/lobbies/<what>/<room>/<act>/...)
// and the answer: at a high time scale many come too late for their step, which keeps games going.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/wire_player/wire_player.h"

namespace loadbench {

struct Refusals {
  size_t sent = 0, refused = 0;
  std::vector<std::pair<int, std::string>> most;  // count and "what: answer", most frequent first
};

Refusals CountRefusals(const std::vector<std::unique_ptr<wireplayer::WirePlayer>>& players);

}  // namespace loadbench
