/*
 * Plays the provider by posting work to the engine, so callbacks start from a posted function and
 * not inside the requesting call. Each posted function holds a weak reference to a shared cell
 * with the service's address; a destroyed service turns pending work into a no-op.
 */
#include "platform/push/recording_push.h"

#include "engine/engine.h"

namespace platform::push {

RecordingPushService::RecordingPushService(engine::Engine& engine, DependencyStatus status)
    : engine_(engine), status_(status), self_(std::make_shared<RecordingPushService*>(this)) {}

RecordingPushService::~RecordingPushService() { *self_ = nullptr; }

void RecordingPushService::CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> done) {
  ++checks_;
  std::weak_ptr<RecordingPushService*> weak = self_;
  // The status is read when this runs, so a set_dependency_status made after the request still
  // counts. The app is created before the callback, which can therefore already use
  // DefaultInstance.
  engine_.Post([weak, done = std::move(done)] {
    auto self = weak.lock();
    if (!self || !*self) return;
    RecordingPushService& s = **self;
    if (s.status_ == DependencyStatus::Available && !s.app_) s.app_.emplace();
    if (done) done(s.status_);
  });
}

void RecordingPushService::DeliverToken(std::string token) {
  std::weak_ptr<RecordingPushService*> weak = self_;
  engine_.Post([weak, token = std::move(token)] {
    auto self = weak.lock();
    if (self && *self) (*self)->RaiseTokenReceived(TokenReceivedEventArgs{token});
  });
}

void RecordingPushService::DeliverMessage(Message message) {
  std::weak_ptr<RecordingPushService*> weak = self_;
  engine_.Post([weak, message = std::move(message)] {
    auto self = weak.lock();
    if (self && *self) (*self)->RaiseMessageReceived(MessageReceivedEventArgs{message});
  });
}

}  // namespace platform::push
