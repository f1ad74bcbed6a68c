/*
 * Appends each sign-in code as a line to a local file; the mutex and one O_APPEND write per code
 * keep lines whole, and false reports a failed open or a short write.
 */
#include "server/sms_outbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "server/timefmt.h"

namespace server {

SmsOutbox::SmsOutbox(std::string path) : path_(std::move(path)) {}

bool SmsOutbox::Send(const std::string& phone, const std::string& code) {
  std::string line = nlohmann::json{{"phone", phone}, {"code", code}, {"at", NowIso()}}.dump() + "\n";
  std::lock_guard<std::mutex> lock(mutex_);
  int fd = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  close(fd);
  return ok;
}

}  // namespace server
