// The audio thread's wait set: what wakes it, and a connection's socket registered afresh when a new
// connection comes under a closed one's descriptor number. Zero timeouts only: nothing here waits.
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>

#include "platform/voice/wait_set.h"

namespace {

constexpr timespec kNow{0, 0};

struct Pair {
  int mine = -1, peer = -1;
  Pair() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0) {
      mine = fds[0];
      peer = fds[1];
    }
  }
  ~Pair() { Close(); }
  void Close() {
    if (mine >= 0) close(mine);
    if (peer >= 0) close(peer);
    mine = peer = -1;
  }
  void Say() { ASSERT_EQ(write(peer, "x", 1), 1); }
};

class WaitSetTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_GE(wake_fd_, 0); }
  void TearDown() override { close(wake_fd_); }
  void Wake() {
    uint64_t one = 1;
    ASSERT_EQ(write(wake_fd_, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  }
  int wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
};

TEST_F(WaitSetTest, ReportsTheWakeUpAndTheSocketAsPollWould) {
  voice::WaitSet waits(wake_fd_);
  Pair a;
  ASSERT_GE(a.mine, 0);
  auto r = waits.Wait({a.mine, POLLIN, 0}, 1, &kNow);
  EXPECT_FALSE(r.woken);
  EXPECT_EQ(r.revents, 0);
  Wake();
  a.Say();
  r = waits.Wait({a.mine, POLLIN, 0}, 1, &kNow);
  EXPECT_TRUE(r.woken);
  EXPECT_EQ(r.revents, POLLIN);
  // Interest narrowed: readable bytes no longer wake it, writability does once asked for.
  uint64_t drained = 0;
  ASSERT_EQ(read(wake_fd_, &drained, sizeof drained), static_cast<ssize_t>(sizeof drained));
  r = waits.Wait({a.mine, 0, 0}, 1, &kNow);
  EXPECT_FALSE(r.woken);
  EXPECT_EQ(r.revents, 0);
  r = waits.Wait({a.mine, POLLOUT, 0}, 1, &kNow);
  EXPECT_EQ(r.revents, POLLOUT);
  // The peer gone: a hang-up is reported even with no interest, as poll reports it.
  close(a.peer);
  a.peer = -1;
  r = waits.Wait({a.mine, 0, 0}, 1, &kNow);
  EXPECT_TRUE(r.revents & POLLHUP);
  // No entry: only the wake-up counts.
  r = waits.Wait({-1, 0, 0}, 0, &kNow);
  EXPECT_EQ(r.revents, 0);
}

TEST_F(WaitSetTest, ANewConnectionUnderAClosedOnesNumberIsWatched) {
  voice::WaitSet waits(wake_fd_);
  auto first = std::make_unique<Pair>();
  const int number = first->mine;
  ASSERT_GE(number, 0);
  EXPECT_EQ(waits.Wait({number, POLLIN, 0}, 1, &kNow).revents, 0);
  first.reset();  // closing the socket takes it out of the set
  Pair second;
  if (second.mine != number) GTEST_SKIP() << "the system gave the new socket another number";
  second.Say();
  EXPECT_EQ(waits.Wait({second.mine, POLLIN, 0}, 2, &kNow).revents, POLLIN);
}

}  // namespace
