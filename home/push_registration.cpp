/*
 * Keeps one realtime client for the stored login and uses it to register the device for push.
 * InitializePush keeps a client that still works, or retires it and builds another; activation and
 * the channel subscription then follow from its callbacks. Retired clients stay in closing_ until
 * they have closed or failed, and their late callbacks are ignored.
 */
#include "home/push_registration.h"

#include <algorithm>

#include "engine/engine.h"
#include "foundation/format/store_keys.h"
#include "platform/crash/reporter.h"
#include "platform/log/log.h"
#include "platform/prefs/prefs.h"
#include "platform/push/broker_push.h"

namespace home {

namespace keys = foundation::keys;

PushRegistration::PushRegistration(engine::Engine& engine, realtime::ClientOptions base, Factory factory)
    : engine_(engine), base_(std::move(base)), factory_(std::move(factory)) {
  if (!factory_)
    factory_ = [this](realtime::ClientOptions o) { return realtime::CreateClient(engine_, std::move(o)); };
}

// Callbacks test whether alive_ has expired. It is the last member declared and so the first
// destroyed, before the clients.
PushRegistration::~PushRegistration() { *alive_ = false; }

// Finished clients are swept out first. Then the push service is detached while its client is
// still open, and the move empties current_.
void PushRegistration::Retire() {
  std::erase_if(closing_, [](const std::unique_ptr<realtime::Client>& c) {
    return c->state() == realtime::ConnectionState::Closed || c->state() == realtime::ConnectionState::Failed;
  });
  if (!current_) return;
  if (desktop_push_ && desktop_push_->attached()) desktop_push_->Detach();
  current_->Close();
  closing_.push_back(std::move(current_));
  current_login_.clear();
}

void PushRegistration::SignOut() { Retire(); }

void PushRegistration::InitializePush(platform::prefs::Prefs& store, platform::crash::Reporter* reporter) {
  std::string id = std::to_string(store.GetInt(keys::kId));
  std::string login = id + "\n" + store.GetString(keys::kToken);
  // The token is part of the comparison, so the same id with a new token gets a new client.
  if (current_ && login == current_login_) {
    auto state = current_->state();
    if (state != realtime::ConnectionState::Closed && state != realtime::ConnectionState::Failed) return;
  }
  Retire();
  try {
    realtime::ClientOptions options = base_;
    options.client_id = id;
    options.username = id;
    options.password = store.GetString(keys::kToken);
    std::unique_ptr<realtime::Client> client = factory_(std::move(options));
    realtime::Client* raw = client.get();
    current_ = std::move(client);
    current_login_ = login;

    std::weak_ptr<bool> alive = alive_;
    raw->OnStateChange([this, alive, raw, id](const realtime::StateChange& change) {
      if (alive.expired() || raw != current_.get() || change.current != realtime::ConnectionState::Connected)
        return;
      raw->ActivatePush([this, alive, raw, id](const realtime::Result& r) {
        if (alive.expired() || raw != current_.get()) return;
        if (!r.ok) {
          platform::log::Warning("Push activation failed: " + r.error);
          return;
        }
        ++registrations_;
        raw->GetChannel("Push").PushSubscribeDevice([](const realtime::Result& s) {
          if (!s.ok) platform::log::Warning("Push device subscription failed: " + s.error);
        });
        // The handler runs again after a reconnect; this test prevents a second attach.
        if (desktop_push_ && !desktop_push_->attached()) desktop_push_->Attach(*raw, id);
      });
    });
    // Connecting comes last: the handler must be in place and current_ set, or the connected event
    // would be missed or ignored.
    raw->Connect();
  } catch (const std::exception& e) {
    // Dropping the half-made client lets the next call start afresh.
    current_.reset();
    current_login_.clear();
    if (reporter) reporter->Notify(e);
    platform::log::Error(e.what());
  }
}

}  // namespace home
