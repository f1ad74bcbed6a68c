// The HTTP client against a loopback server: exact requests, outcomes, TLS, routines and cancelling.
#include "platform/http/client.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/engine.h"
#include "engine/scheduler.h"
#include "tests/support/http_fixture/http_fixture.h"

namespace {

using platform::http::Client;
using platform::http::ClientOptions;
using platform::http::FilePart;
using platform::http::Outcome;
using platform::http::Request;
using platform::http::Response;
using testsupport::HttpFixture;
using testsupport::PreparedAnswer;

class HttpClientTest : public ::testing::Test {
 protected:
  // Sends through the callback form and ticks until the answer came.
  Response Fetch(Client& client, Request request) {
    std::optional<Response> got;
    client.Send(std::move(request), [&](Response r) { got = std::move(r); });
    EXPECT_TRUE(engine.RunUntil([&] { return got.has_value(); }));
    return got.value_or(Response{});
  }

  std::set<std::string> HeaderNames(const testsupport::RecordedRequest& r) {
    std::set<std::string> names;
    for (auto& [k, v] : r.headers) names.insert(k);
    return names;
  }

  engine::VirtualClock clock;
  engine::Engine engine{clock};
  HttpFixture server;
  Client client{engine, ClientOptions{.extra_ca_file = ""}};
};

TEST_F(HttpClientTest, GetSendsExactlyTheGivenHeaders) {
  Response r =
      Fetch(client, Request::Get(server.base_url() + "api/games",
                                 {{"Access-Control-Allow-Origin", "*"}, {"Accept", "application/json"}}));
  EXPECT_EQ(r.outcome, Outcome::Success);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"status":true})");
  auto got = server.last();
  EXPECT_EQ(got.method, "GET");
  EXPECT_EQ(got.target, "/api/games");
  EXPECT_EQ(got.Header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(got.Header("Accept"), "application/json");
  EXPECT_EQ(HeaderNames(got), (std::set<std::string>{"Host", "Access-Control-Allow-Origin", "Accept"}));
}

TEST_F(HttpClientTest, NoDefaultAcceptWhenTheCallerGivesNone) {
  Fetch(client, Request::Get(server.base_url() + "api/roles", {{"Authorization", "Bearer abc"}}));
  auto got = server.last();
  EXPECT_FALSE(got.HasHeader("Accept"));
  EXPECT_FALSE(got.HasHeader("User-Agent"));
  EXPECT_EQ(got.Header("Authorization"), "Bearer abc");
}

TEST_F(HttpClientTest, FormPostKeepsFieldOrderAndEncodesValues) {
  Response r = Fetch(
      client,
      Request::PostForm(server.base_url() + "api/auth/update",
                        {{"name", "علی رضا"}, {"birthdate", "1370"}, {"avatar", "a&b=c"}, {"gender", "male"}},
                        {{"Accept", "application/json"}}));
  EXPECT_EQ(r.outcome, Outcome::Success);
  auto got = server.last();
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(got.body,
            "name=%D8%B9%D9%84%DB%8C%20%D8%B1%D8%B6%D8%A7&birthdate=1370&avatar=a%26b%3Dc&gender=male");
}

TEST_F(HttpClientTest, LargeBodiesGoWithoutExpectContinue) {
  std::string big(2 * 1024 * 1024, 'x');
  Response r = Fetch(client, Request::PostMultipart(server.base_url() + "api/auth/uploader",
                                                    FilePart{"image", "a.jpg", "image/jpeg", big}));
  EXPECT_EQ(r.outcome, Outcome::Success);
  auto got = server.last();
  EXPECT_FALSE(got.HasHeader("Expect"));
  ASSERT_EQ(got.files.size(), 1u);
  EXPECT_EQ(got.files[0].content.size(), big.size());
}

TEST_F(HttpClientTest, MultipartCarriesOneFileWithNameAndType) {
  std::string bytes("\xFF\xD8\x00\x01jpeg\r\n--x", 12);
  Response r = Fetch(client, Request::PostMultipart(server.base_url() + "api/auth/uploader",
                                                    FilePart{"image", "Ali-7.jpg", "image/jpeg", bytes},
                                                    {{"X-Requested-With", "XMLHttpRequest"}}));
  EXPECT_EQ(r.outcome, Outcome::Success);
  auto got = server.last();
  EXPECT_EQ(got.method, "POST");
  EXPECT_TRUE(got.Header("Content-Type").starts_with("multipart/form-data; boundary="));
  EXPECT_FALSE(got.HasHeader("Expect"));
  ASSERT_EQ(got.files.size(), 1u);
  EXPECT_EQ(got.files[0].field, "image");
  EXPECT_EQ(got.files[0].filename, "Ali-7.jpg");
  EXPECT_EQ(got.files[0].content_type, "image/jpeg");
  EXPECT_EQ(got.files[0].content, bytes);
}

struct OutcomeCase {
  int status;
  Outcome outcome;
};

class HttpOutcomeTest : public HttpClientTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(HttpOutcomeTest, StatusDecidesTheOutcomeAndTheBodyIsKept) {
  const OutcomeCase& c = GetParam();
  std::string body = R"({"status":false,"error":{"message":"nope"}})";
  server.Answer("/api/x", PreparedAnswer{.status = c.status, .body = body});
  Response r = Fetch(client, Request::Get(server.base_url() + "api/x"));
  EXPECT_EQ(r.outcome, c.outcome);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.body, body);
  if (c.outcome == Outcome::ProtocolError) {
    EXPECT_NE(r.error.find(std::to_string(c.status)), std::string::npos);
  } else {
    EXPECT_EQ(r.error, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, HttpOutcomeTest,
    ::testing::Values(OutcomeCase{200, Outcome::Success}, OutcomeCase{201, Outcome::Success},
                      OutcomeCase{400, Outcome::ProtocolError}, OutcomeCase{404, Outcome::ProtocolError},
                      OutcomeCase{500, Outcome::ProtocolError}, OutcomeCase{503, Outcome::ProtocolError}));

TEST_F(HttpClientTest, NoServerIsAConnectionError) {
  int port = testsupport::FreeTcpPort();
  Response r = Fetch(client, Request::Get("http://127.0.0.1:" + std::to_string(port) + "/api/games"));
  EXPECT_EQ(r.outcome, Outcome::ConnectionError);
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.error.empty());
}

TEST_F(HttpClientTest, OnlyWebAddressesAreFetched) {
  Response r = Fetch(client, Request::Get("file:///etc/hostname"));
  EXPECT_EQ(r.outcome, Outcome::ConnectionError);
  EXPECT_EQ(r.body, "");
}

TEST_F(HttpClientTest, DotSegmentsReachTheServerUnfolded) {
  Fetch(client, Request::Get(server.base_url() + "api/auth/promo/../games"));
  EXPECT_EQ(server.last().target, "/api/auth/promo/../games");
}

TEST_F(HttpClientTest, CancelledCallbackNeverRuns) {
  server.Answer("/slow", PreparedAnswer{.hold = true});
  bool called = false;
  auto id = client.Send(Request::Get(server.base_url() + "slow"), [&](Response) { called = true; });
  ASSERT_TRUE(engine.RunUntil([&] { return server.request_count() == 1; }));
  client.Cancel(id);
  EXPECT_EQ(client.in_flight(), 0u);
  server.Release();
  // A later request on the same server completes; the cancelled one stays silent.
  Response after = Fetch(client, Request::Get(server.base_url() + "api/games"));
  EXPECT_EQ(after.outcome, Outcome::Success);
  for (int i = 0; i < 20; ++i) engine.Tick();
  EXPECT_FALSE(called);
}

TEST_F(HttpClientTest, SeveralTransfersRunAtOnce) {
  std::vector<std::optional<Response>> got(8);
  for (size_t i = 0; i < got.size(); ++i)
    client.Send(Request::Get(server.base_url() + "n/" + std::to_string(i)),
                [&, i](Response r) { got[i] = r; });
  ASSERT_TRUE(engine.RunUntil([&] {
    for (auto& g : got)
      if (!g) return false;
    return true;
  }));
  for (auto& g : got) EXPECT_EQ(g->outcome, Outcome::Success);
  EXPECT_EQ(server.request_count(), got.size());
}

// ---- routines ---------------------------------------------------------------------------------------

engine::Routine SendOnce(Client& client, Request request, std::optional<Response>& out) {
  out = co_await client.Send(std::move(request));
}

TEST_F(HttpClientTest, RoutineAwaitsTheAnswer) {
  std::optional<Response> got;
  int owner = 0;
  engine.routines().Start(SendOnce(client, Request::Get(server.base_url() + "api/games"), got), &owner);
  EXPECT_FALSE(got);  // never answered from inside Send
  ASSERT_TRUE(engine.RunUntil([&] { return got.has_value(); }));
  EXPECT_EQ(got->outcome, Outcome::Success);
  EXPECT_EQ(got->body, R"({"status":true})");
}

engine::Task<Response> NestedSend(Client& client, Request request) {
  Response r = co_await client.Send(std::move(request));
  co_return r;
}

engine::Routine SendNested(Client& client, Request request, std::optional<Response>& out) {
  out = co_await NestedSend(client, std::move(request));
}

TEST_F(HttpClientTest, TaskInsideRoutineAwaitsTheAnswer) {
  std::optional<Response> got;
  int owner = 0;
  server.Answer("/api/err", PreparedAnswer{.status = 500, .body = "{}"});
  engine.routines().Start(SendNested(client, Request::Get(server.base_url() + "api/err"), got), &owner);
  ASSERT_TRUE(engine.RunUntil([&] { return got.has_value(); }));
  EXPECT_EQ(got->outcome, Outcome::ProtocolError);
  EXPECT_EQ(got->body, "{}");
}

TEST_F(HttpClientTest, RoutineEndedInFlightNeverGetsTheAnswer) {
  server.Answer("/api/lobbies/join/3", PreparedAnswer{.hold = true});
  std::optional<Response> got;
  int owner = 0;
  engine.routines().Start(SendNested(client, Request::Get(server.base_url() + "api/lobbies/join/3"), got),
                          &owner);
  ASSERT_TRUE(engine.RunUntil([&] { return server.request_count() == 1; }));
  EXPECT_EQ(client.in_flight(), 1u);
  // The owner goes away (a scene change ends its routines the same way).
  engine.routines().StopOwnedBy(&owner);
  EXPECT_EQ(client.in_flight(), 0u);
  server.Release();
  for (int i = 0; i < 50; ++i) engine.Tick();
  EXPECT_FALSE(got.has_value());
  EXPECT_EQ(engine.routines().active_count(), 0u);
}

TEST_F(HttpClientTest, AwaiterOutlivingTheClientIsHarmless) {
  server.Answer("/hold", PreparedAnswer{.hold = true});
  std::optional<Response> got;
  int owner = 0;
  {
    Client short_lived(engine, ClientOptions{.extra_ca_file = ""});
    engine.routines().Start(SendOnce(short_lived, Request::Get(server.base_url() + "hold"), got), &owner);
    ASSERT_TRUE(engine.RunUntil([&] { return server.request_count() == 1; }));
  }
  server.Release();
  for (int i = 0; i < 10; ++i) engine.Tick();
  engine.routines().StopOwnedBy(&owner);
  EXPECT_FALSE(got.has_value());
}

// ---- TLS --------------------------------------------------------------------------------------------

TEST(HttpTls, ExtraCaFileIsTrustedAndVerificationStaysOn) {
  engine::VirtualClock clock;
  engine::Engine engine(clock);
  HttpFixture server(HttpFixture::Scheme::Https);
  auto fetch = [&](Client& c) {
    std::optional<Response> got;
    c.Send(Request::Get(server.base_url() + "api/games"), [&](Response r) { got = r; });
    EXPECT_TRUE(engine.RunUntil([&] { return got.has_value(); }));
    return got.value_or(Response{});
  };
  Client trusting(engine, ClientOptions{.extra_ca_file = server.ca_file()});
  Response ok = fetch(trusting);
  EXPECT_EQ(ok.outcome, Outcome::Success) << ok.error;
  EXPECT_EQ(server.request_count(), 1u);

  Client plain(engine, ClientOptions{.extra_ca_file = ""});
  Response refused = fetch(plain);
  EXPECT_EQ(refused.outcome, Outcome::ConnectionError);
  EXPECT_FALSE(refused.error.empty());
  EXPECT_EQ(server.request_count(), 1u);  // the unverified one never got as far as a request
}

}  // namespace
