// The hosts' voice gestures the gate must follow: a room's owner, moderator or god hands a seat the
// floor ("GiveMic", published by the host's client on its own topic), which the voice server must then
// let speak for the rest of the step.
#pragma once

#include <string>

namespace server::game {
class Runner;
}

namespace server::voice_gate {

// A message seen on rooms/+/from/+/activities (the broker thread). The sender is the topic's client
// level, which the broker lets only that account publish on; anyone but a host of the running room
// changes nothing.
void OnClientActivity(game::Runner& runner, const std::string& topic, const std::string& payload);

}  // namespace server::voice_gate
