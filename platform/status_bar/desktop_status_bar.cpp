/*
 * Records colour and flag requests in plain members without locking, and runs actions before
 * returning.
 */
#include "platform/status_bar/desktop_status_bar.h"

#include <utility>

namespace platform::status_bar {

void DesktopStatusBar::RunOnUiThread(std::function<void()> action) {
  // Counted first, so empty and throwing actions count too.
  ++ui_actions_;
  if (action) action();
}

void DesktopStatusBar::ClearWindowFlags(int32_t flags) {
  last_cleared_flags_ = flags;
  // Bits only accumulate here; nothing resets them.
  cleared_flags_ |= flags;
}

void DesktopStatusBar::SetStatusBarColor(int32_t argb) {
  last_color_ = argb;
  ++color_changes_;
}

std::optional<ArgbBytes> DesktopStatusBar::last_color_bytes() const {
  if (!last_color_) return std::nullopt;
  return UnpackAndroidColor(*last_color_);
}

}  // namespace platform::status_bar
