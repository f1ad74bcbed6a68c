/*
 * Builds nested records out of a flat run of parser events. A stack holds one frame for each open
 * object or array being filled: a key picks the pending field of the top frame, the next value is
 * stored through that field's access function, and a nested container pushes a frame that its end
 * event pops. Containers nobody reads push nothing; skip_depth_ counts their nesting until they
 * close. The first event must open the top-level object, and done_ is set when that object ends.
 */
#include "foundation/records/mapper.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <map>

#include "foundation/records/json_mapping.h"

namespace Models::Response::detail {
namespace {

bool FitsInt32(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// 5.0 is a whole number; 5.5 and 1e12 are not an int32.
bool WholeInt32(double v, int32_t& out) {
  // The range test is written in the negative so that NaN fails it too. It must precede the cast,
  // which is undefined for a double outside the int32_t range.
  if (!(v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())) return false;
  if (std::trunc(v) != v) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// More records than this are added one by one, whatever the reader expects.
constexpr std::size_t kMaxReserved = 4096;

// The caller must have checked field.kind first: access returns an untyped pointer, and a T that
// doesn't match the kind would write through the wrong type.
template <class T>
T& As(const FieldInfo& field, void* record) {
  return *static_cast<T*>(field.access(record));
}

}  // namespace

Mapper::Mapper(const RecordInfo& root, void* target) : root_(root), root_target_(target) {
  // Deeper nesting makes the vector grow and move its frames, so a Frame& must not be used after a
  // push.
  stack_.reserve(8);
}

void Mapper::RequireStarted() {
  if (!started_) throw JsonError("the body is not a JSON object");
}

// Also called after a value has been stored, to close its slot: the pending field or map key is
// cleared so it can't be applied twice. In a record array it adds a default record, while an int
// list simply drops the value, so [1,"x",3] becomes 1, 3.
void Mapper::OtherScalar() {
  Frame& f = Top();
  switch (f.type) {
    case FrameType::kRecord:
      f.pending = nullptr;
      break;
    case FrameType::kRecordArray:
      f.info->append(f.target);
      break;
    case FrameType::kIntList:
      break;
    case FrameType::kIntTextMap:
      f.has_map_key = false;
      break;
  }
}

bool Mapper::null() {
  if (skip_depth_) return true;
  RequireStarted();
  Frame& f = Top();
  if (f.type == FrameType::kRecord) {
    // A null resets the member instead of leaving it alone, which shows with a repeated key: an
    // optional int given 5 and then null ends up empty, but given 5 and then a text it keeps 5.
    if (f.pending) f.pending->reset(f.target);
    f.pending = nullptr;
  } else if (f.type == FrameType::kIntTextMap) {
    // The first * reaches the optional, the second the map inside it, which start_object has
    // already created.
    if (f.has_map_key) (**static_cast<IntTextMap*>(f.target))[f.map_key] = std::nullopt;
    f.has_map_key = false;
  } else {
    OtherScalar();
  }
  return true;
}

bool Mapper::boolean(bool value) {
  if (skip_depth_) return true;
  RequireStarted();
  Frame& f = Top();
  if (f.type == FrameType::kRecord && f.pending) {
    if (f.pending->kind == Kind::kBool) As<bool>(*f.pending, f.target) = value;
    if (f.pending->kind == Kind::kOptBool) As<OptBool>(*f.pending, f.target) = value;
  }
  OtherScalar();
  return true;
}

void Mapper::Integer(int64_t value) {
  Frame& f = Top();
  if (f.type == FrameType::kRecord && f.pending) {
    const FieldInfo& field = *f.pending;
    switch (field.kind) {
      case Kind::kInt:
        if (FitsInt32(value)) As<int32_t>(field, f.target) = static_cast<int32_t>(value);
        break;
      case Kind::kOptInt:
        if (FitsInt32(value)) As<OptInt>(field, f.target) = static_cast<int32_t>(value);
        break;
      case Kind::kOptFloat:
        As<OptFloat>(field, f.target) = static_cast<float>(value);
        break;
      default:
        break;
    }
  } else if (f.type == FrameType::kIntList) {
    if (FitsInt32(value)) (*static_cast<IntList*>(f.target))->push_back(static_cast<int32_t>(value));
  }
  OtherScalar();
}

void Mapper::Float(double value) {
  Frame& f = Top();
  int32_t whole = 0;
  if (f.type == FrameType::kRecord && f.pending) {
    const FieldInfo& field = *f.pending;
    switch (field.kind) {
      case Kind::kInt:
        if (WholeInt32(value, whole)) As<int32_t>(field, f.target) = whole;
        break;
      case Kind::kOptInt:
        if (WholeInt32(value, whole)) As<OptInt>(field, f.target) = whole;
        break;
      case Kind::kOptFloat:
        // The bound keeps the narrowing defined: 1e39 is a finite double but too large for a
        // float, so the member keeps what it had.
        if (std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max())
          As<OptFloat>(field, f.target) = static_cast<float>(value);
        break;
      default:
        break;
    }
  } else if (f.type == FrameType::kIntList) {
    if (WholeInt32(value, whole)) (*static_cast<IntList*>(f.target))->push_back(whole);
  }
  OtherScalar();
}

bool Mapper::number_integer(nlohmann::json::number_integer_t value) {
  if (skip_depth_) return true;
  RequireStarted();
  Integer(value);
  return true;
}

bool Mapper::number_unsigned(nlohmann::json::number_unsigned_t value) {
  if (skip_depth_) return true;
  RequireStarted();
  // nlohmann reports non-negative integers through this event, so an ordinary 7 arrives here and
  // -7 in number_integer.
  if (value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    Integer(static_cast<int64_t>(value));
  } else {
    // Too big for any integer member; a float member still takes it.
    Float(static_cast<double>(value));
  }
  return true;
}

bool Mapper::number_float(nlohmann::json::number_float_t value, const std::string&) {
  if (skip_depth_) return true;
  RequireStarted();
  Float(value);
  return true;
}

bool Mapper::string(std::string& value) {
  String(value);
  return true;
}

void Mapper::String(std::string_view value) {
  if (skip_depth_) return;
  RequireStarted();
  Frame& f = Top();
  if (f.type == FrameType::kRecord && f.pending) {
    const FieldInfo& field = *f.pending;
    switch (field.kind) {
      case Kind::kText:
        As<Text>(field, f.target).emplace(value);
        break;
      case Kind::kDate:
        // A date that doesn't parse leaves the member untouched.
        if (auto date = ParseDateTime(value)) As<DateTime>(field, f.target) = *date;
        break;
      case Kind::kOptDate:
        if (auto date = ParseDateTime(value)) As<OptDateTime>(field, f.target) = *date;
        break;
      default:
        break;
    }
  } else if (f.type == FrameType::kIntTextMap && f.has_map_key) {
    (**static_cast<IntTextMap*>(f.target))[f.map_key].emplace(value);
  }
  OtherScalar();
}

bool Mapper::binary(nlohmann::json::binary_t&) {
  if (skip_depth_) return true;
  RequireStarted();
  OtherScalar();
  return true;
}

bool Mapper::start_object(std::size_t) {
  if (skip_depth_) {
    // Counting levels finds the matching end: a skipped {"a":[{}]} goes 1, 2, 3 and back to 0, and
    // reading resumes after the last bracket.
    ++skip_depth_;
    return true;
  }
  if (!started_) {
    started_ = true;
    stack_.emplace_back(FrameType::kRecord, &root_, root_target_);
    return true;
  }
  Frame& f = Top();
  switch (f.type) {
    case FrameType::kRecord: {
      const FieldInfo* field = f.pending;
      // Cleared before the child is pushed, so that the parent waits for a new key once the child
      // has ended.
      f.pending = nullptr;
      if (field && field->kind == Kind::kRecord) {
        // emplace makes a fresh record, so a repeated key replaces the earlier object rather than
        // merging with it.
        void* child = field->nested->emplace(field->access(f.target));
        stack_.emplace_back(FrameType::kRecord, field->nested, child);
      } else if (field && field->kind == Kind::kIntTextMap) {
        void* map = field->access(f.target);
        static_cast<IntTextMap*>(map)->emplace();
        stack_.emplace_back(FrameType::kIntTextMap, nullptr, map);
      } else {
        skip_depth_ = 1;
      }
      break;
    }
    case FrameType::kRecordArray: {
      // The pointer refers into the vector and would dangle if a later append reallocated it, but
      // this child's frame is popped before the next element is added.
      void* child = f.info->append(f.target);
      const RecordInfo* info = f.info;
      stack_.emplace_back(FrameType::kRecord, info, child);
      break;
    }
    case FrameType::kIntList:
    case FrameType::kIntTextMap:
      // Map values must be texts or null, so an object here drops its key without an entry; in an
      // int list it adds nothing.
      OtherScalar();
      skip_depth_ = 1;
      break;
  }
  return true;
}

bool Mapper::key(std::string& value) {
  Key(value);
  return true;
}

void Mapper::Key(std::string_view value) {
  if (skip_depth_) return;
  Frame& f = Top();
  if (f.type == FrameType::kRecord) {
    // An unknown key gives nullptr, and the value after it then finds no field to fill.
    f.pending = f.info->Find(value, f.hint);
  } else if (f.type == FrameType::kIntTextMap) {
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), f.map_key);
    // The whole key must be a number in int32_t range: "12a" stops before the 'a' and is refused.
    // "7" and "007" are both 7 and share one entry.
    f.has_map_key = ec == std::errc() && end == value.data() + value.size() && !value.empty();
  }
}

bool Mapper::end_object() {
  if (skip_depth_) {
    --skip_depth_;
    return true;
  }
  stack_.pop_back();
  // The bottom frame is the top-level record, so an empty stack means the whole object has been
  // read.
  if (stack_.empty()) done_ = true;
  return true;
}

bool Mapper::start_array(std::size_t elements) {
  if (skip_depth_) {
    ++skip_depth_;
    return true;
  }
  RequireStarted();
  Frame& f = Top();
  if (f.type == FrameType::kRecord && f.pending && f.pending->kind == Kind::kRecordArray) {
    const FieldInfo& field = *f.pending;
    f.pending = nullptr;
    void* list = field.access(f.target);
    // nlohmann's events say -1 (unknown); a tree knows its arrays. Bounded all the same.
    field.nested->begin_array(list, elements <= kMaxReserved ? elements : 0);
    stack_.emplace_back(FrameType::kRecordArray, field.nested, list);
  } else if (f.type == FrameType::kRecord && f.pending && f.pending->kind == Kind::kIntList) {
    void* list = f.pending->access(f.target);
    f.pending = nullptr;
    static_cast<IntList*>(list)->emplace();
    stack_.emplace_back(FrameType::kIntList, nullptr, list);
  } else {
    // Inside a record array the misplaced array still takes one slot as a default record; its
    // contents are then skipped.
    OtherScalar();
    skip_depth_ = 1;
  }
  return true;
}

bool Mapper::end_array() {
  if (skip_depth_) {
    --skip_depth_;
    return true;
  }
  stack_.pop_back();
  return true;
}

// Throws rather than returning false, so the byte position reaches the caller of ParseGeneral.
bool Mapper::parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
  // The parser's own message quotes the input; an answer body may hold a token, so it stays out.
  throw JsonError("the body is not JSON (syntax error at byte " + std::to_string(position) + ")");
}

}  // namespace Models::Response::detail
