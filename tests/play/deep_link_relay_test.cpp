// A second start with a link hands it to the running client over the data folder's socket: the link
// arrives whole, one per line, from a start that has no Qt of its own; with nobody listening the second
// start is told so and goes on itself; a socket left by a crashed client does not stop the next one
// from listening.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTest>
#include <cstring>
#include <string>
#include <vector>

#include "app/deep_link_relay.h"
#include "tests/support/process.h"
#include "tests/support/qt/qt_app.h"

namespace {

// What a crashed client leaves: a bound socket file that nobody accepts on.
void LeaveStaleSocket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  close(fd);
}

}  // namespace

TEST(DeepLinkRelay, ASecondStartHandsItsLinkToTheRunningClient) {
  testsupport::EnsureOffscreenQtApp();
  testsupport::TempDir dir;
  const std::string path = app::LinkSocketPath(dir.path());
  EXPECT_FALSE(app::HandOverLink(path, "mafia://open?Roles")) << "nobody listens yet";

  std::vector<std::string> got;
  {
    app::DeepLinkRelay relay(path, [&](const std::string& url) { got.push_back(url); });
    ASSERT_TRUE(relay.listening());
    EXPECT_TRUE(app::HandOverLink(path, "mafia://open?Roles"));
    EXPECT_TRUE(app::HandOverLink(path, "mafia://open?Scores"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return got.size() == 2; }, 3000));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"mafia://open?Roles", "mafia://open?Scores"}));
  EXPECT_FALSE(app::HandOverLink(path, "mafia://open?Roles")) << "the closed client still takes links";
}

TEST(DeepLinkRelay, ASocketLeftByACrashedClientIsReplaced) {
  testsupport::EnsureOffscreenQtApp();
  testsupport::TempDir dir;
  const std::string path = app::LinkSocketPath(dir.path());
  LeaveStaleSocket(path);
  EXPECT_FALSE(app::HandOverLink(path, "mafia://open?Lottery"));

  std::string got;
  app::DeepLinkRelay relay(path, [&](const std::string& url) { got = url; });
  ASSERT_TRUE(relay.listening());
  EXPECT_TRUE(app::HandOverLink(path, "mafia://open?Lottery"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return got == "mafia://open?Lottery"; }, 3000));
}
