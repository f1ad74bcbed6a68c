// The two record readers against each other on hostile bytes: whatever the fast reader (simdjson)
// takes, the streaming one (nlohmann's events) reads to the same record; and the room channels'
// one-pass read refuses exactly what their checks refuse and reads what ParseGeneral reads.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/records/json_mapping.h"
#include "foundation/records/readers.h"
#include "platform/realtime/message_check.h"

namespace {

using Models::Response::General;
using Models::Response::JsonError;

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  General fast;
  if (Models::Response::detail::ReadFast(text, fast)) {
    General streamed;
    try {
      streamed = Models::Response::detail::ReadStreamed(text);
    } catch (const JsonError&) {
      Require(false, "what the fast reader takes, the streaming reader takes");
    }
    Require(fast == streamed, "both readers read the same record");
    Require(Models::Response::ToJson(fast) == Models::Response::ToJson(streamed), "and write the same text");
  }

  constexpr size_t kLimit = 64 * 1024;
  realtime::RecordPayload read = realtime::ReadRecordPayload(text, kLimit);
  std::string checked = realtime::CheckRecordPayload(text, kLimit);
  Require(read.error == checked, "the one-pass read refuses what the check refuses, for the same reason");
  Require((read.record != nullptr) == checked.empty(), "a record exactly when the check passes");
  if (read.record) Require(*read.record == Models::Response::ParseGeneral(text), "the record ParseGeneral reads");
  return 0;
}
