// The ways out of the room a player takes by hand: the Back of the waiting, watching and moderating
// panels and the searching panel's leave control. The server is told first; the room is left
// whatever it answers.
#include "engine/engine.h"
#include "foundation/api/endpoints.h"
#include "platform/http/client.h"
#include "platform/log/log.h"
#include "room/room_controller.h"

namespace room {

void LoadingRoom::WireWaysOut() {
  // The owner's Close closes the lobby for everyone, after a confirmation (room_hosts.cpp).
  const std::pair<engine::Object*, const char*> ways_out[] = {
      {searching, "Leave"}, {waiterPanel, "Back"}, {viewerPanel, "Back"}, {adminPanel, "Back"}};
  for (auto [panel, name] : ways_out)
    if (engine::Button* button = panel ? panel->Find<engine::Button>(name) : nullptr)
      button->onClick.AddListener([this] { LeaveByPlayer(); });
}

void LoadingRoom::LeaveByPlayer() {
  if (_back) return;  // one way out at a time
  _back = true;
  StartRoutine([](LoadingRoom* room) -> engine::Routine {
    platform::http::Response response = co_await room->http().Send(room->api().LobbiesLeave());
    if (!response.ok())
      platform::log::Warning(std::string("leave request: ") + platform::http::OutcomeName(response.outcome));
    room->Back();
  }(this));
}

}  // namespace room
