/*
 * Ties suspended routines to the engine's clock and frame counter; a waker only sets a flag and
 * resumes nothing itself.
 */
#include "engine/routine.h"

#include "engine/engine.h"
#include "engine/scheduler.h"

namespace engine {

void Waker::Wake() const {
  if (auto s = state_.lock()) {
    s->woken = true;
    s->scheduler->engine().MarkDirty();
  }
}

bool Waker::Alive() const { return !state_.expired(); }

namespace detail {
void Arm(RoutineState& s, std::coroutine_handle<> h, WaitKind kind) {
  s.leaf = h;
  s.wait = kind;
  // A wake meant for an earlier wait must not count for this one.
  s.woken = false;
}
double Now(RoutineState& s) { return s.scheduler->engine().now(); }
uint64_t Frame(RoutineState& s) { return s.scheduler->engine().frame(); }
Waker MakeWaker(RoutineState& s) { return Waker(s.weak_from_this()); }
}  // namespace detail

}  // namespace engine
