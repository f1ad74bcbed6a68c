/*
 * Forwards status bar and UI-thread calls to one process-wide layer, which is looked up again on
 * each call. ShowStatusBar does its work in two stages: packing the colour at once, then touching
 * the window inside the action it queues.
 */
#include "foundation/format/android_utility.h"

#include <utility>

#include "platform/log/log.h"
#include "platform/status_bar/android_color.h"
#include "platform/status_bar/desktop_status_bar.h"

namespace foundation {
namespace {

platform::status_bar::StatusBar* installed_layer = nullptr;

platform::status_bar::StatusBar& DesktopLayer() {
  // Built on first use, so it is not constructed while an installed layer serves the calls.
  static platform::status_bar::DesktopStatusBar layer;
  return layer;
}

}  // namespace

void AndroidUtility::UseLayer(platform::status_bar::StatusBar* layer) { installed_layer = layer; }

platform::status_bar::StatusBar& AndroidUtility::Layer() {
  return installed_layer ? *installed_layer : DesktopLayer();
}

int32_t AndroidUtility::ConvertColorToAndroidColor(const engine::Color& colour) {
  return platform::status_bar::PackAndroidColor(colour);
}

int32_t AndroidUtility::GetApi() { return Layer().ApiLevel(); }

void AndroidUtility::RunOnUiThread(std::function<void()> action) { Layer().RunOnUiThread(std::move(action)); }

void AndroidUtility::ShowStatusBar(const engine::Color& colour) {
  // The value is computed on the calling thread; the UI-thread action only touches the window.
  int32_t value = ConvertColorToAndroidColor(colour);
  // The action keeps the layer chosen now, so a later UseLayer does not redirect it; that layer
  // must therefore live until the action has run.
  platform::status_bar::StatusBar* layer = &Layer();
  layer->RunOnUiThread([layer, value] {
    layer->ClearWindowFlags(platform::status_bar::kFlagFullscreen);
    if (layer->ApiLevel() < platform::status_bar::kFirstApiWithStatusBarColor) {
      platform::log::Warning(kOldApiWarning);
      return;
    }
    layer->SetStatusBarColor(value);
  });
}

}  // namespace foundation
