// One request as the services see it: the path segments the route captured, the form fields, an
// uploaded file, and the authenticated account. Filled by the HTTP layer.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace server {

struct UploadedFile {
  std::string filename;
  std::string content_type;
  std::string content;
};

struct Call {
  std::vector<std::string> segments;  // the route's captures, percent-decoded
  std::map<std::string, std::string> fields;
  std::map<std::string, UploadedFile> files;
  int64_t account_id = 0;
  std::string address;  // the client's network address

  const std::string& Segment(size_t i) const {
    static const std::string empty;
    return i < segments.size() ? segments[i] : empty;
  }
  std::optional<std::string> Field(const std::string& name) const {
    auto it = fields.find(name);
    if (it == fields.end()) return std::nullopt;
    return it->second;
  }
};

}  // namespace server
