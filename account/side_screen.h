// What every side screen of the home screen shares: its services, the back button that returns home,
// the loader, the status bar colour and picture downloads into images.
#pragma once

#include <optional>
#include <string>

#include "account/screen_services.h"
#include "engine/behaviour.h"
#include "engine/binder.h"
#include "engine/components.h"
#include "engine/routine.h"
#include "foundation/api/endpoints.h"

class SideScreen : public engine::Behaviour {
 public:
  explicit SideScreen(ScreenServices services) : services_(std::move(services)) {}

  void Back();

  engine::Object* loader = nullptr;
  engine::Color grey;

 protected:
  // Binds "Canvas/loader", "Canvas/grey" and, in a running scene, wires "Canvas/TopBar/back".
  void BindCommon(engine::Binder& b);
  // Leaves full screen and paints the status bar.
  void ShowStatusBar();
  foundation::api::Endpoints Api() const;
  // The picture at `address` into the Image of `target`; failures reported only when `report`.
  engine::Routine LoadImage(std::optional<std::string> address, engine::ObjectRef target, bool report);
  void Show(engine::Object* object, bool shown);
  static std::string Digits(const std::string& text);
  static std::string Digits(long long number) { return Digits(std::to_string(number)); }

  ScreenServices services_;
};
