// Cooperative routines: C++20 coroutines resumed only on the main thread by the frame loop.
//
//   engine::Routine Blink(...) { co_await engine::seconds(3); ... }
//   behaviour.StartRoutine(Blink(...));
//
// A routine belongs to the behaviour that started it and ends with it (its frame is destroyed, so every
// awaiter inside it, an HTTP request in flight included, is destroyed too and never resumes).
// Nested calls are Task<T>: `int n = co_await Count();` runs the child inside the same routine.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace engine {

class Scheduler;

enum class WaitKind { None, Time, NextFrame, EndOfFrame, Until, External };

// What a suspended routine waits for. Shared by every nested level of one routine.
struct RoutineState : std::enable_shared_from_this<RoutineState> {
  Scheduler* scheduler = nullptr;
  std::coroutine_handle<> leaf;  // the innermost suspended coroutine, resumed next
  WaitKind wait = WaitKind::None;
  double wake_at = 0;
  uint64_t frame_armed = 0;
  std::function<bool()> until;
  bool woken = false;  // External: set by a Waker
  bool done = false;
  bool cancelled = false;
  bool running = false;
};

struct PromiseBase {
  RoutineState* state = nullptr;
};

// Handed to an outside source (an HTTP request, a callback) to resume a routine waiting on it.
// Harmless after the routine ended.
class Waker {
 public:
  Waker() = default;
  explicit Waker(std::weak_ptr<RoutineState> s) : state_(std::move(s)) {}
  void Wake() const;
  bool Alive() const;

 private:
  std::weak_ptr<RoutineState> state_;
};

namespace detail {
void Arm(RoutineState& s, std::coroutine_handle<> h, WaitKind kind);
double Now(RoutineState& s);
uint64_t Frame(RoutineState& s);
Waker MakeWaker(RoutineState& s);
}  // namespace detail

// The root coroutine type. Move-only; hand it to Behaviour::StartRoutine.
class Routine {
 public:
  struct promise_type : PromiseBase {
    std::exception_ptr error;
    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept {
      if (state) state->done = true;
      return {};
    }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : h_(h) {}
  Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  ~Routine() {
    if (h_) h_.destroy();
  }
  Handle Release() { return std::exchange(h_, {}); }

 private:
  Handle h_;
};

// A nested coroutine awaited inside a routine; its waits suspend the whole routine.
template <class T = void>
class Task;

namespace detail {
template <class T>
struct TaskPromiseStorage {
  std::optional<T> value;
  template <class U>
  void return_value(U&& v) { value.emplace(std::forward<U>(v)); }
  T take() { return std::move(*value); }
};
template <>
struct TaskPromiseStorage<void> {
  void return_void() {}
  void take() {}
};
}  // namespace detail

template <class T>
class Task {
 public:
  struct promise_type : PromiseBase, detail::TaskPromiseStorage<T> {
    std::coroutine_handle<> continuation;
    std::exception_ptr error;
    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
        auto& p = h.promise();
        if (p.state) p.state->leaf = p.continuation;
        return p.continuation ? p.continuation : std::noop_coroutine();
      }
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() { error = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  explicit Task(Handle h) : h_(h) {}
  Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Task(const Task&) = delete;
  ~Task() {
    if (h_) h_.destroy();
  }

  bool await_ready() const noexcept { return false; }
  template <class P>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
    auto& child = h_.promise();
    child.state = parent.promise().state;
    child.continuation = parent;
    if (child.state) child.state->leaf = h_;
    return h_;
  }
  T await_resume() {
    auto& p = h_.promise();
    if (p.error) std::rethrow_exception(p.error);
    return p.take();
  }

 private:
  Handle h_;
};

// ---- awaitables -------------------------------------------------------------------------------------

struct WaitSeconds {
  double seconds;
  bool await_ready() const noexcept { return false; }
  template <class P>
  void await_suspend(std::coroutine_handle<P> h) {
    RoutineState& s = *h.promise().state;
    s.wake_at = detail::Now(s) + seconds;
    detail::Arm(s, h, WaitKind::Time);
  }
  void await_resume() const noexcept {}
};

struct WaitFrame {
  WaitKind kind;
  bool await_ready() const noexcept { return false; }
  template <class P>
  void await_suspend(std::coroutine_handle<P> h) {
    RoutineState& s = *h.promise().state;
    s.frame_armed = detail::Frame(s);
    detail::Arm(s, h, kind);
  }
  void await_resume() const noexcept {}
};

struct WaitUntil {
  std::function<bool()> predicate;
  bool await_ready() const { return predicate(); }
  template <class P>
  void await_suspend(std::coroutine_handle<P> h) {
    RoutineState& s = *h.promise().state;
    s.until = std::move(predicate);
    detail::Arm(s, h, WaitKind::Until);
  }
  void await_resume() const noexcept {}
};

inline WaitSeconds seconds(double s) { return {s}; }
inline WaitFrame next_frame() { return {WaitKind::NextFrame}; }
inline WaitFrame end_of_frame() { return {WaitKind::EndOfFrame}; }
inline WaitUntil until(std::function<bool()> pred) { return {std::move(pred)}; }

// Base for awaiters of outside work (an HTTP request, a voice sign-in): derive, call Suspend() from
// await_suspend with the handle, and make the work call the waker when it finishes. The derived
// destructor must cancel the work if the routine ends first.
struct ExternalAwaiter {
  template <class P>
  Waker Suspend(std::coroutine_handle<P> h) {
    RoutineState& s = *h.promise().state;
    detail::Arm(s, h, WaitKind::External);
    return detail::MakeWaker(s);
  }
};

}  // namespace engine
