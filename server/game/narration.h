// How long the narrator speaks at each step. The client starts a step's timer only after its clips
// have played, so the server's step lasts the narration plus the step's time plus a margin; the
// lengths come from the build's clip index (clips.json: {"clips": {name: {"file", "length"}}}).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace server::game {

class Narration {
 public:
  // A missing or unreadable index leaves every clip at `fallback_seconds`.
  static Narration Load(const std::string& path, double fallback_seconds = 8.0);
  static std::string DefaultPath();

  double Length(const std::string& clip) const;
  // The longest of clips the client picks from at random.
  double Longest(const std::vector<std::string>& clips) const;
  // Clips played one after the other.
  double Sequence(const std::vector<std::string>& clips) const;
  size_t size() const { return lengths_.size(); }

 private:
  std::map<std::string, double> lengths_;
  double fallback_ = 8.0;
};

}  // namespace server::game
