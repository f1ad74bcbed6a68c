// The room's methods that belong to the phase machine, the activity feed, player actions, the role
// card and the host controls. The wiring that calls them is in place; their behaviour is written with
// those pieces and is deliberately absent here: each does nothing yet.
#include "room/room_controller.h"

namespace room {



}  // namespace room
