/*
 * Converts records to and from nlohmann::json trees. Writing walks a record's field list and
 * builds an object recursively through the ValueToDom overloads. Reading goes the other way round:
 * the tree is replayed as parser events into a Mapper, which fills the record. The to_json and
 * from_json pairs at the end are the entry points to both paths.
 */
#include "foundation/records/json_dom.h"

#include <nlohmann/json.hpp>

#include "foundation/records/json_mapping.h"
#include "foundation/records/json_writer.h"
#include "foundation/records/mapper.h"

namespace Models::Response {
namespace detail {
namespace {

// Declared ahead because records nest: ValueToDom calls this for a record, and this calls
// ValueToDom for each field it writes.
template <IsRecord R>
nlohmann::json RecordToDom(const R& record);

nlohmann::json ValueToDom(const std::string& v) { return v; }
nlohmann::json ValueToDom(int32_t v) { return v; }
nlohmann::json ValueToDom(bool v) { return v; }
// nlohmann stores floating-point numbers as double, so 0.1f is held as 0.10000000149011612.
nlohmann::json ValueToDom(float v) { return v; }
nlohmann::json ValueToDom(const DateTime& v) { return FormatDateTime(v); }
template <IsRecord R>
nlohmann::json ValueToDom(const R& v) {
  return RecordToDom(v);
}
template <class T>
nlohmann::json ValueToDom(const std::vector<T>& list) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& item : list) out.push_back(ValueToDom(item));
  return out;
}
nlohmann::json ValueToDom(const std::map<int32_t, Text>& map) {
  nlohmann::json out = nlohmann::json::object();
  // JSON object keys are strings, so the number is written in decimal. An entry without text stays
  // as null instead of vanishing: 0 with "a" and 2 with no text give {"0":"a","2":null}.
  for (const auto& [key, value] : map) out[std::to_string(key)] = value ? nlohmann::json(*value) : nullptr;
  return out;
}
template <class T>
nlohmann::json ValueToDom(const std::optional<T>& v) {
  // Dereferences without a check, so the optional must hold a value; RecordToDom tests a field
  // with IsEmpty before it calls this.
  return ValueToDom(*v);
}

template <IsRecord R>
nlohmann::json RecordToDom(const R& record) {
  nlohmann::json out = nlohmann::json::object();
  ForEachField<R>([&]<auto Member>(const Field<Member>& field) {
    const auto& value = record.*Member;
    // Empty fields are left out of the object, not written as null.
    if (!IsEmpty(value)) out[std::string(field.key)] = ValueToDom(value);
  });
  return out;
}

// Replays a tree as parser events; subtrees nobody reads are not entered.
void Feed(const nlohmann::json& j, Mapper& m) {
  switch (j.type()) {
    case nlohmann::json::value_t::object:
      m.start_object(j.size());
      // Only the children are skipped; the end event is still sent, so start and end events stay
      // paired for the mapper.
      if (!m.Skipping()) {
        // nlohmann::json keeps object members sorted by key, so the mapper receives them in that
        // order, not in the order of the original text.
        for (const auto& [key, value] : j.get_ref<const nlohmann::json::object_t&>()) {
          m.Key(key);
          Feed(value, m);
        }
      }
      m.end_object();
      break;
    case nlohmann::json::value_t::array:
      m.start_array(j.size());
      if (!m.Skipping()) {
        for (const auto& value : j.get_ref<const nlohmann::json::array_t&>()) Feed(value, m);
      }
      m.end_array();
      break;
    case nlohmann::json::value_t::string:
      m.String(j.get_ref<const std::string&>());
      break;
    case nlohmann::json::value_t::boolean:
      m.boolean(j.get<bool>());
      break;
    case nlohmann::json::value_t::number_integer:
      m.number_integer(j.get<nlohmann::json::number_integer_t>());
      break;
    case nlohmann::json::value_t::number_unsigned:
      m.number_unsigned(j.get<nlohmann::json::number_unsigned_t>());
      break;
    case nlohmann::json::value_t::number_float:
      // The second argument is the number's source text, which a tree no longer has.
      m.number_float(j.get<double>(), std::string());
      break;
    case nlohmann::json::value_t::binary: {
      // JSON text has no binary type, so only a tree built another way gets here; the mapper is
      // told of a binary value but receives no bytes.
      nlohmann::json::binary_t none;
      m.binary(none);
      break;
    }
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      m.null();
      break;
  }
}

template <IsRecord R>
void FromDom(const nlohmann::json& j, R& record) {
  // Checked before the reset below, so a value of the wrong kind throws and leaves the record as
  // it was.
  if (!j.is_object()) throw JsonError("the value is not a JSON object");
  // Fields the object does not mention end up with their defaults, not with values from an earlier
  // read.
  record = R{};
  Mapper mapper(InfoOf<R>(), &record);
  Feed(j, mapper);
}

}  // namespace
}  // namespace detail

// nlohmann finds these functions by argument-dependent lookup, so they must stand in the records'
// own namespace, outside detail.
#define MAFIA_JSON_CONVERSIONS(Type)                                             \
  void to_json(nlohmann::json& j, const Type& v) { j = detail::RecordToDom(v); } \
  void from_json(const nlohmann::json& j, Type& v) { detail::FromDom(j, v); }

MAFIA_JSON_CONVERSIONS(General)
MAFIA_JSON_CONVERSIONS(Data)
MAFIA_JSON_CONVERSIONS(Error)
MAFIA_JSON_CONVERSIONS(Provider)
MAFIA_JSON_CONVERSIONS(Players)
MAFIA_JSON_CONVERSIONS(Games)
MAFIA_JSON_CONVERSIONS(Role)
MAFIA_JSON_CONVERSIONS(Ability)
MAFIA_JSON_CONVERSIONS(History)
MAFIA_JSON_CONVERSIONS(Lobby)
MAFIA_JSON_CONVERSIONS(Activity)
MAFIA_JSON_CONVERSIONS(Result)
MAFIA_JSON_CONVERSIONS(State)

#undef MAFIA_JSON_CONVERSIONS

}  // namespace Models::Response
