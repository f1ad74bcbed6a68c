/*
 * Tallies how many decisions a set of wire players sent and had refused, and groups the refusals
 * by request and answer, most frequent first.
 */
#include "bench/load/refusals.h"

#include <algorithm>
#include <map>
#include <sstream>

namespace loadbench {

Refusals CountRefusals(const std::vector<std::unique_ptr<wireplayer::WirePlayer>>& players) {
  Refusals r;
  std::map<std::string, int> counts;
  for (const auto& p : players)
    for (const auto& d : p->Decisions()) {
      ++r.sent;
      if (d.accepted) continue;
      ++r.refused;
      std::vector<std::string> parts;
      std::stringstream path(d.path);
      for (std::string part; std::getline(path, part, '/');) parts.push_back(part);
      // "api/lobbies/action/r1/vote" gives parts[2] "action" and parts[4] "vote", so "action
      // vote"; a path with fewer than three parts is kept whole.
      std::string what = parts.size() > 2 ? parts[2] : d.path;
      if (what == "action" && parts.size() > 4) what += " " + parts[4];
      ++counts[what + ": " + d.refusal];
    }
  for (auto& [text, count] : counts) r.most.push_back({count, text});
  std::sort(r.most.rbegin(), r.most.rend());
  return r;
}

}  // namespace loadbench
