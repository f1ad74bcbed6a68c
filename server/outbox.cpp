/*
 * Builds room message texts and collects them in the caller's Batch; nothing is sent from here.
 * The payload is the same for each recipient of AddToEach, and only the topic differs.
 */
#include "server/outbox.h"

#include "foundation/records/json_mapping.h"
#include "platform/realtime/topics.h"

namespace server {

std::string Envelope(const rec::Data& data) {
  rec::General g;
  g.status = true;
  g.data = data;
  return rec::ToJson(g);
}

// Goes through the message text and back, so an answer carries exactly the keys a room message
// would.
json DataJson(const rec::Data& data) { return json::parse(Envelope(data))["data"]; }

void AddEvent(Batch* batch, const std::string& channel, int64_t recipient, wire::Event event, std::string payload) {
  batch->push_back({realtime::topics::ServerToClient(channel, std::to_string(recipient), std::string(wire::Name(event))),
                    std::move(payload)});
}

void AddToEach(Batch* batch, const std::string& channel, const std::vector<int64_t>& recipients, wire::Event event,
               const rec::Data& data) {
  // With nobody to tell, the data isn't serialized at all.
  if (recipients.empty()) return;
  std::string payload = Envelope(data);
  for (int64_t r : recipients) AddEvent(batch, channel, r, event, payload);
}

rec::Data StateActivity(wire::StateKind kind) {
  rec::Data d;
  d.state = std::string(wire::Name(kind));
  return d;
}

rec::Data GestureActivity(wire::Gesture gesture) {
  rec::Data d;
  d.response = std::string(wire::Name(gesture));
  return d;
}

}  // namespace server
