// Fills a record straight from the parser's events, without building a JSON tree first. A value of
// the wrong JSON type counts as a missing key; unknown keys and their values are stepped over. Internal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/records/record_info.h"

namespace Models::Response::detail {

class Mapper {
 public:
  // `target` is a record of the type that `root` describes; it should be freshly made.
  Mapper(const RecordInfo& root, void* target);

  // The parser's event interface (nlohmann::json::sax_parse).
  bool null();
  bool boolean(bool value);
  bool number_integer(nlohmann::json::number_integer_t value);
  bool number_unsigned(nlohmann::json::number_unsigned_t value);
  bool number_float(nlohmann::json::number_float_t value, const std::string& text);
  bool string(std::string& value);
  bool binary(nlohmann::json::binary_t& value);
  bool start_object(std::size_t elements);
  bool key(std::string& value);
  bool end_object();
  bool start_array(std::size_t elements);
  bool end_array();
  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& ex);

  // The same, for walking a tree that is already there.
  void Key(std::string_view value);
  void String(std::string_view value);
  // True while the events belong to a value nobody reads.
  bool Skipping() const { return skip_depth_ > 0; }
  // True once the top-level object has ended.
  bool Done() const { return done_; }

 private:
  enum class FrameType : uint8_t { kRecord, kRecordArray, kIntList, kIntTextMap };
  struct Frame {
    Frame(FrameType t, const RecordInfo* i, void* p) : type(t), info(i), target(p) {}
    FrameType type;
    const RecordInfo* info;              // kRecord, kRecordArray
    void* target;                        // the record, or the optional container member
    const FieldInfo* pending = nullptr;  // kRecord: the field the next value belongs to
    RecordInfo::Hint hint;               // kRecord: where the next key is looked for first
    int32_t map_key = 0;                 // kIntTextMap: key of the next value
    bool has_map_key = false;
  };

  void Integer(int64_t value);
  void Float(double value);
  // A scalar that the current place cannot hold: it still takes a slot in a record array.
  void OtherScalar();
  void RequireStarted();
  Frame& Top() { return stack_.back(); }

  const RecordInfo& root_;
  void* root_target_;
  std::vector<Frame> stack_;
  std::size_t skip_depth_ = 0;
  bool started_ = false;
  bool done_ = false;
};

}  // namespace Models::Response::detail
