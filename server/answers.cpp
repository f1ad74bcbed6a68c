/*
 * Builds the two reply envelopes; success keeps Reply's default status 200, and a refusal carries
 * a null data key.
 */
#include "server/answers.h"

namespace server {

Reply Ok(json data) {
  Reply reply;
  reply.body = {{"status", true}, {"data", std::move(data)}};
  return reply;
}

Reply Fail(const std::string& message, const std::string& code, int http_status) {
  Reply reply;
  reply.http_status = http_status;
  reply.body = {{"status", false}, {"data", nullptr}, {"error", {{"code", code}, {"message", message}}}};
  return reply;
}

}  // namespace server
