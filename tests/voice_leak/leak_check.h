// Reads what every player's voice connections were shown across a game (the bots' --voice-record
// files) and finds whatever tells a player more than the table is allowed to know: a citizen on the
// night server, a flag or a channel at night that is not the same for everybody, a player's view of a
// third that differs with who watches, a player free to speak in a day step it is not a speaker of,
// talk relayed from a player the server had silenced or in the room's channel at night, a permission
// denial.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace voiceleak {

struct Record {
  double t = 0;
  std::string conn;  // "day", "night", or "room" for the room's step timeline
  std::string kind;  // a Mumble message kind, or "_step"
  std::string step;
  std::string side;
  nlohmann::json m;
  int speaking = -1;  // the player's own "IsSpeaker" then (-1: not recorded)
};

struct Observer {
  std::string name;  // the player's profile name, as the voice server shows it to others
  bool hostile = false;  // forced its microphone or speaker open: it may be refused things
  std::vector<Record> records;
  // Whether its own side was ever the dark team's.
  bool dark() const;
  // Whether it was a speaker of the step it was in at `t` (its own "IsSpeaker"); true when unknown.
  bool SpeakerAt(double t) const;
};

// One JSON line per record, as the bot writes them; malformed lines are skipped.
std::vector<Record> ReadRecords(const std::string& text);

struct Findings {
  std::vector<std::string> leaks;  // empty: nothing told
  // What the game showed, so a test can tell a silent game from a tight one.
  int day_talk_packets = 0;          // voice received in the room's channel
  int night_talk_packets = 0;        // voice received on the night server by the dark team
  int night_samples = 0;             // moments in the night at which the room's channel was read
  int compared_views = 0;            // third-party views compared between two watchers
  std::map<std::string, int> heard_from;  // day voice packets received, by the sender's name
};

struct CheckOptions {
  // Messages in flight around a step change or a flag change are not held against the server.
  double slack = 0.3;  // seconds
};

bool IsNightStep(const std::string& step);
Findings Check(const std::vector<Observer>& observers, const CheckOptions& options = {});

}  // namespace voiceleak
