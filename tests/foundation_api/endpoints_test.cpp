// Every endpoint over the wire: address, method, form body and headers exactly.
#include "foundation/api/endpoints.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "engine/engine.h"
#include "foundation/format/env.h"
#include "platform/http/client.h"
#include "platform/prefs/prefs.h"
#include "tests/support/http_fixture/http_fixture.h"

namespace {

using foundation::api::AcceptJson;
using foundation::api::Endpoints;
using platform::http::Request;
using platform::http::Response;

// Each bit stands for a header the request must carry, and the test below turns the bits into the
// expected set. kJ asks for "Accept: application/json". As an example, kPlainJ is 2 | 4 | 1 = 7,
// while kSignIn is 4 | 1 = 5 and so expects no Authorization header.
enum Flags { kNone = 0, kJ = 1, kAuth = 2, kOrigin = 4, kXrw = 8 };
constexpr int kPlain = kAuth | kOrigin;        // most calls
constexpr int kPlainJ = kAuth | kOrigin | kJ;  // J calls
constexpr int kSignIn = kOrigin | kJ;          // the two sign-in calls

struct EndpointCase {
  const char* name;
  // A function and not a finished request: the table is made apart from the fixture, whose store
  // and server address the request needs.
  std::function<Request(const Endpoints&)> build;
  const char* method;
  // Compared undecoded, so the percent-encoding itself is under test, and so is the query.
  const char* target;  // as on the request line
  const char* body;    // form body; "" for GET
  int flags;
};

// Lets the test framework print a failing case by its name; the std::function in it has no useful
// printed form.
std::ostream& operator<<(std::ostream& os, const EndpointCase& c) { return os << c.name; }

class EndpointTest : public ::testing::TestWithParam<EndpointCase> {
 protected:
  // The token has to be stored before a test builds its request, because it is read at that
  // moment.
  void SetUp() override { store.SetString("token", "tok-123"); }

  // Sends the request, runs the engine until the callback has delivered the response, and returns
  // what the server recorded last. One request is sent at a time, so the last record belongs to
  // this one.
  testsupport::RecordedRequest SendAndRecord(const Request& request) {
    std::optional<Response> got;
    http.Send(request, [&](Response r) { got = r; });
    EXPECT_TRUE(engine.RunUntil([&] { return got.has_value(); }));
    // Checks that there is an answer before looking into it, so a timeout is reported as "no
    // answer" instead of reading an empty optional.
    EXPECT_TRUE(got && got->ok()) << (got ? got->error : "no answer");
    return server.last();
  }

  // The order matters: the store opens inside the folder, the client runs on the engine, and the
  // endpoints take the store and the address of the running server. Destruction goes the other
  // way, so the client is gone before the engine and the server.
  testsupport::TempDir dir{"mafia-api"};
  platform::prefs::Prefs store{platform::prefs::Prefs::PathIn(dir.path())};
  engine::VirtualClock clock;
  engine::Engine engine{clock};
  testsupport::HttpFixture server;
  platform::http::Client http{engine, {.extra_ca_file = ""}};
  // This version is what ends the targets of the register and profile view calls, as in
  // /api/auth/view/1.2.3.
  Endpoints api{store, server.base_url(), "1.2.3"};
};

TEST_P(EndpointTest, GoesOutExactly) {
  const EndpointCase& c = GetParam();
  auto got = SendAndRecord(c.build(api));
  EXPECT_EQ(got.method, c.method);
  EXPECT_EQ(got.target, c.target);
  // For a GET the table's body is just a filler and is not compared.
  if (std::string(c.method) == "POST") {
    EXPECT_EQ(got.body, c.body);
    EXPECT_EQ(got.Header("Content-Type"), "application/x-www-form-urlencoded");
  }
  // The names are compared as a whole set, so a header that the client adds by itself fails the
  // test just as a missing one does. A plain GET, for example, must carry exactly Host,
  // Access-Control-Allow-Origin and Authorization.
  std::set<std::string> expected = {"Host"};
  if (std::string(c.method) == "POST") expected.insert({"Content-Type", "Content-Length"});
  if (c.flags & kOrigin) expected.insert("Access-Control-Allow-Origin");
  if (c.flags & kJ) expected.insert("Accept");
  if (c.flags & kAuth) expected.insert("Authorization");
  // A set drops repeats, so this compares which names are present and not how often each one is
  // sent.
  std::set<std::string> names;
  for (auto& [k, v] : got.headers) names.insert(k);
  EXPECT_EQ(names, expected);
  if (c.flags & kOrigin) {
    EXPECT_EQ(got.Header("Access-Control-Allow-Origin"), "*");
  }
  if (c.flags & kJ) {
    EXPECT_EQ(got.Header("Accept"), "application/json");
  }
  if (c.flags & kAuth) {
    EXPECT_EQ(got.Header("Authorization"), "Bearer tok-123");
  }
}

// Wraps a call in a lambda that makes it on whichever Endpoints it is given. The commas between
// the call's arguments do not split the macro argument, because they sit inside the call's own
// parentheses.
#define EP(call) [](const Endpoints& a) { return a.call; }

// Form values and path segments are encoded alike: a space becomes %20 and not a plus sign, and
// "p&w" becomes p%26w so that it cannot start a new field. An empty password still sends its
// field, as "password=". AuthGet and LobbiesAction appear with both number and text arguments, and
// a role adds one more segment at the end. LobbiesNext is the one target here with a query. A new
// endpoint needs a row of its own with the right flags.
INSTANTIATE_TEST_SUITE_P(
    Index, EndpointTest,
    ::testing::Values(
        EndpointCase{"PhoneVerify", EP(PhoneVerify("09121234567", "4821", "TarveloAppApiService")), "POST",
                     "/api/phone/verify", "phone_number=09121234567&token=4821&app=TarveloAppApiService",
                     kSignIn},
        EndpointCase{"PhoneRegister", EP(PhoneRegister("09121234567", "Linux", "Debian 12", "PC", "myket")),
                     "POST", "/api/phone/register/1.2.3",
                     "phone_number=09121234567&os=Linux&os_version=Debian%2012&device=PC&market=myket",
                     kSignIn},
        EndpointCase{"AuthViewSignIn", EP(AuthView(AcceptJson::Yes)), "GET", "/api/auth/view/1.2.3", "",
                     kPlainJ},
        EndpointCase{"AuthViewProfile", EP(AuthView(AcceptJson::No)), "GET", "/api/auth/view/1.2.3", "",
                     kPlain},
        EndpointCase{"AuthUpdate", EP(AuthUpdate("علی", "1370", "https://h/a.png", "male")), "POST",
                     "/api/auth/update",
                     "name=%D8%B9%D9%84%DB%8C&birthdate=1370&avatar=https%3A%2F%2Fh%2Fa.png&gender=male",
                     kPlainJ},
        EndpointCase{"AuthProfileUpdate", EP(AuthProfileUpdate("https://h/b.png")), "POST",
                     "/api/auth/profile-update", "avatar=https%3A%2F%2Fh%2Fb.png", kPlainJ},
        EndpointCase{"AuthGetSeat", EP(AuthGet(7)), "GET", "/api/auth/get/7", "", kPlain},
        EndpointCase{"AuthGetConnection", EP(AuthGet("conn-9")), "GET", "/api/auth/get/conn-9", "", kPlain},
        EndpointCase{"AuthChangeName", EP(AuthChangeName("رضا")), "POST", "/api/auth/change-name",
                     "Name=%D8%B1%D8%B6%D8%A7", kPlain},
        EndpointCase{"AuthPromo", EP(AuthPromo("GIFT50")), "GET", "/api/auth/promo/GIFT50", "", kPlain},
        EndpointCase{"AuthCheckLottery", EP(AuthCheckLottery()), "GET", "/api/auth/check-lottery", "",
                     kPlain},
        EndpointCase{"AuthAddLotteryCredit", EP(AuthAddLotteryCredit("coin", 30)), "POST",
                     "/api/auth/add/lottery-credit", "type=coin&amount=30", kPlain},
        EndpointCase{"Games", EP(Games()), "GET", "/api/games", "", kPlainJ},
        EndpointCase{"GamesScenarios", EP(GamesScenarios()), "GET", "/api/games/scenarios", "", kPlainJ},
        EndpointCase{"GamesCreate", EP(GamesCreate("شب", "10")), "POST", "/api/games/",
                     "game=%D8%B4%D8%A8&players=10", kPlain},
        EndpointCase{"GamesScenario", EP(GamesScenario(12)), "GET", "/api/games/scenario/12", "", kPlain},
        EndpointCase{"GamesScenarioDelete", EP(GamesScenarioDelete(12)), "GET",
                     "/api/games/scenario/delete/12", "", kPlain},
        EndpointCase{"GamesCards", EP(GamesCards(12, "ذهن زیبا")), "POST", "/api/games/cards/12",
                     "name=%D8%B0%D9%87%D9%86%20%D8%B2%DB%8C%D8%A8%D8%A7", kPlain},
        EndpointCase{"GamesDetails", EP(GamesDetails(55)), "GET", "/api/games/details/55", "", kPlain},
        EndpointCase{"Roles", EP(Roles()), "GET", "/api/roles", "", kPlain},
        EndpointCase{"RolesUnique", EP(RolesUnique()), "GET", "/api/roles/unique", "", kPlain},
        EndpointCase{"RolesAdd", EP(RolesAdd(12, "Doctor")), "POST", "/api/roles/add/12", "name=Doctor",
                     kPlain},
        EndpointCase{"RolesRemove", EP(RolesRemove(12, "Doctor")), "POST", "/api/roles/remove/12",
                     "name=Doctor", kPlain},
        EndpointCase{"RolesDetails", EP(RolesDetails(4)), "GET", "/api/roles/details/4", "", kPlain},
        EndpointCase{"RolesGames", EP(RolesGames(12)), "GET", "/api/roles/games/12", "", kPlain},
        EndpointCase{"RolesSixSense", EP(RolesSixSenseGames(12)), "GET", "/api/roles/sixsense/games/12", "",
                     kPlain},
        EndpointCase{"RolesSherlockSixSense", EP(RolesSherlockSixSenseGames(12)), "GET",
                     "/api/roles/sherlocksixsense/games/12", "", kPlain},
        EndpointCase{"LobbiesHasOpen", EP(LobbiesHasOpen()), "GET", "/api/lobbies/has-open", "", kPlainJ},
        EndpointCase{"LobbiesCloseOpen", EP(LobbiesCloseOpen()), "GET", "/api/lobbies/close-open", "",
                     kPlainJ},
        EndpointCase{"LobbiesListFriendly", EP(LobbiesListFriendly()), "GET", "/api/lobbies/list-friendly",
                     "", kPlainJ},
        EndpointCase{"LobbiesCreateFriendly", EP(LobbiesCreateFriendly("Classic", "my room", "")), "POST",
                     "/api/lobbies/create-friendly", "game=Classic&name=my%20room&password=", kPlain},
        EndpointCase{"LobbiesCheckPassword", EP(LobbiesCheckPassword(31, "p&w")), "POST",
                     "/api/lobbies/check/password/31", "password=p%26w", kPlainJ},
        EndpointCase{"LobbiesJoin", EP(LobbiesJoin(8)), "GET", "/api/lobbies/join/8", "", kPlainJ},
        EndpointCase{"LobbiesJoinFriendly", EP(LobbiesJoinFriendly(31, "pw")), "POST",
                     "/api/lobbies/join-friendly/31", "password=pw", kPlainJ},
        EndpointCase{"LobbiesCheckMe", EP(LobbiesCheckMe("room-77")), "GET", "/api/lobbies/checkme/room-77",
                     "", kPlain},
        EndpointCase{"LobbiesLeave", EP(LobbiesLeave()), "GET", "/api/lobbies/leave", "", kPlain},
        EndpointCase{"LobbiesList", EP(LobbiesList("room-77")), "GET", "/api/lobbies/list/room-77", "",
                     kPlain},
        EndpointCase{"LobbiesAction", EP(LobbiesAction("room-77", "vote", 2, 5)), "GET",
                     "/api/lobbies/action/room-77/vote/2/5", "", kPlain},
        EndpointCase{"LobbiesActionRole", EP(LobbiesAction("room-77", "guess", 2, 5, "Doctor")), "GET",
                     "/api/lobbies/action/room-77/guess/2/5/Doctor", "", kPlain},
        EndpointCase{"LobbiesActionText", EP(LobbiesAction("room-77", "exile", 0, "Player4")), "GET",
                     "/api/lobbies/action/room-77/exile/0/Player4", "", kPlain},
        EndpointCase{"LobbiesCleaner", EP(LobbiesCleaner("room-77", "shot")), "GET",
                     "/api/lobbies/cleaner/room-77/shot", "", kPlain},
        EndpointCase{"LobbiesCards", EP(LobbiesCards("room-77", "ذهن زیبا", 3, 4)), "GET",
                     "/api/lobbies/cards/room-77/%D8%B0%D9%87%D9%86%20%D8%B2%DB%8C%D8%A8%D8%A7/3/4", "",
                     kPlain},
        EndpointCase{"LobbiesNext", EP(LobbiesNext("room-77", "c0ffee")), "GET",
                     "/api/lobbies/next/room-77/c0ffee?force=1", "", kPlain},
        EndpointCase{"LobbiesTelemetry", EP(LobbiesTelemetry("room-77", 6)), "GET",
                     "/api/lobbies/telemetry/room-77/6", "", kPlain},
        EndpointCase{"LobbiesPause", EP(LobbiesPause("room-77", "c0ffee")), "GET",
                     "/api/lobbies/pause/room-77/c0ffee", "", kPlain},
        EndpointCase{"LobbiesStart", EP(LobbiesStart("room-77")), "GET", "/api/lobbies/start/room-77", "",
                     kPlain},
        EndpointCase{"LobbiesReadyState", EP(LobbiesReadyState(31, 17)), "POST",
                     "/api/lobbies/ready-state/31", "user_id=17", kPlainJ},
        EndpointCase{"LobbiesCloseFriendly", EP(LobbiesCloseFriendly(31, 17)), "POST",
                     "/api/lobbies/close-friendly/31", "user_id=17", kPlainJ},
        EndpointCase{"LobbiesHistories", EP(LobbiesHistories()), "GET", "/api/lobbies/histories", "", kPlain},
        EndpointCase{"Statistics", EP(Statistics("weekly")), "GET", "/api/statistics/weekly", "", kPlain}),
    [](const ::testing::TestParamInfo<EndpointCase>& info) { return std::string(info.param.name); });

#undef EP

// Plain tests on the same store, client and server. They are run with TEST_F and have no
// parameter, so they must not call GetParam.
class EndpointExtrasTest : public EndpointTest {};

TEST_F(EndpointExtrasTest, AvatarUploadIsTheOneMultipart) {
  // The length is given because the fifth byte is zero: without it the string would end after four
  // bytes. The ten are FF D8 FF E0 00 10 and the letters JFIF. This also shows that the upload
  // passes binary content through whole.
  std::string bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10);
  auto got = SendAndRecord(api.AuthUploader(bytes, "Ali", 17));
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.target, "/api/auth/uploader");
  // Only the beginning is compared, since the boundary text after it is not fixed by the test.
  EXPECT_TRUE(got.Header("Content-Type").starts_with("multipart/form-data; boundary="));
  EXPECT_EQ(got.Header("Accept"), "application/json");
  EXPECT_EQ(got.Header("X-Requested-With"), "XMLHttpRequest");
  EXPECT_EQ(got.Header("Authorization"), "Bearer tok-123");
  // Unlike the calls in the table, the upload goes out without this header.
  EXPECT_FALSE(got.HasHeader("Access-Control-Allow-Origin"));
  // An Expect header would have the client wait for the server's interim answer before it sends
  // the body.
  EXPECT_FALSE(got.HasHeader("Expect"));
  ASSERT_EQ(got.files.size(), 1u);
  EXPECT_EQ(got.files[0].field, "image");
  // The file name is put together from the name and the number passed in: "Ali" and 17 give
  // Ali-17.jpg.
  EXPECT_EQ(got.files[0].filename, "Ali-17.jpg");
  EXPECT_EQ(got.files[0].content_type, "image/jpeg");
  EXPECT_EQ(got.files[0].content, bytes);
}

TEST_F(EndpointExtrasTest, NoStoredTokenSendsBearerWithNothingAfterIt) {
  // Takes away the token that SetUp stored; the request has to be built after this line to see the
  // change.
  store.DeleteKey("token");
  Request r = api.Games();
  EXPECT_EQ(r.HeaderValue("Authorization"), "Bearer ");
  auto got = SendAndRecord(r);
  // Tells a header with an empty token apart from a header that was left out.
  ASSERT_TRUE(got.HasHeader("Authorization"));
  // The server trims the blank at the end of the line; the request carries it (checked byte for byte
  // in the HTTP client's wire test).
  EXPECT_EQ(got.Header("Authorization"), "Bearer");
}

// With no address or version passed in, both come from the build and the environment. Only the
// finished url is looked at and nothing is sent, so the test does not touch the real domain.
TEST_F(EndpointExtrasTest, DefaultBaseIsTheProcessDomain) {
  Endpoints on_env(store);
  EXPECT_EQ(on_env.Games().url, foundation::Env::Domain() + "api/games");
  EXPECT_EQ(on_env.AuthView(AcceptJson::No).url,
            foundation::Env::Domain() + "api/auth/view/" + mafia::build::kAppVersion);
}

// A request keeps the token it was built with. A token stored later reaches only requests built
// after it, so one built earlier and sent late still carries the old token.
TEST_F(EndpointExtrasTest, TokenIsReadWhenTheRequestIsBuilt) {
  Request before = api.Roles();
  store.SetString("token", "fresh");
  Request after = api.Roles();
  EXPECT_EQ(before.HeaderValue("Authorization"), "Bearer tok-123");
  EXPECT_EQ(after.HeaderValue("Authorization"), "Bearer fresh");
}

TEST_F(EndpointExtrasTest, TypedCodeStaysOnePathSegment) {
  // Holds the characters that could break out of a segment: the slashes become %2F, the question
  // mark %3F, the equals sign %3D, the hash %23 and the space %20. The dots stay as they are,
  // because the segment has other characters too.
  const std::string code = "a/../b?x=1#frag ..کد";
  auto got = SendAndRecord(api.AuthPromo(code));
  EXPECT_EQ(got.target, "/api/auth/promo/a%2F..%2Fb%3Fx%3D1%23frag%20..%DA%A9%D8%AF");
  EXPECT_EQ(got.path, "/api/auth/promo/" + code);  // the server decodes it back to the typed text
  EXPECT_EQ(got.target.find('?'), std::string::npos);

  // A segment of dots alone is the case where they must be encoded; left bare, it would mean the
  // parent folder and the address could lose "promo".
  auto dots = SendAndRecord(api.AuthPromo(".."));
  EXPECT_EQ(dots.target, "/api/auth/promo/%2E%2E");
}

// The question mark in the channel and the "&force=0" in the checksum are encoded into their
// segments, so the one bare question mark left is the call's own and force stays 1.
TEST_F(EndpointExtrasTest, ChannelAndChecksumCannotAddAQuery) {
  auto got = SendAndRecord(api.LobbiesNext("room/1?x", "sum&force=0"));
  EXPECT_EQ(got.target, "/api/lobbies/next/room%2F1%3Fx/sum%26force%3D0?force=1");
}

}  // namespace
