/*
 * Turns a script's JSON into steps and publishes them one recipient at a time. Parse validates the
 * document and, when the script gives sides, passes each step through Tailored, which fills in
 * what every seat may see. The result is held as shared data plus merge patches in `to`, and is
 * resolved only when For or StatesFor is asked about a recipient. StepPublisher sends what For
 * returns, in that order, and stops at the first publish that fails.
 */
#include "tests/support/step_script/step_script.h"

#include <stdexcept>

#include "foundation/wire/room_wire.h"
#include "platform/realtime/topics.h"
#include "tests/support/process.h"

namespace testsupport {

namespace {

std::string Envelope(const Json& data) { return Json{{"status", true}, {"data", data}}.dump(); }

// The base is copied, so one recipient's patch never reaches another's. A null base means the
// message is not sent, but a patch for it starts from an empty object, so a message can go to one
// recipient alone. Under merge patch rules a null member deletes that field and an array replaces
// the old one whole.
Json Patched(const Json& base, const std::map<std::string, Json>& to, const std::string& recipient,
             const char* message) {
  Json out = base;
  auto it = to.find(recipient);
  if (it != to.end() && it->second.contains(message)) {
    if (out.is_null()) out = Json::object();
    out.merge_patch(it->second.at(message));
  }
  return out;
}

std::string EventName(wire::Event e) { return std::string(wire::Name(e)); }

}  // namespace

std::vector<ServerMessage> ScriptStep::For(const std::string& recipient) const {
  std::vector<ServerMessage> out;
  Json s = Patched(speakers, to, recipient, "speakers");
  if (!s.is_null()) out.push_back({EventName(wire::Event::Speakers), Envelope(s)});
  Json l = Patched(listeners, to, recipient, "listeners");
  if (!l.is_null()) out.push_back({EventName(wire::Event::Listeners), Envelope(l)});
  Json st = StatesFor(recipient);
  if (!st.is_null()) out.push_back({EventName(wire::Event::States), Envelope(st)});
  Json acts = Patched(activities, to, recipient, "activities");
  // Each element becomes a message of its own, and an empty list sends none.
  for (const Json& a : acts) out.push_back({EventName(wire::Event::Activities), Envelope(a)});
  return out;
}

Json ScriptStep::StatesFor(const std::string& recipient) const {
  Json st = Patched(states, to, recipient, "states");
  if (st.is_null()) return st;
  // Written after the patch, so a recipient's patch cannot rename the step.
  st["state"] = state;
  return st;
}

ScriptStep MakeStep(const std::string& state, int action_time, const std::string& title,
                    const std::string& time, const std::string& round) {
  ScriptStep step;
  step.state = state;
  // An empty title falls back to the step name: MakeStep("talking") gives the step title "talking"
  // and the checksum "sum-talking".
  step.states = Json{{"currentState", {{"step", title.empty() ? state : title}, {"time", time}}},
                     {"current_round", round},
                     {"checksum", "sum-" + state},
                     {"actionTime", action_time}};
  return step;
}

Json SeatStates(const std::vector<std::string>& sides, const std::string& state) {
  Json out = Json::array();
  // An empty side becomes JSON null, not an empty string.
  for (const auto& side : sides)
    out.push_back({{"side", side.empty() ? Json() : Json(side)}, {"state", state}});
  return out;
}

Json Orders(const std::vector<int>& seats) {
  Json out = Json::array();
  for (int s : seats) out.push_back({{"order", s}});
  return out;
}

Json OnlyConnection(const std::string& connection) {
  return Json{{"players", Json::array({{{"connection", connection}}})}};
}

StepScript StepScript::Parse(const std::string& text) {
  Json doc = Json::parse(text);  // throws json::parse_error with the position
  StepScript script;
  script.room = doc.at("room").get<std::string>();
  for (const Json& s : doc.at("seats")) script.seats.push_back(s.get<std::string>());
  for (const Json& s : doc.value("sides", Json::array())) script.sides.push_back(s.get<std::string>());
  // Sides may be left out altogether, but Tailored indexes them by seat number, so a partial list
  // is refused here.
  if (!script.sides.empty() && script.sides.size() != script.seats.size())
    throw std::runtime_error("\"sides\" does not give one side per seat");
  size_t index = 0;
  for (const Json& j : doc.at("steps")) {
    std::string where = "step " + std::to_string(index++);
    ScriptStep step;
    if (!j.contains("state") || !j.at("state").is_string()) throw std::runtime_error(where + ": no \"state\"");
    step.state = j.at("state").get<std::string>();
    where += " (" + step.state + ")";
    if (!wire::StepNamed(step.state) && !j.value("unknown", false))
      throw std::runtime_error(where + ": not a step of the game");
    step.speakers = j.value("speakers", Json());
    step.listeners = j.value("listeners", Json());
    step.states = j.value("states", Json());
    if (!step.states.is_null() && !step.states.is_object())
      throw std::runtime_error(where + ": \"states\" is not an object");
    // StatesFor adds the name itself and would overwrite this one.
    if (step.states.is_object() && step.states.contains("state"))
      throw std::runtime_error(where + ": \"states\" names the step again");
    step.activities = j.value("activities", Json::array());
    if (!step.activities.is_array()) throw std::runtime_error(where + ": \"activities\" is not a list");
    if (j.contains("to")) {
      for (auto& [recipient, patch] : j.at("to").items()) {
        if (!patch.is_object()) throw std::runtime_error(where + ": \"to\"." + recipient + " is not an object");
        step.to[recipient] = patch;
      }
    }
    // Tailored reads the script's seats and sides, so both must be parsed before the first step.
    if (!script.sides.empty()) step = script.Tailored(std::move(step), j.value("reveal", false));
    script.steps.push_back(std::move(step));
  }
  return script;
}

// Steps without a states message, and those with their own states[], come back unchanged.
// Otherwise the shared data gets null for every side and each seat a patch with the sides it
// knows, so a recipient outside the seats sees none.
ScriptStep StepScript::Tailored(ScriptStep step, bool reveal) const {
  if (!step.states.is_object() || step.states.contains("states")) return step;
  if (reveal) {
    step.states["states"] = SeatStates(sides);
    return step;
  }
  step.states["states"] = SeatStates(std::vector<std::string>(seats.size()));
  for (size_t view = 0; view < seats.size(); ++view) {
    std::vector<std::string> known(seats.size());
    // With sides dark, white, dark, seat 0 knows dark, null, dark, while seat 1 knows null, white,
    // null.
    for (size_t k = 0; k < seats.size(); ++k)
      if (k == view || (sides[view] == "dark" && sides[k] == "dark")) known[k] = sides[k];
    Json& patch = step.to[seats[view]];
    // A states[] the script wrote for this recipient wins. The list is given for all seats because
    // a merge patch replaces arrays whole.
    if (!patch.contains("states") || !patch["states"].contains("states"))
      patch["states"]["states"] = SeatStates(known);
  }
  return step;
}

std::string StepScript::ScriptsDir() { return SourceDir() + "/tests/support/step_script/scripts"; }

StepScript StepScript::Load(const std::string& name) {
  std::string path = ScriptsDir() + "/" + name + ".json";
  std::string text = ReadFile(path);
  // An empty file is reported the same way as a missing one.
  if (text.empty()) throw std::runtime_error("no step script at " + path);
  try {
    return Parse(text);
  } catch (const std::exception& e) {
    // Parse knows only the step at fault, so the path is put in front here.
    throw std::runtime_error(path + ": " + e.what());
  }
}

const ScriptStep& StepScript::Named(const std::string& state) const {
  for (const auto& s : steps)
    if (s.state == state) return s;
  throw std::runtime_error("the script has no step \"" + state + "\"");
}

StepPublisher::StepPublisher(realtime::BrokerEndpoint server_user, std::string room)
    : room_(std::move(room)), publisher_(std::move(server_user)) {}

bool StepPublisher::Connect(std::string* error) { return publisher_.Connect(error); }

bool StepPublisher::SendRaw(const std::string& recipient, const std::string& event, const std::string& general) {
  return publisher_.Publish(realtime::topics::ServerToClient(room_, recipient, event), general);
}

bool StepPublisher::SendData(const std::string& recipient, const std::string& event, const Json& data) {
  return SendRaw(recipient, event, Envelope(data));
}

bool StepPublisher::Send(const ScriptStep& step, const std::string& recipient) {
  // On a failure the messages already published stay sent; nothing is taken back.
  for (const ServerMessage& m : step.For(recipient))
    if (!SendRaw(recipient, m.event, m.general)) return false;
  return true;
}

bool StepPublisher::Send(const ScriptStep& step, const std::vector<std::string>& recipients) {
  for (const auto& r : recipients)
    if (!Send(step, r)) return false;
  return true;
}

}  // namespace testsupport
