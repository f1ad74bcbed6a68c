// The desktop's scripted player: the bots' player script (bots/player_script.h) in the window, for
// headless runs of the real client against a real stack. It signs in, completes a new profile, picks a
// ranked game, takes a seat and, when asked, plays the game to its end and back home; each step is
// printed and each screen written as a numbered PNG.
#pragma once

#include <iosfwd>
#include <memory>

#include "bots/player_script.h"

namespace services {
class ClientServices;
}

namespace app {

class ClientHost;
using bots::ScriptOptions;

class ScriptedPlayer {
 public:
  ScriptedPlayer(services::ClientServices& services, ScriptOptions options, std::ostream& out);
  ~ScriptedPlayer();
  ScriptedPlayer(const ScriptedPlayer&) = delete;
  ScriptedPlayer& operator=(const ScriptedPlayer&) = delete;

  // Starts playing; ends the run through `host` with 0 once done, 1 on a failure or the time limit.
  void Start(ClientHost& host);

  bool finished() const { return script_.finished(); }
  int exit_code() const { return script_.exit_code(); }

 private:
  void Shoot(const std::string& name);

  std::ostream& out_;
  bots::PlayerScript script_;
  ClientHost* host_ = nullptr;
  int shots_ = 0;
};

}  // namespace app
