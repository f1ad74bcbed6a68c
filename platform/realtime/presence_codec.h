// What a presence topic (rooms/R/presence/C, retained) carries. The client writes it; the game
// server and the other clients read it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace realtime::presence {

enum class Action { Enter, Update, Leave };

struct Record {
  Action action = Action::Enter;
  std::string data;  // "Entered", "Updated"; empty for Leave
};

// {"action":"enter","data":"Entered"}. Leave is the empty payload: publishing it retained clears the
// member's presence, and it is what the member's last will publishes when its connection drops.
std::string Encode(const Record& record);
// nullopt for a payload that is neither (a malformed presence).
std::optional<Record> Decode(std::string_view payload);

const char* ActionName(Action action);  // "enter", "update", "leave"

}  // namespace realtime::presence
