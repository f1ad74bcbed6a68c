#include <simdjson.h>

#include "foundation/records/mapper.h"
#include "foundation/records/readers.h"

namespace Models::Response::detail {
namespace {

// Bodies past this size get a parser of their own, so one large answer does not keep its buffers for
// the life of the thread.
constexpr size_t kKeptParserBytes = 1 << 20;

// The tree replayed as the events nlohmann's parser would have sent for the same text; subtrees
// nobody reads are not entered.
void Feed(simdjson::dom::element e, Mapper& m) {
  using simdjson::dom::element_type;
  switch (e.type()) {
    case element_type::OBJECT: {
      simdjson::dom::object object = e.get_object().value_unsafe();
      m.start_object(0);
      if (!m.Skipping()) {
        for (simdjson::dom::key_value_pair field : object) {
          m.Key(field.key);
          Feed(field.value, m);
        }
      }
      m.end_object();
      break;
    }
    case element_type::ARRAY: {
      simdjson::dom::array array = e.get_array().value_unsafe();
      m.start_array(array.size());
      if (!m.Skipping())
        for (simdjson::dom::element value : array) Feed(value, m);
      m.end_array();
      break;
    }
    case element_type::STRING:
      m.String(e.get_string().value_unsafe());
      break;
    // nlohmann calls every integer without a sign unsigned; the mapper reads both kinds alike up to
    // the int64 range, and simdjson says unsigned only past it.
    case element_type::INT64:
      m.number_integer(e.get_int64().value_unsafe());
      break;
    case element_type::UINT64:
      m.number_unsigned(e.get_uint64().value_unsafe());
      break;
    case element_type::DOUBLE:
      m.number_float(e.get_double().value_unsafe(), std::string());
      break;
    case element_type::BOOL:
      m.boolean(e.get_bool().value_unsafe());
      break;
    case element_type::NULL_VALUE:
      m.null();
      break;
  }
}

bool ReadWith(simdjson::dom::parser& parser, std::string_view body, General& out) {
  simdjson::dom::element root;
  if (parser.parse(body.data(), body.size()).get(root) != simdjson::SUCCESS) return false;
  if (root.type() != simdjson::dom::element_type::OBJECT) return false;
  out = General{};
  Mapper mapper(InfoOf<General>(), &out);
  Feed(root, mapper);
  return mapper.Done();
}

}  // namespace

bool ReadFast(std::string_view body, General& out) {
  if (body.size() > kKeptParserBytes) {
    simdjson::dom::parser own;
    return ReadWith(own, body, out);
  }
  thread_local simdjson::dom::parser parser;
  return ReadWith(parser, body, out);
}

}  // namespace Models::Response::detail
