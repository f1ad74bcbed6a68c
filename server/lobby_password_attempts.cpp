#include "server/lobby_password_attempts.h"

#include "server/texts.h"
#include "server/timefmt.h"

namespace server {

namespace {
// The rooms refuse a wrong password with this error code.
bool IsWrongPassword(const Reply& reply) {
  const json& body = reply.body;
  if (!body.is_object() || body.value("status", true)) return false;
  auto error = body.find("error");
  return error != body.end() && error->is_object() && error->value("code", "") == "password";
}
}  // namespace

Reply LobbyPasswordAttempts::Guard(const Call& call, const std::function<Reply(const Call&)>& check,
                                   int refusal_status) {
  std::string key = std::to_string(call.account_id) + ":" + call.Segment(0);
  // Taken before the check, so parallel guesses cannot pass the limit together; a check that was not
  // a wrong password gives it back.
  if (!tries_.Take(key, NowSeconds())) return Fail(texts::kPasswordAttempts, "limit", refusal_status);
  Reply reply = check(call);
  if (!IsWrongPassword(reply)) tries_.Return(key);
  return reply;
}

}  // namespace server
