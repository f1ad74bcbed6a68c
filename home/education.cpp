/*
 * Binds the help scene's objects, logs each missing one and hides the loader.
 */
#include "home/education.h"

#include "engine/engine.h"
#include "platform/log/log.h"

void Education::Start() {
  engine::Binder binder(engine().scenes());
  Bind(binder);
  for (auto& missing : binder.missing()) platform::log::Error("Education scene lacks " + missing);
  Show(loader, false);
}
