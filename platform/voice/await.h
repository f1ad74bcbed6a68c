// Lets a routine wait for one of the service's asynchronous operations:
//
//   voice::Outcome o = co_await voice::Await([&](voice::Done done) { service.Initialise(s, done); });
//
// If the routine ends first, the operation still completes and its result is dropped.
#pragma once

#include <coroutine>
#include <functional>
#include <memory>

#include "engine/routine.h"
#include "platform/voice/service.h"

namespace voice {

class Await : public engine::ExternalAwaiter {
 public:
  explicit Await(std::function<void(Done)> start)
      : start_(std::move(start)), state_(std::make_shared<State>()) {}

  bool await_ready() const noexcept { return false; }
  template <class P>
  void await_suspend(std::coroutine_handle<P> h) {
    engine::Waker waker = Suspend(h);
    auto state = state_;
    start_([state, waker](const Outcome& o) {
      state->outcome = o;
      waker.Wake();
    });
  }
  Outcome await_resume() const { return state_->outcome; }

 private:
  struct State {
    Outcome outcome = Outcome::Fail("not finished");
  };
  std::function<void(Done)> start_;
  std::shared_ptr<State> state_;
};

}  // namespace voice
