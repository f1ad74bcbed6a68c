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
  e.RemoveSource(&source);
}

TEST(Loop, PostFromAnotherThreadRunsOnMainThread) {
  engine::RealClock clock;
  engine::Engine e(clock);
  e.set_frame_rate(1);
  std::thread::id ran_on;
  bool ran = false;
  std::thread t([&] { e.Post([&] { ran_on = std::this_thread::get_id(); ran = true; }); });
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

}  // namespace
