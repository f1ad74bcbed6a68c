// A game's steps as the server's runner sends them, for tests of the room: a script is a list of
// steps, each step the data of its "speakers", "listeners", "states" and server "activities" messages,
// with per-recipient changes (what one player may know that the others may not). The publisher sends
// a step to one recipient exactly as the runner does, on rooms/R/to/C/E, as the broker's server user,
// in the runner's order: speakers, listeners, states, then activities.
//
// Script files (scripts/<name>.json):
//   {"room": "room-a",
//    "seats": ["40", "41", ...],                 connection ids in seat order
//    "sides": ["dark", "white", ...],            each seat's true side; a step without its own
//                                                states[] gets it tailored per recipient: the own
//                                                seat's side, the dark team's sides for a dark
//                                                player, null for the rest; "reveal": true gives
//                                                every recipient every side (the win step)
//    "steps": [{"state": "talking",                the step name (states.data.state)
//               "speakers": {...}, "listeners": {...},   data of each message; absent: not sent
//               "states": {...},                    states.data without "state"
//               "activities": [{...}, ...],         data of server activities sent after the step
//               "to": {"41": {"states": {...}, "speakers": {...}, "listeners": {...}}}}]}
//                                                  a JSON merge patch per recipient and message
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/realtime/endpoint.h"
#include "platform/realtime/server_publisher.h"

namespace testsupport {

using Json = nlohmann::json;

// One message on the wire: the event and the JSON text of its General envelope.
struct ServerMessage {
  std::string event;
  std::string general;
};

struct ScriptStep {
  std::string state;
  Json speakers;    // null: not sent
  Json listeners;   // null: not sent
  Json states;      // the states data without "state"; null: no states message (voice only)
  Json activities = Json::array();
  std::map<std::string, Json> to;  // recipient -> {"speakers"|"listeners"|"states": merge patch}

  // The messages `recipient` gets for this step, in the runner's order.
  std::vector<ServerMessage> For(const std::string& recipient) const;
  // The states data `recipient` gets (with "state"), for assertions.
  Json StatesFor(const std::string& recipient) const;
};

// A step with the fields every states message carries: currentState {step, time}, current_round,
// checksum and actionTime. Tests add or drop fields on the result.
ScriptStep MakeStep(const std::string& state, int action_time = 30, const std::string& title = "",
                    const std::string& time = "روز اول", const std::string& round = "1");
// states[] for `count` seats: side and state per seat ("" side: null, as the runner sends unrevealed seats).
Json SeatStates(const std::vector<std::string>& sides, const std::string& state = "in_game");
// A players list of seat orders ([{"order": k}, ...]).
Json Orders(const std::vector<int>& seats);
// The voice data that names one connection ({"players":[{"connection": c}]}).
Json OnlyConnection(const std::string& connection);

class StepScript {
 public:
  // Throws std::runtime_error naming the step and field at fault. Every step name must be one of the
  // wire's steps unless the step says "unknown": true.
  static StepScript Parse(const std::string& text);
  // scripts/<name>.json beside this fixture.
  static StepScript Load(const std::string& name);
  static std::string ScriptsDir();

  // The first step named `state` (throws when none).
  const ScriptStep& Named(const std::string& state) const;
  // `step` with states[] filled from the script's sides as the runner tailors it (see above); a step
  // that gives its own states[] is left as it is.
  ScriptStep Tailored(ScriptStep step, bool reveal = false) const;

  std::string room;
  std::vector<std::string> seats;
  std::vector<std::string> sides;
  std::vector<ScriptStep> steps;
};

// Publishes steps to the room's recipients as the broker's server user. Each publish returns once the
// broker acknowledged it, so a recipient gets the messages in the order sent.
class StepPublisher {
 public:
  StepPublisher(realtime::BrokerEndpoint server_user, std::string room);
  bool Connect(std::string* error = nullptr);

  // Every message of `step` for `recipient`; false as soon as one publish fails.
  bool Send(const ScriptStep& step, const std::string& recipient);
  // The step to each recipient in turn.
  bool Send(const ScriptStep& step, const std::vector<std::string>& recipients);
  // One event with a whole General text, to one recipient.
  bool SendRaw(const std::string& recipient, const std::string& event, const std::string& general);
  // One event whose data is `data` ({"status":true,"data":data}).
  bool SendData(const std::string& recipient, const std::string& event, const Json& data);

  const std::string& room() const { return room_; }

 private:
  std::string room_;
  realtime::ServerPublisher publisher_;
};

}  // namespace testsupport
