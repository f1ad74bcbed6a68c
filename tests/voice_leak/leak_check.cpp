/*
 * Replays what each player's voice connections received during one game and reports where a player
 * was shown or sent more than it may be. ReadRecords parses a log, and Check takes sample times
 * from the steps of all observers. It then feeds each observer's records through Apply, judging
 * voice packets on the way and keeping a copy of the View for each sample. A last pass compares
 * users within one copy and between pairs of observers. Records must be in time order and all
 * observers must share one clock, because a sample taken from one is looked up in the others.
 */
#include "tests/voice_leak/leak_check.h"

#include <algorithm>
#include <sstream>

namespace voiceleak {

namespace {

using json = nlohmann::json;

// Fields that name a user rather than tell what it is doing; everything else the server says about a
// user is a flag every watcher must see alike.
const std::set<std::string> kIdentity = {"session", "actor", "name", "user_id", "f11", "f12", "f13",
                                         "f14",     "f15",   "f16",  "f17"};

struct UserView {
  std::string name;
  json flags = json::object();
  bool suppressed = false;
  // Time of the last real change of suppressed, or -1 if it never changed. Check uses it to let
  // through voice that was already on its way when the server silenced the sender.
  double suppress_changed = -1;
};

struct View {
  std::map<uint32_t, UserView> users;
  std::map<uint32_t, std::string> channels;
  uint32_t self = 0;
  std::string step;
  std::map<std::string, double> touched;  // by name: when the server last said anything of the user

  // Returns an empty string for an unknown session, which Check takes as nothing to compare. A
  // user without a channel_id counts as being in channel 0, and a channel not yet described
  // appears as its number, such as #7.
  std::string ChannelOf(uint32_t session) const {
    auto u = users.find(session);
    if (u == users.end()) return "";
    uint32_t id = u->second.flags.value("channel_id", 0u);
    auto c = channels.find(id);
    return c == channels.end() ? "#" + std::to_string(id) : c->second;
  }
  // The user's state as a watcher sees it, channel by name.
  json Seen(uint32_t session) const {
    auto u = users.find(session);
    if (u == users.end()) return nullptr;
    json f = u->second.flags;
    f.erase("channel_id");
    f["channel"] = ChannelOf(session);
    f["suppress"] = u->second.suppressed;
    return f;
  }
  std::optional<uint32_t> SessionNamed(const std::string& name) const {
    for (auto& [s, u] : users)
      if (u.name == name) return s;
    return std::nullopt;
  }
};

// Steps are handled before the connection filter, so they count whichever connection they are
// recorded under. After that only day messages change the view; night traffic is judged in Check
// itself.
void Apply(View& v, const Record& r) {
  if (r.kind == "_step") {
    v.step = r.step;
    return;
  }
  if (r.conn != "day" || !r.m.is_object()) return;
  const json& m = r.m;
  if (r.kind == "ServerSync") {
    v.self = m.value("session", 0u);
  } else if (r.kind == "UserState") {
    uint32_t s = m.value("session", 0u);
    UserView& u = v.users[s];
    // The name is read ahead of the other fields because touched is keyed by it; otherwise a new
    // user's first message would be filed under an empty name.
    if (m.contains("name") && m["name"].is_string()) u.name = m["name"].get<std::string>();
    v.touched[u.name] = r.t;
    for (auto& [key, value] : m.items()) {
      if (key == "name" && value.is_string()) u.name = value.get<std::string>();
      if (key == "suppress") {
        bool now = value.is_number() && value.get<uint64_t>() != 0;
        // A repeated value does not move the time, so a server that keeps restating the silence
        // does not extend the grace period.
        if (now != u.suppressed) u.suppress_changed = r.t;
        u.suppressed = now;
        continue;
      }
      if (!kIdentity.count(key)) u.flags[key] = value;
    }
  } else if (r.kind == "UserRemove") {
    auto u = v.users.find(m.value("session", 0u));
    if (u != v.users.end()) {
      // The stamp outlives the user, so a removal that only one of two watchers has read yet still
      // counts as a recent change.
      v.touched[u->second.name] = r.t;
      v.users.erase(u);
    }
  } else if (r.kind == "ChannelState") {
    uint32_t id = m.value("channel_id", 0u);
    if (m.contains("name") && m["name"].is_string()) v.channels[id] = m["name"].get<std::string>();
    else v.channels.emplace(id, "");
  } else if (r.kind == "ChannelRemove") {
    v.channels.erase(m.value("channel_id", 0u));
  }
}

struct Phase {
  double start, end;
  std::string step;
};

// Each step ends where the next begins: steps at 10, 25 and 40 give 10 to 25 and 25 to 40. A
// single step gives nothing.
std::vector<Phase> Phases(const Observer& o) {
  std::vector<Phase> out;
  for (auto& r : o.records) {
    if (r.kind != "_step") continue;
    if (!out.empty()) out.back().end = r.t;
    out.push_back({r.t, r.t, r.step});
  }
  if (!out.empty()) out.pop_back();  // the last one never ended while we watched
  return out;
}

// Trims slack from both ends, so a night from 10 to 30 with a slack of 2 covers 12 to 28.
bool InNight(const std::vector<Phase>& phases, double t, double slack) {
  for (auto& p : phases)
    if (IsNightStep(p.step) && t >= p.start + slack && t <= p.end - slack) return true;
  return false;
}

std::string Short(const json& j) {
  // The replace handler keeps dump from throwing when a recorded string is not valid UTF-8.
  std::string s = j.dump(-1, ' ', false, json::error_handler_t::replace);
  return s.size() > 200 ? s.substr(0, 200) + "..." : s;
}

}  // namespace

bool Observer::dark() const {
  for (auto& r : records)
    if (r.side == "2") return true;
  return false;
}

// Stops at the first later record, which is why the order matters. Only an explicit 0 means not a
// speaker; an unknown -1 passes, so missing data raises no leak.
bool Observer::SpeakerAt(double t) const {
  int speaking = -1;
  for (auto& r : records) {
    if (r.t > t) break;
    if (r.kind == "_step") speaking = r.speaking;
  }
  return speaking != 0;
}

// A night step missing from this list would be judged by the day rules, so a new one must be added
// here.
bool IsNightStep(const std::string& step) {
  return step == "first_mafia_night" || step == "normal_mafia_night" || step == "independents_night" ||
         step == "guard_night" || step == "normal_citizen_night";
}

std::vector<Record> ReadRecords(const std::string& text) {
  std::vector<Record> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Exceptions are off, so a broken or half-written line yields a non-object and is skipped.
    json j = json::parse(line, nullptr, false);
    if (!j.is_object()) continue;
    Record r;
    r.t = j.value("t", 0.0);
    r.conn = j.value("conn", "");
    r.kind = j.value("kind", "");
    r.step = j.value("step", "");
    r.side = j.value("side", "");
    r.speaking = j.value("speaking", -1);
    if (j.contains("m")) r.m = j["m"];
    out.push_back(std::move(r));
  }
  return out;
}

Findings Check(const std::vector<Observer>& observers, const CheckOptions& options) {
  Findings f;
  const double slack = options.slack;
  auto leak = [&](const std::string& text) {
    // The list stops at 50 entries, while the counters in Findings go on.
    if (f.leaks.size() < 50) f.leaks.push_back(text);
  };

  // Sample moments: the middle of every step any watcher saw, long enough to be past its changes.
  std::vector<double> samples;
  std::vector<std::vector<Phase>> phases;
  for (auto& o : observers) {
    phases.push_back(Phases(o));
    // With a slack of 2, a step from 10 to 30 is sampled at 20 and one lasting 3 is not sampled.
    for (auto& p : phases.back())
      if (p.end - p.start > 2 * slack) samples.push_back((p.start + p.end) / 2);
  }
  std::sort(samples.begin(), samples.end());

  // Each watcher's view of the room's channel at each sample, and the talk it was sent.
  std::vector<std::vector<View>> views(observers.size());
  for (size_t i = 0; i < observers.size(); ++i) {
    const Observer& o = observers[i];
    View v;
    // Index of the next sample to fill. A copy is taken before the first record later than the
    // sample, and the samples left at the end get the final state, so views[i][k] exists for every
    // k.
    size_t next = 0;
    std::map<uint32_t, std::string> night_names;  // the night server's users, for its talk
    uint32_t night_self = 0;
    for (auto& r : o.records) {
      while (next < samples.size() && samples[next] < r.t) views[i].push_back(v), ++next;
      if (r.conn == "night") {
        if (!o.dark()) leak(o.name + " (not of the dark team) was shown the night server: " + r.kind);
        if (r.kind == "ServerSync") night_self = r.m.value("session", 0u);
        if (r.kind == "UserState" && r.m.contains("name") && r.m["name"].is_string())
          night_names[r.m.value("session", 0u)] = r.m["name"].get<std::string>();
        if (r.kind == "UDPTunnel" && r.m.value("session", 0u) != night_self) ++f.night_talk_packets;
      }
      if (r.kind == "PermissionDenied" && !o.hostile) leak(o.name + " was denied something: " + Short(r.m));
      if (r.conn == "day" && r.kind == "UDPTunnel") {
        uint32_t from = r.m.value("session", 0u);
        auto u = v.users.find(from);
        std::string who = u != v.users.end() ? u->second.name : "#" + std::to_string(from);
        ++f.day_talk_packets;
        ++f.heard_from[who];
        // With a slack of 0.5, a sender silenced at 12.0 may still be heard at 12.3, but not at
        // 13.0.
        if (InNight(phases[i], r.t, slack))
          leak(o.name + " was sent " + who + "'s voice in the room's channel at night (" + v.step + ")");
        else if (u != v.users.end() && u->second.suppressed && r.t - u->second.suppress_changed > slack)
          leak(o.name + " was sent the voice of " + who + ", whom the server had silenced (" + v.step + ")");
      }
      Apply(v, r);
    }
    while (next < samples.size()) views[i].push_back(v), ++next;
  }

  for (size_t k = 0; k < samples.size(); ++k) {
    const double t = samples[k];
    // At night the room's channel looks the same for everybody in it, to everybody.
    for (size_t i = 0; i < observers.size(); ++i) {
      if (!InNight(phases[i], t, slack)) continue;
      const View& v = views[i][k];
      std::string room = v.ChannelOf(v.self);
      if (room.empty()) continue;
      ++f.night_samples;
      json first;
      std::string first_name;
      for (auto& [s, u] : v.users) {
        if (v.ChannelOf(s) != room) continue;
        json seen = v.Seen(s);
        if (!u.suppressed) leak(observers[i].name + " saw " + u.name + " free to speak at night (" + v.step + ")");
        // The first user found in the room is the reference; if all the others equal it, they
        // equal each other.
        if (first.is_null()) {
          first = seen, first_name = u.name;
        } else if (seen != first) {
          leak(observers[i].name + " saw " + u.name + " and " + first_name + " differently at night: " + Short(seen) +
               " / " + Short(first));
        }
      }
    }
    // In a day step of the game only its speakers may speak (who they are is public).
    for (size_t i = 0; i < observers.size(); ++i) {
      const View& v = views[i][k];
      // Steps are empty or named Joined or InGame outside the turns judged here, so open
      // microphones are no leak then.
      if (InNight(phases[i], t, slack) || v.step.empty() || v.step == "Joined" || v.step == "InGame") continue;
      std::string room = v.ChannelOf(v.self);
      if (room.empty()) continue;
      for (auto& [s, u] : v.users) {
        if (v.ChannelOf(s) != room || u.suppressed) continue;
        for (auto& o : observers)
          if (o.name == u.name && !o.SpeakerAt(t))
            leak(observers[i].name + " saw " + u.name + " free to speak in " + v.step + ", not a speaker of it");
      }
    }
    // Whoever watches, a third player looks the same.
    for (size_t a = 0; a < observers.size(); ++a)
      for (size_t b = a + 1; b < observers.size(); ++b) {
        const View& va = views[a][k];
        const View& vb = views[b][k];
        if (va.ChannelOf(va.self).empty() || va.ChannelOf(va.self) != vb.ChannelOf(vb.self)) continue;
        // Both in the same step of the game, away from its changes.
        if (va.step != vb.step || va.step.empty() || va.step == "Joined" || va.step == "InGame") continue;
        // Channels are compared by name, so differing ids do not matter.
        std::set<std::string> channels_a, channels_b;
        for (auto& [id, name] : va.channels) channels_a.insert(name);
        for (auto& [id, name] : vb.channels) channels_b.insert(name);
        if (channels_a != channels_b)
          leak(observers[a].name + " and " + observers[b].name + " were shown different channels");
        for (auto& o : observers) {
          if (&o == &observers[a] || &o == &observers[b]) continue;
          // A change on its way (a message not yet read by one of the two) is no difference.
          auto recent = [&](const View& v) {
            auto it = v.touched.find(o.name);
            return it != v.touched.end() && t - it->second < slack;
          };
          if (recent(va) || recent(vb)) continue;
          auto sa = va.SessionNamed(o.name);
          auto sb = vb.SessionNamed(o.name);
          // A user missing from one view becomes null, so being visible to only one of the two
          // watchers is a difference, while missing from both is none.
          json seen_a = sa ? va.Seen(*sa) : json(nullptr);
          json seen_b = sb ? vb.Seen(*sb) : json(nullptr);
          ++f.compared_views;
          if (seen_a != seen_b)
            leak(o.name + " looked different to " + observers[a].name + " (" + Short(seen_a) + ") and to " +
                 observers[b].name + " (" + Short(seen_b) + ") at " + va.step);
        }
      }
  }
  return f;
}

}  // namespace voiceleak
