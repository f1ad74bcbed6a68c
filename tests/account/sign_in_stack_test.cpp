// Sign-in on the real local stack: mafia-server (with its broker) on loopback, the code read from the
// server's SMS outbox, waits on the virtual clock.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/format/store_keys.h"
#include "tests/account/screen_harness.h"
#include "tests/support/server/game_server.h"

namespace keys = foundation::keys;

namespace {

// Drives the sign-in screen against a real server process on loopback and judges it by what the
// player sees, what lands in the store and which scene is active. A test loads "Authentication",
// then either types a number and code through the fixture's helpers or seeds the store as if an
// earlier sign-in had left it. The code can be fetched from the server only after EnterNumber()
// has made it send one. Two kinds of waiting alternate: Advance() moves the virtual clock past the
// screen's own delays, while RunUntil() gives the server's answers time to arrive.
constexpr const char* kConnecting = "در حال ارتباط با سرور ...";

struct SignInStack : ::testing::Test {
  testsupport::GameServer server;
  // Declared after `server` because its initializer needs server.base(); members are destroyed in
  // reverse, so the harness goes while the server still runs.
  screens_test::Harness h{screens_test::ServerAt(server.base())};

  void SetUp() override { h.RegisterScenes(/*with_home=*/false); }

  engine::Label* response() { return h.Find<engine::Label>("Canvas/response"); }
  engine::InputField* input(const std::string& name) {
    return h.Find<engine::InputField>("Canvas/step1/" + name);
  }
  // Returns void because ASSERT_TRUE leaves a function with a plain return. A failure here ends
  // only the helper, and the calling test carries on.
  void Click(const std::string& path) { ASSERT_TRUE(h.Find<engine::Button>(path)->Click()) << path; }
  bool Idle() { return h.http.in_flight() == 0 && !h.Shown("Canvas/loader"); }

  // The number stage with a valid number; leaves the screen at the code stage.
  void EnterNumber(const std::string& phone) {
    input("phone")->SetTextFromUser(phone);
    Click("Canvas/step1/submit");
    // The stored number shows that the screen took the server's answer, and Idle() that nothing is
    // still running, so the code field can be checked at once.
    ASSERT_TRUE(h.RunUntil([&] { return h.store.HasKey(keys::kPhone) && Idle(); }));
    ASSERT_TRUE(h.Shown("Canvas/step1/token"));
    h.Advance(1.05);  // the stage's closing wait
  }
  // Doesn't wait, because the outcomes differ: a wrong code comes back to this stage, a new player
  // goes on to step2, and an existing one just leaves step1. Each caller waits for its own.
  void EnterCode(const std::string& code) {
    input("token")->SetTextFromUser(code);
    Click("Canvas/step1/submit");
  }
  // No secret of the sign-in reached a log line or a crash report.
  void ExpectNoSecretsLeaked(const std::vector<std::string>& secrets) {
    // Both texts are copied here, so call this last: anything logged afterwards is not searched.
    std::string logs = h.AllLogs(), reports = h.CrashReports();
    for (auto& s : secrets) {
      // An empty secret would be found at the start of any text, and HoldsSecret() calls front()
      // and back(), which need at least one character.
      ASSERT_FALSE(s.empty());
      EXPECT_FALSE(HoldsSecret(logs, s)) << "log holds " << s;
      EXPECT_FALSE(HoldsSecret(reports, s)) << "report holds " << s;
    }
  }
  // A four-digit code also turns up inside port numbers and times: only a whole number counts.
  static bool HoldsSecret(const std::string& text, const std::string& secret) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // A hit that is part of a longer number is passed over and the search resumes one character
    // on. With secret "4821", "port 48213" doesn't count, but "48213 4821" does, through its
    // second hit.
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 1)) {
      // A digit next to the hit matters only if the secret's own edge is a digit too: "ab12"
      // inside "7ab12" still counts as leaked.
      bool digit_before = at > 0 && digit(text[at - 1]) && digit(secret.front());
      size_t end = at + secret.size();
      bool digit_after = end < text.size() && digit(text[end]) && digit(secret.back());
      if (!digit_before && !digit_after) return true;
    }
    return false;
  }
};

// Changes the first digit only, so "4821" becomes "5821" and "9821" becomes "0821". The result
// keeps four digits and passes the screen's length check, so it's the server that refuses it. The
// code must not be empty.
std::string WrongCode(std::string code) {
  code[0] = code[0] == '9' ? '0' : static_cast<char>(code[0] + 1);
  return code;
}

}  // namespace

TEST_F(SignInStack, NewPlayerSignsInByNumberAndCodeAndCompletesTheProfile) {
  h.Load("Authentication");
  h.engine.Tick();
  ASSERT_TRUE(h.Shown("Canvas/step1/phone"));

  const std::string phone = testsupport::GameServer::NewPhone();
  // Ten and twelve digits, one to either side of the accepted eleven.
  for (const std::string& wrong_length : {phone.substr(0, 10), phone + "1"}) {
    input("phone")->SetTextFromUser(wrong_length);
    Click("Canvas/step1/submit");
    EXPECT_EQ(response()->text, "شماره موبایل میبایست 11 رقم باشد.") << wrong_length;
    EXPECT_EQ(response()->color, engine::Color::Red());
    EXPECT_EQ(h.http.in_flight(), 0u);
    h.engine.Tick();
  }
  EXPECT_TRUE(server.LastCode(phone).empty()) << "nothing was sent for the wrong lengths";

  EnterNumber(phone);
  EXPECT_EQ(response()->text, "کد تایید برای شما پیامک شد.");
  EXPECT_EQ(h.store.GetString(keys::kPhone), phone);
  const std::string code = server.LastCode(phone);
  // Must hold before WrongCode() writes to the first character.
  ASSERT_EQ(code.size(), 4u);

  EnterCode(WrongCode(code));
  ASSERT_TRUE(h.RunUntil([&] { return Idle() && h.Shown("Canvas/step1/token"); }));
  EXPECT_EQ(response()->text, "کد وارد شده اشتباه است.");
  EXPECT_EQ(response()->color, engine::Color::White()) << "a refused code keeps the line's colour";
  EXPECT_TRUE(h.Shown("Canvas/step1/change"));
  EXPECT_TRUE(h.Shown("Canvas/step1/submit"));
  EXPECT_EQ(h.store.GetString(keys::kPhone), phone) << "the number stays stored";

  // The same code is used after a failed try, so one wrong entry must not use it up.
  EnterCode(code);
  ASSERT_TRUE(h.RunUntil([&] { return h.Shown("Canvas/step2"); }));
  EXPECT_FALSE(h.Shown("Canvas/step1"));
  EXPECT_EQ(response()->text, "");
  const std::string token = h.store.GetString(keys::kToken);
  EXPECT_EQ(token.size(), 64u);
  h.engine.Tick();
  EXPECT_FALSE(h.Shown("Canvas/loader")) << "the panel's start hides the loader";
  // The presets offered are the very pictures the server shows for those numbers.
  ASSERT_TRUE(h.RunUntil([&] { return h.http.in_flight() == 0; }));
  for (int i = 1; i <= 8; ++i) {
    auto* image = h.Find<engine::Image>("Canvas/step2/Avatars/avatar" + std::to_string(i));
    ASSERT_TRUE(image->sprite && image->sprite->texture) << i;
    EXPECT_EQ(image->sprite->name, server.base() + "static/avatars/avatar-" + std::to_string(i) + ".png");
  }

  // Each choice is looked for in the store after the submit: "man" comes back as "male", avatar2
  // as the server's avatar-2.png address, and the year as the string "1372".
  Click("Canvas/step2/man");
  Click("Canvas/step2/Avatars/avatar2");
  h.Find<engine::InputField>("Canvas/step2/name")->SetTextFromUser("نیما");
  h.Find<engine::InputField>("Canvas/step2/birthdate")->SetTextFromUser("1372");
  Click("Canvas/step2/submit");
  ASSERT_TRUE(h.RunUntil([&] { return h.active_scene() == "Homepage"; }));
  EXPECT_EQ(h.store.GetInt(keys::kVerified), 1);
  EXPECT_GT(h.store.GetInt(keys::kId), 0);
  EXPECT_EQ(h.store.GetString(keys::kName), "نیما");
  EXPECT_EQ(h.store.GetString(keys::kGender), "male");
  EXPECT_EQ(h.store.GetString(keys::kAvatar), server.base() + "static/avatars/avatar-2.png");
  EXPECT_EQ(h.store.GetString(keys::kBirth), "1372");
  EXPECT_FALSE(h.store.GetString(keys::kPromo).empty());
  EXPECT_TRUE(h.store.HasKey(keys::kCoins));

  // The crash report carries the id as a string while the store holds an integer, hence the
  // to_string() in the comparison.
  auto report = nlohmann::json::parse(h.crash.last_report());
  EXPECT_EQ(report["user"]["id"], std::to_string(h.store.GetInt(keys::kId)));
  EXPECT_EQ(report["user"]["name"], "نیما");
  ExpectNoSecretsLeaked({token, code});
}

TEST_F(SignInStack, ExistingPlayerIsRefreshedAndMovesHomeFiveSecondsLater) {
  // Creates the account on the server only; the harness's store knows nothing of it, so the screen
  // still starts by asking for the number.
  auto account = server.SignIn("سارا");
  h.Load("Authentication");
  h.engine.Tick();
  EnterNumber(account.phone);
  const std::string code = server.LastCode(account.phone);
  EnterCode(code);
  ASSERT_TRUE(h.RunUntil([&] { return h.http.in_flight() == 0 && !h.Shown("Canvas/step1"); }));
  EXPECT_FALSE(h.Shown("Canvas/step2"));
  EXPECT_EQ(response()->text, kConnecting) << "the refresh waits five seconds first";
  h.Advance(5.05);
  ASSERT_TRUE(h.RunUntil([&] { return h.store.HasKey(keys::kVerified); }));
  EXPECT_EQ(h.store.GetInt(keys::kId), account.id);
  EXPECT_EQ(h.store.GetString(keys::kName), "سارا");
  EXPECT_EQ(h.store.GetString(keys::kAvatar), server.base() + "static/avatars/avatar-1.png");
  // Brackets the second five-second wait, counted from the refresh: at 4.9 seconds the screen is
  // still there, at 5.1 it has moved on.
  h.Advance(4.9);
  EXPECT_EQ(h.active_scene(), "Authentication");
  h.Advance(0.2);
  EXPECT_EQ(h.active_scene(), "Homepage");
  ExpectNoSecretsLeaked({h.store.GetString(keys::kToken), code});
}

TEST_F(SignInStack, AStoredPlayerIsRefreshedAtEveryStart) {
  auto account = server.SignIn("کاوه");
  // A verified flag together with a token makes the screen skip the number stage and go straight
  // to the refresh.
  h.store.SetInt(keys::kVerified, 1);
  h.store.SetString(keys::kToken, account.token);
  h.Load("Authentication");
  h.engine.Tick();
  EXPECT_TRUE(h.Shown("Canvas/loader"));
  EXPECT_FALSE(h.Shown("Canvas/step1"));
  h.Advance(5.05);
  // The id wasn't seeded, so its appearance marks the moment the refreshed player is stored.
  ASSERT_TRUE(h.RunUntil([&] { return h.store.HasKey(keys::kId); }));
  EXPECT_EQ(h.store.GetString(keys::kName), "کاوه");
  h.Advance(5.05);
  EXPECT_EQ(h.active_scene(), "Homepage");
}

TEST_F(SignInStack, ARefusedTokenSignsThePlayerOut) {
  h.store.SetInt(keys::kVerified, 1);
  // As long as a real token, which has 64 characters, but not one the server gave out.
  h.store.SetString(keys::kToken, std::string(64, 'f'));
  // Seeded so that the wipe can be seen to reach more than the sign-in keys.
  h.store.SetInt(keys::kCoins, 500);
  h.Load("Authentication");
  h.Advance(5.05);
  ASSERT_TRUE(h.RunUntil([&] { return h.Shown("Canvas/step1"); }));
  EXPECT_FALSE(h.store.HasKey(keys::kVerified));
  EXPECT_FALSE(h.store.HasKey(keys::kToken));
  EXPECT_FALSE(h.store.HasKey(keys::kCoins));
  EXPECT_FALSE(h.Shown("Canvas/loader"));
  EXPECT_EQ(response()->color, engine::Color::Red());
  EXPECT_NE(response()->text, kConnecting) << "the server's refusal text";
  // Longer than the five-second wait, so a move home still pending after the refusal would show up
  // here.
  h.Advance(6);
  EXPECT_EQ(h.active_scene(), "Authentication");
}

TEST_F(SignInStack, AnUnreachableServerKeepsThePlayerSignedInAndTheRefreshIsRetried) {
  auto account = server.SignIn("کاوه");
  // Only after SignIn(), which needs the running server to make the account.
  server.Kill();
  h.store.SetInt(keys::kVerified, 1);
  h.store.SetString(keys::kToken, account.token);
  h.store.SetInt(keys::kCoins, 500);
  h.Load("Authentication");
  h.Advance(5.05);
  ASSERT_TRUE(h.RunUntil([&] { return response()->text == "درخواست کامل نشد!"; }));
  EXPECT_EQ(response()->color, engine::Color::Red());
  EXPECT_TRUE(h.store.HasKey(keys::kVerified));
  EXPECT_EQ(h.store.GetString(keys::kToken), account.token);
  EXPECT_EQ(h.store.GetInt(keys::kCoins), 500);
  EXPECT_FALSE(h.Shown("Canvas/step1")) << "no new text-message code is asked for";

  // The server comes back: the next try refreshes the player and goes home.
  server.Start();
  h.Advance(5.05);
  ASSERT_TRUE(h.RunUntil([&] { return h.store.HasKey(keys::kId); }));
  EXPECT_EQ(h.store.GetString(keys::kName), "کاوه");
  h.Advance(5.05);
  EXPECT_EQ(h.active_scene(), "Homepage");
}
