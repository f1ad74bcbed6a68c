/*
 * Converts presence records to the JSON text of a retained topic and back, with the empty payload
 * standing for Leave in both directions.
 */
#include "platform/realtime/presence_codec.h"

#include <nlohmann/json.hpp>

namespace realtime::presence {

const char* ActionName(Action action) {
  switch (action) {
    case Action::Enter:
      return "enter";
    case Action::Update:
      return "update";
    case Action::Leave:
      return "leave";
  }
  return "leave";
}

std::string Encode(const Record& record) {
  if (record.action == Action::Leave) return "";
  return nlohmann::json{{"action", ActionName(record.action)}, {"data", record.data}}.dump();
}

std::optional<Record> Decode(std::string_view payload) {
  if (payload.empty()) return Record{Action::Leave, ""};
  // With exceptions off, malformed text gives a discarded value, which is not an object, so the
  // next check turns it into nullopt.
  auto doc = nlohmann::json::parse(payload, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  auto action = doc.find("action");
  auto data = doc.find("data");
  if (action == doc.end() || !action->is_string()) return std::nullopt;
  Record record;
  if (*action == "enter")
    record.action = Action::Enter;
  else if (*action == "update")
    record.action = Action::Update;
  else
    return std::nullopt;
  // Missing or non-string data is tolerated: the record keeps its action and an empty data.
  if (data != doc.end() && data->is_string()) record.data = data->get<std::string>();
  return record;
}

}  // namespace realtime::presence
