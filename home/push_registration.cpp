#include "home/push_registration.h"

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

PushRegistration::~PushRegistration() { *alive_ = false; }

void PushRegistration::InitializePush(platform::prefs::Prefs& store, platform::crash::Reporter* reporter) {
  try {
    realtime::ClientOptions options = base_;
    options.client_id = std::to_string(store.GetInt(keys::kId));
    options.username = options.client_id;
    options.password = store.GetString(keys::kToken);
    std::unique_ptr<realtime::Client> client = factory_(std::move(options));
    realtime::Client* raw = client.get();
    std::string id = std::to_string(store.GetInt(keys::kId));
    clients_.push_back(std::move(client));

    std::weak_ptr<bool> alive = alive_;
    raw->OnStateChange([this, alive, raw, id](const realtime::StateChange& change) {
      if (alive.expired() || change.current != realtime::ConnectionState::Connected) return;
      raw->ActivatePush([this, alive, raw, id](const realtime::Result& r) {
        if (alive.expired()) return;
        if (!r.ok) {
          platform::log::Warning("Push activation failed: " + r.error);
          return;
        }
        ++registrations_;
        raw->GetChannel("Push").PushSubscribeDevice([](const realtime::Result& s) {
          if (!s.ok) platform::log::Warning("Push device subscription failed: " + s.error);
        });
        if (desktop_push_ && !desktop_push_->attached()) desktop_push_->Attach(*raw, id);
      });
    });
    raw->Connect();
  } catch (const std::exception& e) {
    if (reporter) reporter->Notify(e);
    platform::log::Error(e.what());
  }
}

}  // namespace home
