/*
 * Sends a request and turns the finished response into a text, a colour and an accepted flag. Call
 * does the waiting and ReadAnswer the deciding, so the decision also works on a response obtained
 * elsewhere.
 */
#include "foundation/api/call.h"

#include "foundation/records/json_mapping.h"
#include "platform/crash/reporter.h"
#include "platform/log/log.h"

namespace foundation::api {

using platform::http::OutcomeName;

CallResult ReadAnswer(platform::http::Response response, const CallOptions& options) {
  CallResult result;
  result.transport_ok = response.ok();
  // Logged ahead of parsing, so a body that makes the parser throw has already been passed to the
  // log.
  if (options.log_body == LogBody::Yes && !response.body.empty()) platform::log::Debug(response.body);

  if (!result.transport_ok) {
    if (options.report_failure)
      options.report_failure->NotifyError(OutcomeName(response.outcome), "", kInvalidOperation);
    result.text = options.failure_text;
    result.color = kFailureColor;
    if (options.error_body == ErrorBody::Read && !response.body.empty()) {
      // A failed answer may come from a proxy or gateway (an HTML page): then the failure text stays.
      try {
        result.general = Models::Response::ParseGeneral(response.body);
        if (result.general->error && result.general->error->message)
          result.text = *result.general->error->message;
      } catch (const Models::Response::JsonError&) {
        result.general.reset();
      }
    }
    // Moved last, because the outcome and body are read from it above.
    result.response = std::move(response);
    return result;
  }

  result.general = Models::Response::ParseGeneral(response.body);
  result.response = std::move(response);
  if (result.general->status) {
    result.accepted = true;
    result.text = options.success_text;
    result.color = kSuccessColor;
  } else {
    const auto& error = result.general->error;
    // A refusal without a message falls back to kServerErrorText; options.failure_text serves
    // transport failures only.
    result.text = error && error->message ? *error->message : kServerErrorText;
    result.color = kFailureColor;
  }
  return result;
}

// Request and options are taken by value so they live in the coroutine frame across the wait; http
// is a reference and must outlive the routine.
engine::Task<CallResult> Call(platform::http::Client& http, platform::http::Request request,
                              CallOptions options) {
  platform::http::Response response = co_await http.Send(std::move(request));
  co_return ReadAnswer(std::move(response), options);
}

void ReportActionFailure(platform::crash::Reporter& reporter, const platform::http::Response& response) {
  reporter.NotifyError(std::string(kActionFailurePrefix) + OutcomeName(response.outcome));
}

}  // namespace foundation::api
