// The room channels' decoding on hostile bytes: a received topic read back by the topic scheme,
// a presence payload, and the payload checks that decide whether a message can be a record.
// Input: the topic, a newline, the payload.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/realtime/message_check.h"
#include "platform/realtime/presence_codec.h"
#include "platform/realtime/topics.h"

namespace {

namespace topics = realtime::topics;

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

// The topic the scheme would build for what Parse read.
std::string Rebuilt(const topics::Parsed& p) {
  switch (p.origin) {
    case topics::Origin::Server:
      return topics::ServerToClient(p.room, p.client, p.event);
    case topics::Origin::Client:
      return topics::FromClient(p.room, p.client, p.event);
    case topics::Origin::Presence:
      return topics::Presence(p.room, p.client);
    case topics::Origin::Push:
      return p.client.empty() ? topics::PushAll() : topics::PushForClient(p.client);
  }
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t newline = input.find('\n');
  std::string_view topic = input.substr(0, newline);
  std::string_view payload = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

  if (auto parsed = topics::Parse(topic)) {
    Require(Rebuilt(*parsed) == topic, "a parsed topic is the one the scheme builds");
    Require(parsed->origin == topics::Origin::Push || topics::IsValidLevel(parsed->room), "the room is one level");
  }
  if (auto record = realtime::presence::Decode(payload)) {
    auto again = realtime::presence::Decode(realtime::presence::Encode(*record));
    Require(again && again->action == record->action && again->data == record->data, "presence reads back");
  }
  std::string text_error = realtime::CheckTextPayload(payload, 64 * 1024);
  std::string record_error = realtime::CheckRecordPayload(payload, 64 * 1024);
  Require(text_error.empty() == realtime::IsUtf8(payload) || payload.size() > 64 * 1024, "text check is UTF-8");
  if (record_error.empty()) Require(text_error.empty(), "a record payload is text");
  return 0;
}
