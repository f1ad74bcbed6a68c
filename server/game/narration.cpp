/*
 * Reads clip lengths from a JSON index into a map that Length looks up, with Longest and Sequence
 * built on Length so that an unlisted clip counts as the fallback in both.
 */
#include "server/game/narration.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>

#include "server/log.h"

#ifndef MAFIA_DEFAULT_CLIP_INDEX
// A relative path, so it resolves against the server's working directory unless the build defines
// another.
#define MAFIA_DEFAULT_CLIP_INDEX "assets/clips.json"
#endif

namespace server::game {

std::string Narration::DefaultPath() { return MAFIA_DEFAULT_CLIP_INDEX; }

Narration Narration::Load(const std::string& path, double fallback_seconds) {
  Narration n;
  n.fallback_ = fallback_seconds;
  std::ifstream in(path);
  if (!in) {
    LogError("clip index not found at " + path + ": every clip counts " + std::to_string(fallback_seconds) + " s");
    return n;
  }
  try {
    auto doc = nlohmann::json::parse(in);
    // A missing "clips" key throws into the catch below; an entry without a numeric length is
    // skipped and later gets the fallback.
    for (const auto& [name, clip] : doc.at("clips").items())
      if (clip.contains("length") && clip["length"].is_number()) n.lengths_[name] = clip["length"].get<double>();
  } catch (const std::exception& e) {
    LogError("clip index " + path + " unreadable: " + e.what());
  }
  return n;
}

double Narration::Length(const std::string& clip) const {
  auto it = lengths_.find(clip);
  return it == lengths_.end() ? fallback_ : it->second;
}

double Narration::Longest(const std::vector<std::string>& clips) const {
  double longest = 0;
  for (const auto& c : clips) longest = std::max(longest, Length(c));
  return longest;
}

// With a fallback of 8, a listed 5-second clip plus an unlisted one gives 13; an empty list gives
// 0, not the fallback.
double Narration::Sequence(const std::vector<std::string>& clips) const {
  double total = 0;
  for (const auto& c : clips) total += Length(c);
  return total;
}

}  // namespace server::game
