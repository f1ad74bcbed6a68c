/*
 * Builds slash-separated topics and reads them back. The builders hand their levels to one joiner
 * and check none of them, so IsValidLevel has to be asked beforehand. Parse goes the other way: it
 * splits the topic, picks the shape from the first and third levels and the level count, and
 * copies the levels into strings of its own.
 */
#include "platform/realtime/topics.h"

#include <vector>

namespace realtime::topics {

namespace {
// The slash depends on the text so far, so an empty first part leaves no leading slash, while a
// later empty part still makes an empty level.
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

// The views point into `s`, which must outlive them. Empty levels are kept: "a//b" gives three
// parts and "" gives one.
std::vector<std::string_view> Split(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t slash = s.find('/', start);
    out.push_back(s.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}
}  // namespace

std::string ServerToClient(std::string_view room, std::string_view client, std::string_view event) {
  return Join({"rooms", room, "to", client, event});
}
std::string ServerToClientFilter(std::string_view room, std::string_view client) {
  return Join({"rooms", room, "to", client, "#"});
}
std::string FromClient(std::string_view room, std::string_view client, std::string_view event) {
  return Join({"rooms", room, "from", client, event});
}
std::string FromAnyClientFilter(std::string_view room, std::string_view event) {
  return Join({"rooms", room, "from", "+", event});
}
std::string Presence(std::string_view room, std::string_view client) {
  return Join({"rooms", room, "presence", client});
}
std::string PresenceFilter(std::string_view room) { return Join({"rooms", room, "presence", "+"}); }
std::string PushForClient(std::string_view client) { return Join({"push", client}); }
std::string PushAll() { return "push/all"; }

bool IsValidLevel(std::string_view level) {
  if (level.empty()) return false;
  for (char c : level)
    if (c == '/' || c == '+' || c == '#' || c == '\0') return false;
  return true;
}

std::optional<Parsed> Parse(std::string_view topic) {
  auto parts = Split(topic);
  if (parts.size() == 2 && parts[0] == "push") {
    if (!IsValidLevel(parts[1])) return std::nullopt;
    // push/all comes back with an empty client, push/c7 with client c7.
    return Parsed{Origin::Push, "", parts[1] == "all" ? "" : std::string(parts[1]), ""};
  }
  // The count is tested first because parts[1] and parts[3] are read in the same condition.
  if (parts.size() < 4 || parts[0] != "rooms" || !IsValidLevel(parts[1]) || !IsValidLevel(parts[3]))
    return std::nullopt;
  if (parts[2] == "presence" && parts.size() == 4)
    return Parsed{Origin::Presence, std::string(parts[1]), std::string(parts[3]), ""};
  // rooms/r1/presence/c1/x has five levels, so it passes here and ends at the last nullopt.
  if (parts.size() != 5 || !IsValidLevel(parts[4])) return std::nullopt;
  if (parts[2] == "to")
    return Parsed{Origin::Server, std::string(parts[1]), std::string(parts[3]), std::string(parts[4])};
  if (parts[2] == "from")
    return Parsed{Origin::Client, std::string(parts[1]), std::string(parts[3]), std::string(parts[4])};
  return std::nullopt;
}

}  // namespace realtime::topics
