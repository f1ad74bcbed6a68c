// Room events on their way out: each change collects the messages it causes (one per recipient and
// event, on rooms/R/to/C/E) and hands them to the event queue in one piece, so they leave in the
// order the room changed. Messages are written with the client's own records, so a key can't drift.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/records/records.h"
#include "foundation/wire/room_wire.h"
#include "server/answers.h"
#include "server/event_queue.h"

namespace server {

using Batch = std::vector<Outgoing>;
namespace rec = Models::Response;

// The envelope {"status": true, "data": ...} of a room message, as text.
std::string Envelope(const rec::Data& data);
// The same data as an answer body's "data".
json DataJson(const rec::Data& data);

void AddEvent(Batch* batch, const std::string& channel, int64_t recipient, wire::Event event, std::string payload);
// One payload to several recipients (written once).
void AddToEach(Batch* batch, const std::string& channel, const std::vector<int64_t>& recipients, wire::Event event,
               const rec::Data& data);
// An announcement {"state": kind, ...} on "activities".
rec::Data StateActivity(wire::StateKind kind);
rec::Data GestureActivity(wire::Gesture gesture);

}  // namespace server
