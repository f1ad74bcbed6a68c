// The standard form of a server call: send, wait, decide on the transport outcome, parse the body into
// `General`, decide on `status`, and say which text in which colour the response line shows.
//
//   auto result = co_await foundation::api::Call(http, api.AuthChangeName(name), CallOptions("..."));
//   label.text = result.text; label.color = result.color;
//
// A successful answer whose body is not JSON makes the parse throw: the routine stops there (its
// exception goes to the engine's log) and the screen keeps what it showed. The body of a failed answer,
// when read, may be anything (a gateway's HTML page): one that is not JSON leaves the failure text.
#pragma once

#include <optional>
#include <string>

#include "engine/color.h"
#include "engine/routine.h"
#include "foundation/api/texts.h"
#include "foundation/records/records.h"
#include "platform/http/client.h"

namespace platform::crash {
class Reporter;
}

namespace foundation::api {

// Whether the body of a failed transfer is read (the lobby password check and the friendly lobby join
// show the error message of a non-2xx answer).
enum class ErrorBody { Ignore, Read };
// Whether the raw body goes to the debug log (redacted) before it is parsed.
enum class LogBody { No, Yes };

// Not an aggregate on purpose: GCC 12 miscompiles a braced aggregate temporary inside a co_await
// expression (its short strings are copied bit for bit and freed twice), and `co_await Call(..., {...})`
// is exactly how this is used. Build it with the constructor and the setters instead.
class CallOptions {
 public:
  CallOptions() {}
  // The text shown in green on `status` true.
  explicit CallOptions(std::string success_text) : success_text(std::move(success_text)) {}

  // The text shown in red on a transport failure (default "خطای سرور رخ داده است!").
  CallOptions& Failure(std::string text) {
    failure_text = std::move(text);
    return *this;
  }
  CallOptions& Body(ErrorBody read) {
    error_body = read;
    return *this;
  }
  CallOptions& Log(LogBody log) {
    log_body = log;
    return *this;
  }
  // A transport failure is then reported as an invalid-operation error named after the outcome.
  CallOptions& ReportFailureTo(platform::crash::Reporter* reporter) {
    report_failure = reporter;
    return *this;
  }

  std::string success_text;
  std::string failure_text = kServerErrorText;
  ErrorBody error_body = ErrorBody::Ignore;
  LogBody log_body = LogBody::Yes;
  platform::crash::Reporter* report_failure = nullptr;
};

struct CallResult {
  platform::http::Response response;
  std::optional<Models::Response::General> general;  // the parsed answer, when the body was read
  bool transport_ok = false;
  bool accepted = false;  // transport success and `status` true
  std::string text;       // what the response line shows
  engine::Color color = kFailureColor;
};

// The decision on a finished transfer (throws Models::Response::JsonError on a body that is not JSON).
CallResult ReadAnswer(platform::http::Response response, const CallOptions& options);

// Sends, waits and decides. Runs inside the calling routine and is abandoned with it.
engine::Task<CallResult> Call(platform::http::Client& http, platform::http::Request request,
                              CallOptions options = CallOptions());

// A failed room action: "Error on action function: " + the outcome's name.
void ReportActionFailure(platform::crash::Reporter& reporter, const platform::http::Response& response);

}  // namespace foundation::api
