/*
 * Checks how the engine's main loop wakes up and what it runs on the calling thread: socket data
 * from an I/O source, callbacks posted by another thread, and frame-end hooks. A source takes part
 * in two stages, offering its descriptor in collect and reading it in step. Tests that depend on
 * real wake-ups run a RealClock with a bounded RunUntil, while the hook test counts single frames
 * on a virtual clock.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "engine/engine.h"

namespace {

// A socketpair as an I/O source: the loop must wake for it and deliver on the main thread.
struct PairSource : engine::IoSource {
  int fds[2];
  std::string received;
  std::thread::id step_thread;
  // Both ends are nonblocking, so a read with nothing pending returns -1 at once instead of
  // stalling the loop.
  PairSource() { socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds); }
  ~PairSource() override {
    close(fds[0]);
    close(fds[1]);
  }
  void collect(std::vector<pollfd>& out, double&) override { out.push_back({fds[0], POLLIN, 0}); }
  void step(std::span<const pollfd> polled) override {
    ASSERT_EQ(polled.size(), 1u);
    if (polled[0].revents & POLLIN) {
      char buf[64];
      ssize_t n = read(fds[0], buf, sizeof buf);
      // read gives 0 at end of stream and -1 on error; a -1 passed to append would turn into a
      // huge length.
      if (n > 0) received.append(buf, n);
      step_thread = std::this_thread::get_id();
    }
  }
};

TEST(Loop, RealClockWakesForSocketDataAndDeliversOnMainThread) {
  engine::RealClock clock;
  engine::Engine e(clock);
  e.set_frame_rate(2);  // long frames: only the socket can make this quick
  PairSource source;
  e.AddSource(&source);
  std::thread writer([&] { [[maybe_unused]] auto n = write(source.fds[1], "hi", 2); });
  EXPECT_TRUE(e.RunUntil([&] { return source.received == "hi"; }, 5));
  writer.join();
  EXPECT_EQ(source.step_thread, std::this_thread::get_id());
  // The engine was given a raw pointer, and source is destroyed before e, so it is taken out
  // first.
  e.RemoveSource(&source);
}

TEST(Loop, PostFromAnotherThreadRunsOnMainThread) {
  engine::RealClock clock;
  engine::Engine e(clock);
  e.set_frame_rate(1);
  std::thread::id ran_on;
  bool ran = false;
  std::thread t([&] { e.Post([&] { ran_on = std::this_thread::get_id(); ran = true; }); });
  // Joining first means the post is already queued and the thread is gone, so the plain bool needs
  // no lock.
  t.join();
  EXPECT_TRUE(e.RunUntil([&] { return ran; }, 5));
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(Loop, FrameEndHooksRunEveryFrame) {
  engine::VirtualClock clock;
  engine::Engine e(clock);
  int n = 0;
  int id = e.AddFrameEndHook([&] { ++n; });
  e.Tick();
  e.Tick();
  e.RemoveFrameEndHook(id);
  e.Tick();
  EXPECT_EQ(n, 2);
}

TEST(Loop, WorkWaitingSeesPostsReadySocketsAndSourceTimersWithoutTakingThem) {
  engine::RealClock clock;
  engine::Engine e(clock);
  PairSource source;
  e.AddSource(&source);
  e.Tick();
  EXPECT_FALSE(e.WorkWaiting());

  ASSERT_EQ(write(source.fds[1], "x", 1), 1);
  EXPECT_TRUE(e.WorkWaiting());
  EXPECT_TRUE(e.WorkWaiting()) << "looking takes nothing";
  EXPECT_TRUE(source.received.empty());
  EXPECT_TRUE(e.RunUntil([&] { return source.received == "x"; }, 5));
  EXPECT_FALSE(e.WorkWaiting());

  bool ran = false;
  e.Post([&] { ran = true; });
  EXPECT_TRUE(e.WorkWaiting());
  e.Tick();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(e.WorkWaiting());

  // A source that needs its own timer now.
  struct Due : engine::IoSource {
    void collect(std::vector<pollfd>&, double& max_wait) override { max_wait = 0; }
    void step(std::span<const pollfd>) override {}
  } due;
  e.AddSource(&due);
  EXPECT_TRUE(e.WorkWaiting());
  e.RemoveSource(&due);
  EXPECT_FALSE(e.WorkWaiting());
  e.RemoveSource(&source);
}

}  // namespace
