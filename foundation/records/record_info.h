// Run-time field tables made from the schemas: what the reader needs to find a field by its key and
// to reach the member inside a record without knowing the record's type. Internal.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/records/schema.h"

namespace Models::Response::detail {

enum class Kind : uint8_t {
  kText,
  kInt,
  kOptInt,
  kBool,
  kOptBool,
  kOptFloat,
  kDate,
  kOptDate,
  kRecord,
  kRecordArray,
  kIntList,
  kIntTextMap,
};

template <class T>
struct Traits;
template <>
struct Traits<Text> {
  static constexpr Kind kind = Kind::kText;
};
template <>
struct Traits<int32_t> {
  static constexpr Kind kind = Kind::kInt;
};
template <>
struct Traits<OptInt> {
  static constexpr Kind kind = Kind::kOptInt;
};
template <>
struct Traits<bool> {
  static constexpr Kind kind = Kind::kBool;
};
template <>
struct Traits<OptBool> {
  static constexpr Kind kind = Kind::kOptBool;
};
template <>
struct Traits<OptFloat> {
  static constexpr Kind kind = Kind::kOptFloat;
};
template <>
struct Traits<DateTime> {
  static constexpr Kind kind = Kind::kDate;
};
template <>
struct Traits<OptDateTime> {
  static constexpr Kind kind = Kind::kOptDate;
};
template <>
struct Traits<IntList> {
  static constexpr Kind kind = Kind::kIntList;
};
template <>
struct Traits<IntTextMap> {
  static constexpr Kind kind = Kind::kIntTextMap;
};
template <IsRecord R>
struct Traits<std::optional<R>> {
  static constexpr Kind kind = Kind::kRecord;
  using Nested = R;
};
template <IsRecord R>
struct Traits<std::optional<std::vector<R>>> {
  static constexpr Kind kind = Kind::kRecordArray;
  using Nested = R;
};

template <class T>
concept HasNested = requires {
  typename Traits<T>::Nested;
};

struct RecordInfo;

struct FieldInfo {
  std::string_view key;
  Kind kind;
  void* (*access)(void* record);  // the member, typed by `kind`
  void (*reset)(void* record);    // back to the member's default
  const RecordInfo* nested;       // kRecord and kRecordArray only
};

struct RecordInfo {
  std::vector<FieldInfo> fields;          // declaration order
  std::vector<uint16_t> by_key;           // indices into `fields`, sorted by key
  std::vector<uint16_t> sorted_position;  // field index → its place in by_key
  // Open addressing on the key's hash: field index + 1, 0 for an empty slot. A power of two in size.
  std::vector<uint16_t> slots;

  // On the member of type std::optional<R>: a fresh R in it.
  void* (*emplace)(void* optional_record);
  // On the member of type std::optional<std::vector<R>>: an empty vector in it, with room for
  // `expected` records (0 when the reader cannot tell).
  void (*begin_array)(void* optional_vector, std::size_t expected);
  // On the same member: a new default R at its end.
  void* (*append)(void* optional_vector);

  // Where the next key is looked for first: right after the last one found, both in declaration
  // order (our own writer) and in key order (JSON trees keep their keys sorted, so the server's
  // answers come that way). Anything else falls back to a binary search.
  struct Hint {
    std::size_t declared = 0;
    std::size_t sorted = 0;
  };

  const FieldInfo* Find(std::string_view key, Hint& hint) const {
    if (hint.declared < fields.size() && fields[hint.declared].key == key) return Found(hint.declared, hint);
    if (hint.sorted < by_key.size() && fields[by_key[hint.sorted]].key == key)
      return Found(by_key[hint.sorted], hint);
    for (std::size_t slot = Hash(key) & (slots.size() - 1);; slot = (slot + 1) & (slots.size() - 1)) {
      uint16_t entry = slots[slot];
      if (entry == 0) return nullptr;
      if (fields[entry - 1u].key == key) return Found(entry - 1u, hint);
    }
  }

  static std::size_t Hash(std::string_view key) {
    std::size_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
    return h;
  }

  const FieldInfo* Found(std::size_t index, Hint& hint) const {
    hint.declared = index + 1;
    hint.sorted = sorted_position[index] + 1u;
    return &fields[index];
  }
};

template <class C, class T>
C ClassOfImpl(T C::*);
template <class C, class T>
T TypeOfImpl(T C::*);

template <class R>
const RecordInfo& InfoOf();

template <auto Member>
FieldInfo MakeField(Field<Member> field) {
  using C = decltype(ClassOfImpl(Member));
  using T = decltype(TypeOfImpl(Member));
  FieldInfo info{field.key, Traits<T>::kind,
                 [](void* record) -> void* { return &(static_cast<C*>(record)->*Member); },
                 [](void* record) { static_cast<C*>(record)->*Member = T{}; }, nullptr};
  if constexpr (HasNested<T>) info.nested = &InfoOf<typename Traits<T>::Nested>();
  return info;
}

template <class R>
RecordInfo MakeInfo() {
  RecordInfo info;
  ForEachField<R>([&](const auto& field) { info.fields.push_back(MakeField(field)); });
  for (uint16_t i = 0; i < info.fields.size(); ++i) info.by_key.push_back(i);
  std::sort(info.by_key.begin(), info.by_key.end(),
            [&](uint16_t a, uint16_t b) { return info.fields[a].key < info.fields[b].key; });
  info.sorted_position.resize(info.by_key.size());
  for (uint16_t i = 0; i < info.by_key.size(); ++i) info.sorted_position[info.by_key[i]] = i;
  // At most half full, so a miss ends after a short run.
  std::size_t size = 4;
  while (size < info.fields.size() * 2) size *= 2;
  info.slots.assign(size, 0);
  for (uint16_t i = 0; i < info.fields.size(); ++i) {
    std::size_t slot = RecordInfo::Hash(info.fields[i].key) & (size - 1);
    while (info.slots[slot] != 0) slot = (slot + 1) & (size - 1);
    info.slots[slot] = static_cast<uint16_t>(i + 1);
  }
  info.emplace = [](void* p) -> void* { return &static_cast<std::optional<R>*>(p)->emplace(); };
  info.begin_array = [](void* p, std::size_t expected) {
    auto& list = static_cast<std::optional<std::vector<R>>*>(p)->emplace();
    if (expected) list.reserve(expected);
  };
  info.append = [](void* p) -> void* {
    auto& list = *static_cast<std::optional<std::vector<R>>*>(p);
    if (!list) list.emplace();
    return &list->emplace_back();
  };
  return info;
}

template <class R>
const RecordInfo& InfoOf() {
  static const RecordInfo info = MakeInfo<R>();
  return info;
}

}  // namespace Models::Response::detail
