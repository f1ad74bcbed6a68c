// The home screen's push channel registration against a real broker with the project's ACL.
#include "home/push_registration.h"

#include <gtest/gtest.h>

#include "engine/clock.h"
#include "engine/engine.h"
#include "foundation/format/store_keys.h"
#include "platform/crash/reporter.h"
#include "platform/prefs/prefs.h"
#include "platform/push/broker_push.h"
#include "platform/realtime/server_publisher.h"
#include "tests/support/broker/broker.h"
#include "tests/support/process.h"

namespace keys = foundation::keys;

namespace {

// Checks how the home screen's push registration turns the stored id and token into one broker
// connection per account. InitializePush reads the store, makes the client and hands failures to
// the reporter; the desktop push service, set beforehand, then receives that account's messages
// through the same client. The clock is real because the broker's answers take real time, so tests
// wait with RunUntil for what should happen and run a fixed number of frames for what should not.
struct Registration : ::testing::Test {
  testsupport::Broker broker;
  testsupport::TempDir dir;
  engine::RealClock clock;
  engine::Engine engine{clock};
  platform::prefs::Prefs store{platform::prefs::Prefs::PathIn(dir.path())};
  platform::crash::Reporter reporter;

  // Carries only the broker's address; the login is left to the registration, which takes it from
  // the store.
  realtime::ClientOptions Base() {
    realtime::ClientOptions o;
    o.host = broker.host();
    o.port = broker.port();
    return o;
  }
  // The broker account's name and kId have to be the same number, and the token is the password
  // the broker issued for it.
  void SignedIn() {
    auto login = broker.AddAccount("5");
    store.SetInt(keys::kId, 5);
    store.SetString(keys::kToken, login.password);
  }
};

}  // namespace

TEST_F(Registration, HomeStartsKeepOneClientPerAccountThatRegistersTheDevice) {
  SignedIn();
  home::PushRegistration push(engine, Base());
  platform::push::BrokerPushService desktop(engine);
  push.set_desktop_push(&desktop);
  std::vector<platform::push::Message> got;
  desktop.AddMessageReceived(
      [&](platform::push::PushService&, const platform::push::MessageReceivedEventArgs& a) {
        got.push_back(a.message);
      });

  for (int i = 0; i < 3; ++i) push.InitializePush(store, &reporter);
  // Holds right after the calls, before a frame has run: repeated starts reuse the client even
  // while it is still connecting.
  EXPECT_EQ(push.client_count(), 1u);
  ASSERT_TRUE(engine.RunUntil([&] { return push.registrations() == 1 && desktop.activated(); }));
  EXPECT_EQ(reporter.report_count(), 0u);
  push.InitializePush(store, &reporter);  // a later home start under the same account
  for (int i = 0; i < 50; ++i) engine.Tick();
  EXPECT_EQ(push.registrations(), 1) << "no second connection for the same account";

  // The device's own messages reach the push service once, through the client it rides on.
  realtime::ServerPublisher server(broker.server_user());
  ASSERT_TRUE(server.Connect());
  // Publishes again on each pass, because a message sent before the subscription is in place would
  // not arrive.
  ASSERT_TRUE(engine.RunUntil([&] {
    server.Publish("push/5", R"({"message_id":"m"})");
    for (int i = 0; i < 20; ++i) engine.Tick();
    return !got.empty();
  }));
  // The loop above may have brought several copies of its message, so the list is emptied before
  // deliveries are counted.
  got.clear();
  server.Publish("push/5", R"({"message_id":"once"})");
  ASSERT_TRUE(engine.RunUntil([&] { return !got.empty(); }));
  // Leaves time for a second copy to turn up before the count is checked.
  for (int i = 0; i < 50; ++i) engine.Tick();
  EXPECT_EQ(got.size(), 1u);
}

TEST_F(Registration, SignOutClosesTheClientAndTheNextAccountGetsItsOwn) {
  SignedIn();
  home::PushRegistration push(engine, Base());
  platform::push::BrokerPushService desktop(engine);
  push.set_desktop_push(&desktop);
  std::vector<platform::push::Message> got;
  desktop.AddMessageReceived(
      [&](platform::push::PushService&, const platform::push::MessageReceivedEventArgs& a) {
        got.push_back(a.message);
      });
  push.InitializePush(store, &reporter);
  ASSERT_TRUE(engine.RunUntil([&] { return desktop.activated(); }));
  realtime::Client* first = push.client();
  ASSERT_NE(first, nullptr);
  // The state is shared with the callback, so it can be read after SignOut without touching the
  // client, which the registration no longer holds.
  auto first_state = std::make_shared<realtime::ConnectionState>(first->state());
  first->OnStateChange([first_state](const realtime::StateChange& c) { *first_state = c.current; });

  push.SignOut();
  // The registration lets go of the client at once, while the connection itself reaches Closed
  // over later frames.
  EXPECT_EQ(push.client_count(), 0u);
  EXPECT_FALSE(desktop.attached());
  ASSERT_TRUE(engine.RunUntil([&] { return *first_state == realtime::ConnectionState::Closed; }));

  // The old account's pushes no longer reach this device.
  realtime::ServerPublisher server(broker.server_user());
  ASSERT_TRUE(server.Connect());
  server.Publish("push/5", R"({"message_id":"old"})");
  for (int i = 0; i < 100; ++i) engine.Tick();
  EXPECT_TRUE(got.empty());

  // A second account signs in on the same device: its own client, its own pushes.
  auto login = broker.AddAccount("6");
  store.SetInt(keys::kId, 6);
  store.SetString(keys::kToken, login.password);
  push.InitializePush(store, &reporter);
  ASSERT_TRUE(engine.RunUntil([&] { return desktop.activated(); }));
  EXPECT_EQ(push.client_count(), 1u);
  ASSERT_TRUE(engine.RunUntil([&] {
    server.Publish("push/6", R"({"message_id":"new"})");
    for (int i = 0; i < 20; ++i) engine.Tick();
    return !got.empty();
  }));
  // The list was not cleared after the sign-out, so a late message for the old account would stand
  // in front and fail this.
  EXPECT_EQ(got.front().MessageId, "new");
}

TEST_F(Registration, AClientThatCannotBeMadeIsReportedAndTheScreenGoesOn) {
  home::PushRegistration push(engine, Base(),
                              [](realtime::ClientOptions) -> std::unique_ptr<realtime::Client> {
                                throw realtime::Error("no client today");
                              });
  // The factory's exception must be caught inside this call: its text goes to the reporter, no
  // client is kept, and the caller carries on.
  push.InitializePush(store, &reporter);
  EXPECT_EQ(push.client_count(), 0u);
  EXPECT_EQ(reporter.report_count(), 1u);
  EXPECT_NE(reporter.last_report().find("no client today"), std::string::npos);
}

// Account 6 is never added to the broker here, so the login is turned down. Two hundred frames
// give a wrong registration time to show.
TEST_F(Registration, ARefusedLoginRegistersNothing) {
  store.SetInt(keys::kId, 6);
  store.SetString(keys::kToken, "not-a-broker-password");
  home::PushRegistration push(engine, Base());
  push.InitializePush(store, &reporter);
  for (int i = 0; i < 200; ++i) engine.Tick();
  EXPECT_EQ(push.registrations(), 0);
}
