/*
 * Turns a broker message into at most one GiveFloor call. The topic is checked before the payload
 * is parsed, and the sender's rights come from the runner's own member record, not from the
 * payload. A message that fails a check is dropped without an answer or a log line.
 */
#include "server/voice_gate/host_gestures.h"

#include "foundation/records/json_mapping.h"
#include "foundation/wire/room_wire.h"
#include "platform/realtime/topics.h"
#include "server/game/runner.h"
#include "server/validate.h"

namespace server::voice_gate {

void OnClientActivity(game::Runner& runner, const std::string& topic, const std::string& payload) {
  auto parsed = realtime::topics::Parse(topic);
  if (!parsed || parsed->origin != realtime::topics::Origin::Client) return;
  if (parsed->event != wire::Name(wire::Event::Activities)) return;
  auto account = validate::Id(parsed->client);
  if (!account) return;
  auto general = Models::Response::ParseGeneral(payload);
  if (!general.data || general.data->state != std::string(wire::Name(wire::StateKind::GiveMic))) return;
  if (!general.data->activity) return;
  auto member = runner.MemberOf(parsed->room, *account);
  if (!member || !(member->owner || member->moderator || member->god)) return;
  runner.GiveFloor(member->lobby_id, general.data->activity->player);
}

}  // namespace server::voice_gate
