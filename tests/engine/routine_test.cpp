/*
 * Drives coroutines through the engine's scheduler on a virtual clock and checks when each kind of
 * wait resumes. A routine is started on a behaviour, runs inside StartRoutine up to its first
 * suspension, and then continues as the test calls Tick or Advance. The coroutines report back
 * through references to the test's locals, and active_count shows whether a finished, failed or
 * ownerless routine has left the scheduler.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/behaviour.h"
#include "engine/engine.h"
#include "engine/scene_manager.h"
#include "engine/scheduler.h"

namespace {

struct Host : engine::Behaviour {};

// The engine is built from the clock, so clock is declared first and destroyed last. The scene
// owns the object and its host; the two pointers here only borrow them and dangle once the object
// is destroyed.
struct World {
  engine::VirtualClock clock;
  engine::Engine engine{clock};
  Host* host = nullptr;
  engine::Object* object = nullptr;
  World() {
    object = engine.scenes().Add(engine::Object::Create("Host"));
    host = &object->Add<Host>();
  }
};

engine::Routine Wait(double seconds, bool& done) {
  co_await engine::seconds(seconds);
  done = true;
}

TEST(Routine, FiveSecondWaitUsesVirtualTimeOnly) {
  World w;
  bool done = false;
  w.host->StartRoutine(Wait(5, done));
  w.engine.Advance(4.9);
  EXPECT_FALSE(done);
  // 4.9 falls just short of the 5 second wait; 0.2 more makes 5.1 and passes it.
  w.engine.Advance(0.2);
  EXPECT_TRUE(done);
  EXPECT_EQ(w.engine.routines().active_count(), 0u);
}

engine::Routine Frames(std::vector<std::string>& log) {
  log.push_back("start");
  co_await engine::next_frame();
  log.push_back("next");
  co_await engine::end_of_frame();
  log.push_back("end");
}

TEST(Routine, RunsToFirstWaitAtOnceThenByFrame) {
  World w;
  std::vector<std::string> log;
  w.host->StartRoutine(Frames(log));
  ASSERT_EQ(log, std::vector<std::string>{"start"});
  // One frame is enough for both waits: next_frame resumes early in the tick, and the end_of_frame
  // wait it then reaches is served before the same tick is over.
  w.engine.Tick();
  EXPECT_EQ(log, (std::vector<std::string>{"start", "next", "end"}));
}

engine::Task<int> Twice(int x) {
  co_await engine::next_frame();
  co_return x * 2;
}

engine::Task<> Throws() {
  co_await engine::next_frame();
  throw std::runtime_error("boom");
}

engine::Routine Outer(int& out, std::string& error) {
  // Twice finishes in the first tick with 21 * 2 = 42, and Outer runs straight on into Throws,
  // which waits a frame of its own. That is why the exception arrives only in the second tick.
  out = co_await Twice(21);
  try {
    co_await Throws();
  } catch (const std::exception& e) {
    error = e.what();
  }
}

TEST(Routine, NestedTasksReturnValuesAndExceptions) {
  World w;
  int out = 0;
  std::string error;
  w.host->StartRoutine(Outer(out, error));
  w.engine.Tick();
  EXPECT_EQ(out, 42);
  w.engine.Tick();
  EXPECT_EQ(error, "boom");
}

engine::Routine Until(const bool& flag, bool& done) {
  // The predicate refers to the caller's flag rather than a copy, so a change made between frames
  // is seen at the next check.
  co_await engine::until([&] { return flag; });
  done = true;
}

TEST(Routine, UntilChecksEveryFrame) {
  World w;
  bool flag = false, done = false;
  w.host->StartRoutine(Until(flag, done));
  w.engine.Tick();
  EXPECT_FALSE(done);
  flag = true;
  w.engine.Tick();
  EXPECT_TRUE(done);
}

// An outside wait whose awaiter records its own destruction (as an HTTP request would cancel).
struct Pending : engine::ExternalAwaiter {
  engine::Waker* slot;
  bool* cancelled;
  bool finished = false;
  // Never ready, so co_await always suspends and the test always gets a waker in its slot.
  bool await_ready() { return false; }
  template <class P>
  void await_suspend(std::coroutine_handle<P> h) {
    *slot = Suspend(h);
  }
  void await_resume() { finished = true; }
  // The awaiter dies either after await_resume or along with a coroutine frame destroyed while
  // suspended; finished tells the two apart.
  ~Pending() {
    if (!finished) *cancelled = true;
  }
};

engine::Routine WaitOutside(engine::Waker& slot, bool& cancelled, bool& delivered) {
  // The empty braces initialise the base class. The temporary lives in the coroutine frame until
  // the wait is over, so destroying a suspended routine runs its destructor.
  co_await Pending{{}, &slot, &cancelled};
  delivered = true;
}

TEST(Routine, OutsideWaitResumesOnWake) {
  World w;
  engine::Waker waker;
  bool cancelled = false, delivered = false;
  w.host->StartRoutine(WaitOutside(waker, cancelled, delivered));
  w.engine.Tick();
  EXPECT_FALSE(delivered);
  waker.Wake();
  w.engine.Tick();
  EXPECT_TRUE(delivered);
  EXPECT_FALSE(cancelled);
}

TEST(Routine, DestroyingTheOwnerEndsItsRoutinesAndCancelsOutsideWaits) {
  World w;
  engine::Waker waker;
  bool cancelled = false, delivered = false, timer_done = false;
  w.host->StartRoutine(WaitOutside(waker, cancelled, delivered));
  w.host->StartRoutine(Wait(1, timer_done));
  w.engine.scenes().Destroy(w.object);
  EXPECT_EQ(w.engine.routines().active_count(), 2u) << "destroy waits for the end of the frame";
  w.engine.Tick();
  EXPECT_EQ(w.engine.routines().active_count(), 0u);
  EXPECT_TRUE(cancelled);
  EXPECT_FALSE(waker.Alive());
  waker.Wake();  // a late answer reaches nothing
  // Goes past the 1 second timer, to show that it was dropped with its owner and not merely
  // delayed.
  w.engine.Advance(2);
  EXPECT_FALSE(delivered);
  EXPECT_FALSE(timer_done);
}

engine::Routine Fails() {
  co_await engine::next_frame();
  throw std::runtime_error("handler failed");
}

TEST(Routine, EscapingExceptionReachesTheEngineLog) {
  World w;
  std::string seen;
  // No coroutine awaits this routine, so its exception ends up in this hook. Rethrowing is how the
  // message is read out of an exception_ptr.
  w.engine.on_exception = [&](std::exception_ptr e, const std::string&) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      seen = ex.what();
    }
  };
  w.host->StartRoutine(Fails());
  w.engine.Tick();
  EXPECT_EQ(seen, "handler failed");
  EXPECT_EQ(w.engine.routines().active_count(), 0u);
}

}  // namespace

namespace {

engine::Routine Immediate(int& runs) {
  ++runs;
  co_return;
}

TEST(Routine, ARoutineThatNeverWaitsEndsAtOnce) {
  World w;
  int runs = 0;
  // A routine that is already over when StartRoutine returns gets 0 as its id, as there is nothing
  // left to stop.
  EXPECT_EQ(w.host->StartRoutine(Immediate(runs)), 0u);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(w.engine.routines().active_count(), 0u);
}

// The frame driver sleeps until the earliest timer: per-frame waits and predicates do not count.
TEST(Routine, NextWakeIsTheEarliestTimerOrAnOutsideWake) {
  World w;
  EXPECT_TRUE(std::isinf(w.engine.routines().NextWake()));
  bool a = false, b = false, flag = false, c = false;
  w.host->StartRoutine(Until(flag, c));
  EXPECT_TRUE(std::isinf(w.engine.routines().NextWake()));
  w.host->StartRoutine(Wait(3, a));
  w.host->StartRoutine(Wait(1.5, b));
  EXPECT_NEAR(w.engine.routines().NextWake(), 1.5, 1e-9);
  w.engine.Advance(1.0);
  EXPECT_NEAR(w.engine.routines().NextWake(), 0.5, 1e-6);
  w.engine.Advance(0.6);
  EXPECT_TRUE(b);
  // After 1.0 + 0.6 the 1.5 timer has fired, leaving 3 - 1.6 = 1.4 on the other.
  EXPECT_NEAR(w.engine.routines().NextWake(), 1.4, 1e-6);
  engine::Waker waker;
  bool cancelled = false, delivered = false;
  w.host->StartRoutine(WaitOutside(waker, cancelled, delivered));
  EXPECT_GT(w.engine.routines().NextWake(), 1.0);
  waker.Wake();
  // A pending wake brings the answer to exactly 0, so a driver sleeping by this value would not
  // sleep at all.
  EXPECT_EQ(w.engine.routines().NextWake(), 0.0);
}

}  // namespace
