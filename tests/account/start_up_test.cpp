// The sign-in screen's start-up, permissions and push set-up, and the input checks that send nothing.
#include <gtest/gtest.h>

#include "account/login_credentials.h"
#include "foundation/format/store_keys.h"
#include "mafia/build_settings.h"
#include "platform/permissions/permissions.h"
#include "platform/screen/screen.h"
#include "tests/account/screen_harness.h"

namespace keys = foundation::keys;
namespace pp = platform::permissions;

namespace {

// Nothing listens there: any request would fail and show the server error instead.
constexpr const char* kNowhere = "http://127.0.0.1:9/";

// Checks what the sign-in screen does by itself at start-up, with a server address where requests
// can't succeed. Every test calls Open() first, since `h` is null until then; it builds a fresh
// harness under a given permission policy, seeds a leftover store value and loads the scene. The
// harness's permission, push and screen objects record what the screen asked of them, and the
// tests compare those records with the labels and the store. Some effects show only after a
// Tick(), so the place of the ticks matters.
struct StartUp : ::testing::Test {
  std::unique_ptr<screens_test::Harness> h;
  void Open(pp::DesktopPolicy policy = {}) {
    // Static, so it outlives each test's harness. Clearing it drops a pointer left by an earlier
    // test and lets a later non-null check prove that this run set it.
    LoginCredentials::App = nullptr;
    auto options = screens_test::ServerAt(kNowhere);
    options.permissions = std::move(policy);
    h = std::make_unique<screens_test::Harness>(std::move(options));
    h->RegisterScenes(/*with_home=*/false);
    h->store.SetInt(keys::kCoins, 40);  // left from an earlier sign-in
    // Comes after the store is seeded, so that start-up meets the old value and its wipe can be
    // observed.
    h->Load("Authentication");
  }
  engine::Label* response() { return h->Find<engine::Label>("Canvas/response"); }
  void Click(const std::string& path) { ASSERT_TRUE(h->Find<engine::Button>(path)->Click()) << path; }
};

}  // namespace

TEST_F(StartUp, FirstStartWipesShowsPrivacyAndAsksForEveryPermissionInOrder) {
  Open();
  h->engine.Tick();
  EXPECT_FALSE(h->store.HasKey(keys::kCoins));
  EXPECT_TRUE(h->Shown("Canvas/privacy"));
  EXPECT_TRUE(h->Shown("Canvas/step1"));
  EXPECT_TRUE(h->Shown("Canvas/step1/phone"));
  EXPECT_FALSE(h->Shown("Canvas/loader"));
  EXPECT_EQ(h->Find<engine::Label>("Canvas/version")->text, h->device.texts().application_version);
  EXPECT_EQ(h->screen.timeouts(), std::vector<int>{platform::screen::kNeverSleep});

  auto* music = h->Find<engine::AudioSource>("Music");
  EXPECT_TRUE(music->isPlaying());
  EXPECT_FLOAT_EQ(music->volume, 0.8f);
  EXPECT_EQ(music->clip, h->engine.scenes().assets().clip_arrays.at("TitleMusic").at(0));

  // The first check ties the questions asked to the screen's own list, order included; the next
  // one pins that list, so a change to it has to be made here as well.
  EXPECT_EQ(h->permissions.requests(), LoginCredentials::RequiredPermissions());
  EXPECT_EQ(LoginCredentials::RequiredPermissions(),
            (std::vector<std::string>{pp::kRecordAudio, pp::kPostNotifications, pp::kReadExternalStorage}));
  EXPECT_EQ(h->screen.modes(), std::vector<bool>{false})
      << "full-screen left once every permission is granted";
  EXPECT_EQ(h->push.dependency_checks(), 1);
  EXPECT_TRUE(h->push.IsTokenRegistrationOnInitEnabled());
  EXPECT_EQ(h->push.subscriptions(), std::vector<std::string>{"push"});
  // Exactly one handler of each kind now, so that the zero counts after leaving the scene mean
  // they were removed.
  EXPECT_EQ(h->push.token_handler_count(), 1u);
  EXPECT_EQ(h->push.message_handler_count(), 1u);
  h->engine.Tick();
  EXPECT_NE(LoginCredentials::App, nullptr);

  Click("Canvas/privacy/accept");
  EXPECT_FALSE(h->Shown("Canvas/privacy"));
  EXPECT_EQ(h->store.GetInt(keys::kPrivacyAccepted), 1);

  // The music object outlives the scene; leaving removes the push handlers.
  h->Load("Homepage");
  EXPECT_NE(h->Obj("Music"), nullptr);
  EXPECT_EQ(h->push.token_handler_count(), 0u);
  EXPECT_EQ(h->push.message_handler_count(), 0u);
}

TEST_F(StartUp, ARefusedMicrophoneStopsTheLaterQuestionsAndThePushSetUp) {
  // The policy refuses the microphone, which is the first permission asked for, so neither of the
  // other two questions may follow.
  Open(pp::DesktopPolicy::Parse("RECORD_AUDIO"));
  // Gives later questions and the push set-up time to appear before their absence is checked.
  h->Advance(3);
  EXPECT_EQ(h->permissions.requests(), std::vector<std::string>{pp::kRecordAudio});
  EXPECT_TRUE(h->screen.modes().empty());
  EXPECT_EQ(h->push.dependency_checks(), 0);
  EXPECT_TRUE(h->push.subscriptions().empty());
  EXPECT_EQ(h->push.token_handler_count(), 0u);

  // The rest of the screen works.
  h->Find<engine::InputField>("Canvas/step1/phone")->SetTextFromUser("0912123456");
  Click("Canvas/step1/submit");
  EXPECT_EQ(response()->text, "شماره موبایل میبایست 11 رقم باشد.");
}

TEST_F(StartUp, ASecondMusicObjectIsDestroyedAndTheNewOnePlays) {
  Open();
  // Taken before the second load, to tell the kept object from the new one. It is only good until
  // the Tick() below, which removes that object.
  engine::Object* first = h->Obj("Music");
  h->Load("Authentication");  // the kept one from the first visit and the scene's own
  auto tagged = h->engine.scenes().FindAllWithTag("Music");
  // Both exist until the next tick: the new object comes first and the kept one second, already
  // marked for destruction.
  ASSERT_EQ(tagged.size(), 2u);
  EXPECT_TRUE(tagged[1]->pending_destroy());
  EXPECT_EQ(tagged[1], first);
  h->engine.Tick();
  // Looked up again because the earlier list still points at the object that is now gone.
  tagged = h->engine.scenes().FindAllWithTag("Music");
  ASSERT_EQ(tagged.size(), 1u);
  EXPECT_TRUE(tagged[0]->Get<engine::AudioSource>()->isPlaying());
}

TEST_F(StartUp, UnresolvedPushDependenciesAreLogged) {
  Open();
  // Can only be set once Open() has built the harness, which has already loaded the scene; the
  // second load makes start-up check the dependencies again with this status.
  h->push.set_dependency_status(platform::push::DependencyStatus::UnavailableUpdaterequired);
  h->Load("Authentication");
  h->engine.Tick();
  EXPECT_NE(h->AllLogs().find("push service dependencies: UnavailableUpdaterequired"), std::string::npos);
}

TEST_F(StartUp, PushTokenIsNeverLoggedAndMessagesNameTheirSender) {
  Open();
  h->push.DeliverToken("tok-VERY-SECRET-0042");
  platform::push::Message m;
  m.From = "/topics/push";
  h->push.DeliverMessage(m);
  h->engine.Tick();
  std::string logs = h->AllLogs();
  // Proves that the token was delivered and handled; without it, the token's absence from the logs
  // would prove nothing.
  EXPECT_NE(logs.find("Received a push registration token"), std::string::npos);
  EXPECT_EQ(logs.find("tok-VERY-SECRET-0042"), std::string::npos);
  EXPECT_EQ(h->CrashReports().find("tok-VERY-SECRET-0042"), std::string::npos);
  EXPECT_NE(logs.find("Received a new message from: /topics/push"), std::string::npos);
}

TEST_F(StartUp, InputLengthsAreCheckedBeforeAnyCall) {
  Open();
  struct Case {
    std::string phone;
    bool sends;
  };
  auto* phone = h->Find<engine::InputField>("Canvas/step1/phone");
  // Ten and twelve characters are refused. The Persian number has eleven digits but takes 22 bytes
  // in UTF-8, so a length counted in bytes would refuse it. It stands last because sending hides
  // the phone field, and a further case would no longer start from the number stage.
  for (const Case& c : {Case{"0912123456", false}, Case{"091212345678", false}, Case{"۰۹۱۲۱۲۳۴۵۶۷", true}}) {
    SCOPED_TRACE(c.phone);
    phone->text = c.phone;
    Click("Canvas/step1/submit");
    if (c.sends) {
      EXPECT_FALSE(h->Shown("Canvas/step1/phone")) << "eleven Persian digits count as eleven characters";
      EXPECT_TRUE(h->Shown("Canvas/loader"));
    } else {
      EXPECT_EQ(response()->text, "شماره موبایل میبایست 11 رقم باشد.");
      EXPECT_EQ(response()->color, engine::Color::Red());
      EXPECT_TRUE(h->Shown("Canvas/step1/phone"));
      EXPECT_EQ(h->http.in_flight(), 0u);
    }
  }
}

TEST_F(StartUp, ShortCodeIsRefusedAndChangingTheNumberWipesTheStore) {
  Open();
  // Sets up the code stage by hand, as no server is there to send a code: number stored, phone
  // field hidden, code field and change button shown.
  h->store.SetString(keys::kPhone, "09121234567");
  // A second key, to show that changing the number clears more than the number itself.
  h->store.SetInt(keys::kPrivacyAccepted, 1);
  h->Obj("Canvas/step1/phone")->SetActive(false);
  h->Obj("Canvas/step1/token")->SetActive(true);
  h->Obj("Canvas/step1/change")->SetActive(true);
  h->Find<engine::InputField>("Canvas/step1/token")->text = "123";
  Click("Canvas/step1/submit");
  EXPECT_EQ(response()->text, "کد ارسالی میبایست 4 رقم باشد.");
  EXPECT_EQ(response()->color, engine::Color::Red());
  EXPECT_EQ(h->http.in_flight(), 0u);

  Click("Canvas/step1/change");
  EXPECT_FALSE(h->store.HasKey(keys::kPhone));
  EXPECT_FALSE(h->store.HasKey(keys::kPrivacyAccepted));
  EXPECT_TRUE(h->Shown("Canvas/step1/phone"));
  EXPECT_TRUE(h->Shown("Canvas/step1/submit"));
  EXPECT_FALSE(h->Shown("Canvas/step1/token"));
  EXPECT_FALSE(h->Shown("Canvas/step1/change"));
  EXPECT_FALSE(h->Shown("Canvas/loader"));
  EXPECT_EQ(response()->text, "شماره موبایل خود را وارد کنید:");
  // The refused code had turned the line red, so this also checks that the colour is put back.
  EXPECT_EQ(response()->color, engine::Color::White());
}
