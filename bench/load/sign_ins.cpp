/*
 * Signs accounts in over the server's HTTP endpoints. SignIn registers a number, takes its code
 * from OutboxTail, verifies it and, given a name, fills in the profile, stopping at the first step
 * that Ok turns down. Threads can share one OutboxTail, since Code holds its mutex throughout.
 */
#include "bench/load/sign_ins.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace loadbench {

std::string OutboxTail::Code(const std::string& phone) {
  std::lock_guard lock(mutex_);
  // The first pass looks among the codes read so far and, on a miss, takes in the outbox's new
  // lines; the second looks again, so a code that has just arrived is found in the same call.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto it = codes_.find(phone);
    if (it != codes_.end()) return it->second;
    std::ifstream in(path_, std::ios::binary);
    in.seekg(offset_);
    std::string line;
    while (std::getline(in, line)) {
      if (in.eof()) break;  // a line still being written
      // The extra 1 is the newline getline drops. A partial line leaves offset_ alone and is read
      // again from its start next time.
      offset_ += static_cast<std::streamoff>(line.size() + 1);
      auto entry = nlohmann::json::parse(line, nullptr, false);
      if (entry.is_object()) codes_[entry.value("phone", "")] = entry.value("code", "");
    }
  }
  return "";
}

std::string Phone(int n) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "09%09d", n);
  return buffer;
}

namespace {
std::optional<nlohmann::json> Ok(const testsupport::HttpResult& r) {
  auto body = nlohmann::json::parse(r.body, nullptr, false);
  if (r.status != 200 || !body.is_object() || !body.value("status", false)) return std::nullopt;
  return body;
}
}  // namespace

std::optional<testsupport::Account> SignIn(const testsupport::GameServer& server, OutboxTail& outbox,
                                           const std::string& phone, const std::string& name) {
  testsupport::Account a;
  a.phone = phone;
  a.name = name;
  if (!Ok(server.PostForm("api/phone/register/1.0.0", {{"phone_number", phone}, {"os", "Linux"}}))) return {};
  auto verified =
      Ok(server.PostForm("api/phone/verify", {{"phone_number", phone}, {"token", outbox.Code(phone)}, {"app", "mafia-desktop"}}));
  if (!verified) return {};
  a.token = (*verified)["data"].value("token", "");
  a.id = (*verified)["data"].value("id", 0);
  if (!name.empty() &&
      !Ok(server.PostForm("api/auth/update",
                          {{"name", name}, {"birthdate", "1375"}, {"gender", "male"},
                           {"avatar", server.base() + "static/avatars/avatar-1.png"}},
                          a.token)))
    return {};
  return a;
}

}  // namespace loadbench
