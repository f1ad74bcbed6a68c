// co_await on a voice operation that reports through a completion callback.
//
//   voice::Outcome o = co_await VoiceCompletion([&](voice::Done done) { service.SignIn(..., done); });
//
// A routine that ends first leaves the completion harmless.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "engine/routine.h"
#include "platform/voice/service.h"

class VoiceCompletion : engine::ExternalAwaiter {
 public:
  explicit VoiceCompletion(std::function<void(voice::Done)> start) : start_(std::move(start)) {}

  bool await_ready() const noexcept { return false; }
  template <class P>
  void await_suspend(std::coroutine_handle<P> h) {
    engine::Waker waker = Suspend(h);
    auto result = result_;
    start_([waker, result](const voice::Outcome& outcome) {
      *result = outcome;
      waker.Wake();
    });
  }
  voice::Outcome await_resume() { return result_->value_or(voice::Outcome::Fail("no answer")); }

 private:
  std::function<void(voice::Done)> start_;
  std::shared_ptr<std::optional<voice::Outcome>> result_ = std::make_shared<std::optional<voice::Outcome>>();
};
