// The standard call form: which text in which colour, when bodies are read, and what stops a routine.
#include "foundation/api/call.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/scheduler.h"
#include "foundation/api/endpoints.h"
#include "foundation/records/json_mapping.h"
#include "platform/crash/reporter.h"
#include "platform/log/log.h"
#include "platform/prefs/prefs.h"
#include "tests/support/http_fixture/http_fixture.h"

namespace {

using namespace foundation::api;
using platform::http::Outcome;
using testsupport::PreparedAnswer;

// The message here differs from the success and failure texts the tests pass in, so the shown text
// tells where it came from.
constexpr const char* kWrongPassword =
    R"({"status":false,"error":{"code":"403","message":"رمز اشتباه است"}})";

// What a screen's response line shows.
struct Line {
  std::string text;
  engine::Color color;
  // Stays false when the routine is stopped at its co_await or ends there with an exception.
  bool after_call = false;
};

// Holds a reference to the caller's Line across the suspension, so that Line has to outlive the
// routine.
engine::Routine RunCall(platform::http::Client& http, platform::http::Request request, CallOptions options,
                        Line& line) {
  // Set before the await, so this is what stays on the line if the routine never gets past the
  // call.
  line = {kConnectingText, kConnectingColor};
  CallResult result = co_await Call(http, std::move(request), std::move(options));
  line.text = result.text;
  line.color = result.color;
  line.after_call = true;
}

class CallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store.SetString("token", "secret-bearer");
    // An exception that escapes a routine ends up here instead of in the test body.
    engine.on_exception = [this](std::exception_ptr e, const std::string&) { errors.push_back(e); };
  }

  // Starts the call as a routine owned by the fixture and drives the engine until it ends. The
  // wait also stops on a collected error, because a routine that threw can no longer set
  // after_call.
  Line Run(platform::http::Request request, CallOptions options = {}) {
    Line line;
    engine.routines().Start(RunCall(http, std::move(request), std::move(options), line), this);
    EXPECT_TRUE(engine.RunUntil([&] { return line.after_call || !errors.empty(); }));
    return line;
  }

  // The members are built in this order and destroyed in reverse: the store needs the folder, the
  // engine its clock, the client the engine, and the endpoints both the store and the server's
  // address.
  testsupport::TempDir dir{"mafia-call"};
  platform::prefs::Prefs store{platform::prefs::Prefs::PathIn(dir.path())};
  engine::VirtualClock clock;
  engine::Engine engine{clock};
  testsupport::HttpFixture server;
  platform::http::Client http{engine, {.extra_ca_file = ""}};
  Endpoints api{store, server.base_url(), "1.0.0"};
  platform::crash::Reporter reporter{
      platform::crash::Config{.data_folder = dir.path(), .upload_address = ""}};
  std::vector<std::exception_ptr> errors;
};

struct AnswerCase {
  const char* name;
  int status;
  const char* body;
  ErrorBody error_body;
  const char* text;
  engine::Color color;
};

// Lets the test framework print a failing case by its name.
std::ostream& operator<<(std::ostream& os, const AnswerCase& c) { return os << c.name; }

class CallAnswerTest : public CallTest, public ::testing::WithParamInterface<AnswerCase> {};

// Success and failure texts are the same for every case, so the expected text shows which source
// won: the server's message, the call's own failure text or the general server error.
TEST_P(CallAnswerTest, ShowsTheRightLine) {
  const AnswerCase& c = GetParam();
  server.AnswerByDefault(PreparedAnswer{.status = c.status, .body = c.body});
  Line line = Run(api.LobbiesCheckPassword(31, "pw"),
                  CallOptions("انجام شد").Failure("ورود ممکن نشد").Body(c.error_body));
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(line.text, c.text);
  EXPECT_EQ(line.color, c.color);
}

// With status 200 the body is read even under ErrorBody::Ignore, and a refusal without a usable
// message falls back to the general server error, not to the call's failure text. With 500 the
// fallback is the call's failure text: {"status":false} gives the general error at 200 but "ورود
// ممکن نشد" at 500 with ErrorBody::Read.
INSTANTIATE_TEST_SUITE_P(
    Answers, CallAnswerTest,
    ::testing::Values(
        AnswerCase{"Accepted", 200, R"({"status":true})", ErrorBody::Ignore, "انجام شد", kSuccessColor},
        AnswerCase{"RefusedWithMessage", 200, kWrongPassword, ErrorBody::Ignore, "رمز اشتباه است",
                   kFailureColor},
        AnswerCase{"RefusedErrorNull", 200, R"({"status":false,"error":null})", ErrorBody::Ignore,
                   "خطای سرور رخ داده است!", kFailureColor},
        AnswerCase{"RefusedNoError", 200, R"({"status":false})", ErrorBody::Ignore, "خطای سرور رخ داده است!",
                   kFailureColor},
        AnswerCase{"RefusedMessageNull", 200, R"({"status":false,"error":{"code":"1","message":null}})",
                   ErrorBody::Ignore, "خطای سرور رخ داده است!", kFailureColor},
        // A 500 with a General body: a plain call shows its own failure text and never reads the body...
        AnswerCase{"Status500Plain", 500, kWrongPassword, ErrorBody::Ignore, "ورود ممکن نشد", kFailureColor},
        // ...the password check and the friendly join read it.
        AnswerCase{"Status500ErrorBody", 500, kWrongPassword, ErrorBody::Read, "رمز اشتباه است",
                   kFailureColor},
        AnswerCase{"Status500EmptyBody", 500, "", ErrorBody::Read, "ورود ممکن نشد", kFailureColor},
        AnswerCase{"Status500NoMessage", 500, R"({"status":false})", ErrorBody::Read, "ورود ممکن نشد",
                   kFailureColor},
        // A gateway's HTML page in place of the error body: the call's own failure text.
        AnswerCase{"Status502HtmlErrorBody", 502, "<html>bad gateway</html>", ErrorBody::Read, "ورود ممکن نشد",
                   kFailureColor},
        // A transport failure is not parsed at all by plain calls, JSON or not.
        AnswerCase{"Status502Html", 502, "<html>bad gateway</html>", ErrorBody::Ignore, "ورود ممکن نشد",
                   kFailureColor}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST_F(CallTest, Status500IsAProtocolErrorWithItsBodyKept) {
  server.AnswerByDefault(PreparedAnswer{.status = 500, .body = kWrongPassword});
  std::optional<CallResult> got;
  // The coroutine reaches its captures through the lambda object, so the lambda is kept in a named
  // variable that outlives the routine.
  auto routine = [&]() -> engine::Routine { got = co_await Call(http, api.AuthChangeName("x")); };
  engine.routines().Start(routine(), this);
  ASSERT_TRUE(engine.RunUntil([&] { return got.has_value(); }));
  EXPECT_FALSE(got->transport_ok);
  EXPECT_EQ(got->response.outcome, Outcome::ProtocolError);
  EXPECT_EQ(got->response.status, 500);
  EXPECT_EQ(got->response.body, kWrongPassword);
  EXPECT_FALSE(got->general.has_value());
  // No failure text was passed in, so the default one is shown although the body carries a
  // message.
  EXPECT_EQ(got->text, kServerErrorText);
}

TEST_F(CallTest, NonJsonBodyStopsTheRoutineAndTheScreenKeepsItsLine) {
  server.AnswerByDefault(
      PreparedAnswer{.status = 200, .body = "<html>oops</html>", .content_type = "text/html"});
  Line line = Run(api.AuthChangeName("x"), CallOptions("ok"));
  // Run came back because of this error, not because the call finished.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THROW(std::rethrow_exception(errors[0]), Models::Response::JsonError);
  EXPECT_FALSE(line.after_call);
  EXPECT_EQ(line.text, kConnectingText);
  EXPECT_EQ(line.color, kConnectingColor);
  // A routine that threw is also taken off the scheduler.
  EXPECT_EQ(engine.routines().active_count(), 0u);
}

TEST_F(CallTest, TransportFailureIsReportedByOutcomeName) {
  server.AnswerByDefault(PreparedAnswer{.status = 503, .body = ""});
  Run(api.AuthChangeName("x"), CallOptions().ReportFailureTo(&reporter));
  auto report = nlohmann::json::parse(reporter.last_report());
  EXPECT_EQ(report["error_class"], "InvalidOperationException");
  EXPECT_EQ(report["message"], "ProtocolError");
}

// The first call goes out before any answer is set and gets the fixture's own default answer: a
// success with a reporter attached. The second fails with no reporter. Neither may leave a report.
TEST_F(CallTest, NoReportWhenNotAskedOrOnSuccess) {
  Run(api.AuthChangeName("x"), CallOptions().ReportFailureTo(&reporter));
  server.AnswerByDefault(PreparedAnswer{.status = 500});
  Run(api.AuthChangeName("x"));
  EXPECT_EQ(reporter.report_count(), 0u);
}

// Needs no server: the response is built by hand, and the outcome's name is put after a fixed
// prefix.
TEST_F(CallTest, ActionFailureReport) {
  platform::http::Response r;
  r.outcome = Outcome::ConnectionError;
  ReportActionFailure(reporter, r);
  EXPECT_EQ(nlohmann::json::parse(reporter.last_report())["message"],
            "Error on action function: ConnectionError");
}

TEST_F(CallTest, RawBodyReachesTheDebugLogWithoutTheToken) {
  std::vector<std::string> lines;
  // The sink writes to a local vector, so it has to be removed before the test returns.
  platform::log::Default().SetSink([&](platform::log::Level, const std::string& l) { lines.push_back(l); });
  server.AnswerByDefault(PreparedAnswer{.body = R"({"status":true,"data":{"token":"new-secret-token"}})"});
  Run(api.PhoneVerify("0912", "4821", "app"));
  platform::log::Default().SetSink(nullptr);
  // Calling back() on an empty vector is undefined, so the test stops here if nothing was logged.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), R"({"status":true,"data":{"token":"***"}})");
}

TEST_F(CallTest, ScreenLeftWhileTheCallRunsNeverSeesTheAnswer) {
  server.AnswerByDefault(PreparedAnswer{.hold = true});
  Line line;
  engine.routines().Start(RunCall(http, api.AuthView(AcceptJson::Yes), CallOptions("ok"), line), this);
  // Waits until the server has the request, so that the stop below hits a call that is really
  // under way.
  ASSERT_TRUE(engine.RunUntil([&] { return server.request_count() == 1; }));
  engine.routines().StopOwnedBy(this);  // what a scene change does to the screen's routines
  server.Release();
  // The held answer is released by now; these ticks give it time to arrive and wrongly resume the
  // routine.
  for (int i = 0; i < 50; ++i) engine.Tick();
  EXPECT_FALSE(line.after_call);
  EXPECT_EQ(line.text, kConnectingText);
  // Stopping the owner's routines must also leave no request behind in the client.
  EXPECT_EQ(http.in_flight(), 0u);
}

}  // namespace
