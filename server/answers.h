// The envelope of every answer: {"status": true, "data": {...}} or {"status": false, "error":
// {"code": ..., "message": ...}}, keys as the client's records name them.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace server {

using json = nlohmann::json;

struct Reply {
  int http_status = 200;
  json body;
};

Reply Ok(json data = json::object());
// A refusal the client shows: by default HTTP 200, because most calls read bodies of 2xx answers only.
Reply Fail(const std::string& message, const std::string& code = "refused", int http_status = 200);

}  // namespace server
