// The sign-in screen against a loopback HTTP server: exact requests, and answers the game server does
// not normally give (a failing server, absent optional fields).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "account/sign_in_settings.h"
#include "foundation/format/store_keys.h"
#include "mafia/build_settings.h"
#include "tests/account/screen_harness.h"
#include "tests/support/http_fixture/http_fixture.h"

namespace keys = foundation::keys;
using testsupport::PreparedAnswer;

namespace {

const engine::Color kRed = engine::Color::Red();
const std::string kVersion = mafia::build::kAppVersion;

// Decodes a form body into names and values. It splits at the separators before decoding, so an
// encoded "&" or "=" stays part of its value: "a=1%262&b=x+y" gives a as "1&2" and b as "x y". A
// part without "=" is dropped, and of a repeated name the last value stays.
std::map<std::string, std::string> Form(const testsupport::RecordedRequest& r) {
  std::map<std::string, std::string> out;
  std::string body = r.body;
  size_t start = 0;
  // The bound includes the body's length, so an empty body or a trailing "&" gives one empty part,
  // which is skipped before the loop ends.
  while (start <= body.size()) {
    size_t amp = body.find('&', start);
    std::string pair = body.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    size_t eq = pair.find('=');
    auto decode = [](std::string s) {
      std::string o;
      for (size_t i = 0; i < s.size(); ++i) {
        // An escape needs two characters after the percent sign; a cut-off one at the end of the
        // text is copied as it stands.
        if (s[i] == '%' && i + 2 < s.size()) {
          o += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          o += s[i] == '+' ? ' ' : s[i];
        }
      }
      return o;
    };
    if (eq != std::string::npos) out[decode(pair.substr(0, eq))] = decode(pair.substr(eq + 1));
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return out;
}

struct SignInRequests : ::testing::Test {
  // Declared before the harness because the harness needs its address, and so also destroyed after
  // it, when no screen can send requests any more.
  testsupport::HttpFixture server;
  screens_test::Harness h{screens_test::ServerAt(server.base_url())};

  // Homepage is registered bare, so a successful sign-in can arrive there without the home screen
  // sending requests of its own. What the start-up should find in the store has to be set before
  // this call.
  void StartScreen() {
    h.RegisterScenes(/*with_home=*/false);
    h.Load("Authentication");
    h.engine.Tick();
  }
  engine::Label* response() { return h.Find<engine::Label>("Canvas/response"); }
  engine::InputField* input(const std::string& name) {
    return h.Find<engine::InputField>("Canvas/step1/" + name);
  }
  // A failed assertion leaves this helper only, and the test itself goes on after the call.
  void Click(const std::string& path) { ASSERT_TRUE(h.Find<engine::Button>(path)->Click()) << path; }
};

}  // namespace

TEST_F(SignInRequests, NumberStageSendsTheDeviceTextsWithoutAToken) {
  server.Answer("/api/phone/register/" + kVersion,
                {.body = R"({"status":true,"data":{"response":"کد ارسال شد"}})"});
  // Left over from an earlier sign-in; the request checked below must go out without it.
  h.store.SetString(keys::kToken, "stale");
  StartScreen();
  input("phone")->SetTextFromUser("09121234567");
  Click("Canvas/step1/submit");
  // The number is stored once the server has accepted it, which makes the key a sign that the
  // answer has been handled. The failure test below checks the opposite case.
  ASSERT_TRUE(h.RunUntil([&] { return h.store.HasKey(keys::kPhone); }));

  auto r = server.last();
  EXPECT_EQ(r.method, "POST");
  EXPECT_FALSE(r.HasHeader("Authorization"));
  EXPECT_EQ(r.Header("Accept"), "application/json");
  auto form = Form(r);
  EXPECT_EQ(form["phone_number"], "09121234567");
  // Compared with the harness's own device layer instead of fixed texts, so the test does not
  // depend on the machine it runs on.
  EXPECT_EQ(form["os"], h.device.texts().operating_system_family);
  EXPECT_EQ(form["os_version"], h.device.texts().operating_system);
  EXPECT_EQ(form["device"], h.device.texts().device_model);
  EXPECT_EQ(form["market"], mafia::build::kMarket);
  EXPECT_EQ(response()->text, "کد ارسال شد");
  EXPECT_TRUE(h.Shown("Canvas/step1/token"));
  EXPECT_TRUE(h.Shown("Canvas/step1/change"));
  EXPECT_FALSE(h.Shown("Canvas/step1/phone"));
  EXPECT_FALSE(h.Shown("Canvas/loader"));
}

// A failing server leads to two different texts: the player gets a general message, while the
// crash report carries the name of the outcome. The number is not stored, and its field is shown
// again for another try.
TEST_F(SignInRequests, NumberTransportFailureIsReportedByOutcomeName) {
  server.Answer("/api/phone/register/" + kVersion, {.status = 500, .body = R"({"status":false})"});
  StartScreen();
  input("phone")->SetTextFromUser("09121234567");
  Click("Canvas/step1/submit");
  // The loader gone and the number field visible together mark the end of the failed attempt.
  ASSERT_TRUE(h.RunUntil([&] { return h.Shown("Canvas/step1/phone") && !h.Shown("Canvas/loader"); }));
  EXPECT_EQ(response()->text, "خطای سرور رخ داده است!");
  EXPECT_EQ(response()->color, kRed);
  EXPECT_FALSE(h.store.HasKey(keys::kPhone));
  auto report = nlohmann::json::parse(h.crash.last_report());
  EXPECT_EQ(report["message"], "ProtocolError");
  EXPECT_EQ(report["error_class"], "InvalidOperationException");
}

// The answer leaves out gems, wins, score and new_profile. The three counts must be stored as 0,
// and the profile must be marked as pending although the store said 0 before.
TEST_F(SignInRequests, RefreshWithAbsentOptionalsStoresZeroAndAPendingProfile) {
  server.Answer("/api/auth/view/" + kVersion,
                {.body = R"({"status":true,"data":{"id":7,"name":"علی","coins":120,"email":"ali@example.com",
                             "token":"must-not-travel"}})"});
  h.store.SetInt(keys::kVerified, 1);
  h.store.SetString(keys::kToken, "secret-bearer-1234");
  h.store.SetInt(keys::kNewProfileRequested, 0);
  StartScreen();
  // The start-up waits on the virtual clock, which RunUntil does not move, so the test has to
  // advance it before waiting for the real answer.
  h.Advance(5.05);
  ASSERT_TRUE(h.RunUntil([&] { return h.store.HasKey(keys::kId); }));
  EXPECT_EQ(server.last().Header("Authorization"), "Bearer secret-bearer-1234");
  EXPECT_EQ(server.last().Header("Accept"), "application/json");
  EXPECT_EQ(h.store.GetInt(keys::kId), 7);
  EXPECT_EQ(h.store.GetInt(keys::kCoins), 120);
  for (auto key : {keys::kGems, keys::kWins, keys::kScore}) {
    // Checking the key as well tells a stored zero from a count that was not written at all.
    EXPECT_TRUE(h.store.HasKey(key)) << key;
    EXPECT_EQ(h.store.GetInt(key), 0) << key;
  }
  EXPECT_EQ(h.store.GetInt(keys::kNewProfileRequested), 1) << "an absent new_profile counts as pending";

  // The player's id, e-mail and name travel with reports; the bearer token nowhere.
  auto report = nlohmann::json::parse(h.crash.last_report());
  // At this point the last report is the one about the change to Homepage, and it already carries
  // the player taken from the answer.
  EXPECT_EQ(report["message"], "Static Scene");
  EXPECT_EQ(report["stack_trace"], "Homepage");
  EXPECT_EQ(report["user"]["id"], "7");
  EXPECT_EQ(report["user"]["email"], "ali@example.com");
  EXPECT_EQ(report["user"]["name"], "علی");
  EXPECT_EQ(report["app"]["release_stage"], "Production");
  // The change of scene has a virtual delay of its own, so the new scene is checked only after a
  // second advance.
  h.Advance(5.05);
  EXPECT_EQ(h.active_scene(), "Homepage");
  // One text is the bearer token from the store, the other the token inside the server's answer;
  // neither may appear in a log line or a report.
  for (auto* text : {"secret-bearer-1234", "must-not-travel"}) {
    EXPECT_EQ(h.AllLogs().find(text), std::string::npos) << text;
    EXPECT_EQ(h.CrashReports().find(text), std::string::npos) << text;
  }
}

TEST_F(SignInRequests, EmptyNewProfileClearsThePendingMark) {
  server.Answer("/api/auth/view/" + kVersion,
                {.body = R"({"status":true,"data":{"id":7,"name":"a","new_profile":"","gems":3}})"});
  h.store.SetInt(keys::kVerified, 1);
  // Starts as pending, so that the check at the end can see the mark being taken away.
  h.store.SetInt(keys::kNewProfileRequested, 1);
  StartScreen();
  h.Advance(5.05);
  ASSERT_TRUE(h.RunUntil([&] { return h.store.HasKey(keys::kId); }));
  // The mark is removed, not set to 0, so the test asks for the key and not for its value.
  EXPECT_FALSE(h.store.HasKey(keys::kNewProfileRequested));
  EXPECT_EQ(h.store.GetInt(keys::kGems), 3);
}

namespace {
// Opens the profile panel directly instead of going through the number and code stages. The phone
// and token are written after the start, since that wipes the store of a signed-out player.
struct Completion : SignInRequests {
  void OpenPanel() {
    StartScreen();  // signed out: the start wipes the store
    h.store.SetString(keys::kPhone, "09121234567");
    h.store.SetString(keys::kToken, "bearer-5678");
    // As after a verified code of a new number.
    h.Obj("Canvas/step1")->SetActive(false);
    // Switched on by hand so that the panel's start has a loader to hide, which the first test
    // below checks.
    h.Obj("Canvas/loader")->SetActive(true);
    h.Obj("Canvas/step2")->SetActive(true);
    // The panel has just become active and needs a frame for its start to run.
    h.engine.Tick();
  }
  engine::Label* note() { return h.Find<engine::Label>("Canvas/step2/notification"); }
  // Chooses woman and then man, so the second choice has to replace the first both in the store
  // and in the tints. The birth year is left to the caller: "1370" is accepted, "137" is one digit
  // short.
  void Fill(const std::string& birth) {
    Click("Canvas/step2/woman");
    Click("Canvas/step2/man");
    Click("Canvas/step2/Avatars/avatar3");
    h.Find<engine::InputField>("Canvas/step2/name")->SetTextFromUser("رضا");
    h.Find<engine::InputField>("Canvas/step2/birthdate")->SetTextFromUser(birth);
  }
};
}  // namespace

TEST_F(Completion, ChoicesAreTintedAndStored) {
  OpenPanel();
  EXPECT_FALSE(h.Shown("Canvas/loader")) << "the panel's start hides the loader";
  Fill("1370");
  EXPECT_EQ(h.store.GetString(keys::kGender), "male");
  EXPECT_EQ(h.Find<engine::Image>("Canvas/step2/man")->color, engine::Color::Black());
  EXPECT_EQ(h.Find<engine::Image>("Canvas/step2/woman")->color, engine::Color::White());
  EXPECT_EQ(h.store.GetString(keys::kAvatar), account::PresetAvatar(server.base_url(), 3));
  const engine::Color grey{0.5f, 0.5f, 0.5f, 1};
  // Goes through all eight pictures, so a tint left on a picture that was not chosen fails as
  // well.
  for (int i = 1; i <= 8; ++i) {
    engine::Color expected = i == 3 ? grey : engine::Color::White();
    EXPECT_EQ(h.Find<engine::Image>("Canvas/step2/Avatars/avatar" + std::to_string(i))->color, expected) << i;
  }
}

TEST_F(Completion, ShortBirthYearSendsNothing) {
  OpenPanel();
  Fill("137");
  Click("Canvas/step2/submit");
  EXPECT_EQ(note()->text, "همه موارد به درستی تکمیل نشده است!");
  EXPECT_EQ(note()->color, kRed);
  // Gives a request one frame to start before the count; the count covers every path, not just the
  // update.
  h.engine.Tick();
  EXPECT_EQ(server.request_count(), 0u);
}

// The same panel is submitted twice, first against a 502 and then against a good answer, without
// filling the fields again. This shows that a failure keeps the player's entries and leaves the
// submit button working.
TEST_F(Completion, TransportFailureLetsThePlayerSaveAgain) {
  server.Answer("/api/auth/update", {.status = 502, .body = "bad gateway"});
  OpenPanel();
  Fill("1370");
  Click("Canvas/step2/submit");
  EXPECT_TRUE(h.Shown("Canvas/loader"));
  ASSERT_TRUE(h.RunUntil([&] { return !h.Shown("Canvas/loader"); }));
  EXPECT_EQ(note()->text, "خطای سرور رخ داده است!");
  EXPECT_EQ(note()->color, kRed);
  // The player counts as verified only after an accepted update, so the failure must leave no such
  // mark.
  EXPECT_FALSE(h.store.HasKey(keys::kVerified));

  // Replaces the failing answer for the same path, so the second submit succeeds.
  server.Answer(
      "/api/auth/update",
      {.body = R"({"status":true,"data":{"id":9,"name":"رضا","gender":"male","avatar":"a3","promo":"P9",
                             "coins":500,"gems":20}})"});
  Click("Canvas/step2/submit");
  ASSERT_TRUE(h.RunUntil([&] { return h.active_scene() == "Homepage"; }));
  // Counts the updates by path and keeps a copy of the last one, which is the successful retry;
  // the first of the two is the 502 attempt.
  size_t updates = 0;
  std::optional<testsupport::RecordedRequest> update;
  for (auto& r : server.requests()) {
    if (r.path != "/api/auth/update") continue;
    ++updates;
    update = r;
  }
  EXPECT_EQ(updates, 2u) << "besides, the preset pictures are downloaded";
  // The preset pictures load alongside, so the update is not always the last request.
  ASSERT_TRUE(update.has_value());
  auto form = Form(*update);
  EXPECT_EQ(form["name"], "رضا");
  EXPECT_EQ(form["birthdate"], "1370");
  EXPECT_EQ(form["avatar"], account::PresetAvatar(server.base_url(), 3));
  EXPECT_EQ(form["gender"], "male");
  EXPECT_EQ(update->Header("Authorization"), "Bearer bearer-5678");
  EXPECT_EQ(h.store.GetInt(keys::kVerified), 1);
  EXPECT_EQ(h.store.GetInt(keys::kId), 9);
  // The answer has no birth year, so this value comes from what the player typed.
  EXPECT_EQ(h.store.GetString(keys::kBirth), "1370");
  EXPECT_EQ(h.store.GetString(keys::kPromo), "P9");
  EXPECT_EQ(h.store.GetInt(keys::kCoins), 500);
  EXPECT_EQ(h.store.GetInt(keys::kGems), 20);
  // The answer leaves out wins, and as in the refresh an absent count is stored as 0.
  EXPECT_EQ(h.store.GetInt(keys::kWins), 0);
}

// Here the server answers properly but says no in the body, so the player reads its own message in
// place of the general error text and stays on the sign-in screen.
TEST_F(Completion, RefusalShowsTheServersText) {
  server.Answer("/api/auth/update", {.body = R"({"status":false,"error":{"message":"نام تکراری است"}})"});
  OpenPanel();
  Fill("1370");
  Click("Canvas/step2/submit");
  ASSERT_TRUE(h.RunUntil([&] { return !h.Shown("Canvas/loader"); }));
  EXPECT_EQ(note()->text, "نام تکراری است");
  EXPECT_EQ(note()->color, kRed);
  EXPECT_EQ(h.active_scene(), "Authentication");
}
