// Writes records as compact JSON text in declaration order, leaving out members without a value.
// Internal.
#pragma once

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "foundation/records/schema.h"

namespace Models::Response::detail {

// A JSON string literal; invalid UTF-8 comes out as U+FFFD so the text always parses.
void AppendJsonString(std::string& out, std::string_view text);

inline bool IsEmpty(const DateTime& v) { return v.IsZero(); }
// Plain integers and booleans have no absent state, so 0 and false are written out.
inline bool IsEmpty(int32_t) { return false; }
inline bool IsEmpty(bool) { return false; }
// JSON has no notation for NaN or infinity, so such a float is left out like a missing one.
inline bool IsEmpty(const OptFloat& v) { return !v || !std::isfinite(*v); }
template <class T>
bool IsEmpty(const std::optional<T>& v) {
  return !v.has_value();
}

// Declared ahead because AppendValue for a nested record calls it, and it calls AppendValue for
// the members.
template <IsRecord R>
void AppendRecord(std::string& out, const R& record);

inline void AppendValue(std::string& out, const std::string& v) { AppendJsonString(out, v); }
inline void AppendValue(std::string& out, int32_t v) {
  char buffer[16];
  // The longest int32_t, -2147483648, takes 11 characters, so the buffer suffices and ec needs no
  // check.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, end);
}
inline void AppendValue(std::string& out, bool v) { out += v ? "true" : "false"; }
inline void AppendValue(std::string& out, float v) {
  char buffer[32];
  // Without a precision, to_chars gives the shortest text that reads back as the same float: 0.1f
  // becomes 0.1 and 5.0f becomes 5.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, end);
}
inline void AppendValue(std::string& out, const DateTime& v) { AppendJsonString(out, FormatDateTime(v)); }
template <IsRecord R>
void AppendValue(std::string& out, const R& v) {
  AppendRecord(out, v);
}
template <class T>
void AppendValue(std::string& out, const std::vector<T>& list) {
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ',';
    // Elements skip the IsEmpty test, so a default record still takes its place in the list.
    AppendValue(out, list[i]);
  }
  out += ']';
}
inline void AppendValue(std::string& out, const std::map<int32_t, Text>& map) {
  out += '{';
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) out += ',';
    first = false;
    out += '"';
    // JSON keys must be strings, hence the quotes around the number: key 3 becomes "3".
    AppendValue(out, key);
    out += "\":";
    if (value)
      AppendJsonString(out, *value);
    else
      out += "null";
  }
  out += '}';
}
template <class T>
void AppendValue(std::string& out, const std::optional<T>& v) {
  AppendValue(out, *v);  // only called when it has a value
}

template <IsRecord R>
void AppendRecord(std::string& out, const R& record) {
  out += '{';
  bool first = true;
  ForEachField<R>([&]<auto Member>(const Field<Member>& field) {
    const auto& value = record.*Member;
    // This return leaves the lambda for one field, not the loop; first stays true until a field is
    // really written, so no stray comma appears.
    if (IsEmpty(value)) return;
    if (!first) out += ',';
    first = false;
    out += '"';
    out += field.key;  // keys are plain identifiers
    out += "\":";
    AppendValue(out, value);
  });
  out += '}';
}

}  // namespace Models::Response::detail
