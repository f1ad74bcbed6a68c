// The status bar colour and the other Android calls the screens make, through the status bar layer.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/color.h"
#include "platform/status_bar/status_bar.h"

namespace foundation {

class AndroidUtility {
 public:
  inline static constexpr const char* kOldApiWarning =
      "Changing the status bar color is not supported on Android API lower than Lollipop.";

  // Converts the colour here, then on the UI thread clears the full-screen flag and paints the status
  // bar; on API 20 and lower only the warning is logged. Layer failures reach the caller.
  static void ShowStatusBar(const engine::Color& colour);
  static int32_t ConvertColorToAndroidColor(const engine::Color& colour);
  static int32_t GetApi();
  static void RunOnUiThread(std::function<void()> action);

  // The layer the calls go to, kept for the life of the process: the desktop layer unless the
  // application installs another one at start-up. Null goes back to the desktop layer. The layer
  // must outlive its use here.
  static void UseLayer(platform::status_bar::StatusBar* layer);
  static platform::status_bar::StatusBar& Layer();
};

}  // namespace foundation
