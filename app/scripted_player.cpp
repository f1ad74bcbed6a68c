/*
 * Joins the bots' script to a window: the script's hooks take screenshots and quit through host_,
 * which is null until Start sets it, just before the script runs.
 */
#include "app/scripted_player.h"

#include <cstdio>
#include <ostream>

#include "app/client_app.h"
#include "services/client_services.h"

namespace app {

ScriptedPlayer::ScriptedPlayer(services::ClientServices& services, ScriptOptions options, std::ostream& out)
    : out_(out), script_(services, std::move(options), out) {
  script_.shoot = [this](const std::string& name) { Shoot(name); };
  script_.on_finish = [this](int code) {
    if (host_) host_->Quit(code);
  };
}

ScriptedPlayer::~ScriptedPlayer() = default;

void ScriptedPlayer::Start(ClientHost& host) {
  host_ = &host;
  script_.Start();
}

void ScriptedPlayer::Shoot(const std::string& name) {
  if (!host_) return;
  char prefix[16];
  // Numbers start at 1: a third shot named "seat" is passed on as "03-seat".
  std::snprintf(prefix, sizeof prefix, "%02d-", ++shots_);
  std::string path = host_->Screenshot(prefix + name);
  if (!path.empty()) out_ << "[play] screenshot " << path << std::endl;
}

}  // namespace app
