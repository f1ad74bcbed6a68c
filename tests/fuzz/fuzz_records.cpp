// The JSON record mapping on hostile bytes: an answer body or a room message read by the streaming
// mapper, the same text read through a JSON tree, and what was read written back out and read again.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "foundation/records/date_time.h"
#include "foundation/records/json_dom.h"
#include "foundation/records/json_mapping.h"

namespace {

using Models::Response::General;

// A property failed: abort so the fuzzer keeps the input.
void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  // Dates are read from any string value, so their parser gets the raw bytes too.
  if (auto date = Models::Response::ParseDateTime(text)) {
    auto again = Models::Response::ParseDateTime(Models::Response::FormatDateTime(*date));
    Require(again.has_value(), "a written date reads back");
  }

  General streamed;
  bool streamed_ok = true;
  try {
    streamed = Models::Response::ParseGeneral(text);
  } catch (const Models::Response::JsonError&) {
    streamed_ok = false;
  }

  // The tree path (the server's) must agree with the streaming one on every JSON object. The tree
  // keeps one of repeated keys and sorts them, so the stream reads the tree's own text.
  auto tree = nlohmann::json::parse(text, nullptr, false);
  if (!tree.is_discarded() && tree.is_object()) {
    General from_tree;
    try {
      from_tree = tree.get<General>();
    } catch (const Models::Response::JsonError&) {
      Require(false, "an object maps through the tree");
    }
    General canonical = Models::Response::ParseGeneral(tree.dump());
    Require(from_tree == canonical, "the tree and the stream read the same record");
    nlohmann::json back = from_tree;
    (void)back.dump();
  }

  if (!streamed_ok) return 0;
  // What was read is written as valid JSON that reads back to a record that writes the same text.
  std::string written = Models::Response::ToJson(streamed);
  General reread;
  try {
    reread = Models::Response::ParseGeneral(written);
  } catch (const Models::Response::JsonError&) {
    Require(false, "a written record is JSON");
  }
  Require(Models::Response::ToJson(reread) == written, "a written record reads back to the same text");
  return 0;
}
