// The desktop's status bar layer: no window to change, so it records the last colour and flag change
// (tests and the headless runs read them) and runs UI-thread actions at once on the calling thread.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/status_bar/android_color.h"
#include "platform/status_bar/status_bar.h"

namespace platform::status_bar {

class DesktopStatusBar final : public StatusBar {
 public:
  // The level the desktop reports: Android 13, so the colour path (not the old-device warning) runs.
  static constexpr int32_t kDesktopApiLevel = 33;

  explicit DesktopStatusBar(int32_t api_level = kDesktopApiLevel) : api_level_(api_level) {}

  int32_t ApiLevel() const override { return api_level_; }
  void RunOnUiThread(std::function<void()> action) override;
  void ClearWindowFlags(int32_t flags) override;
  void SetStatusBarColor(int32_t argb) override;

  // To behave like an older device.
  void SetApiLevel(int32_t level) { api_level_ = level; }

  std::optional<int32_t> last_color() const { return last_color_; }
  std::optional<ArgbBytes> last_color_bytes() const;
  // The flags of the last clear, and every flag cleared so far.
  std::optional<int32_t> last_cleared_flags() const { return last_cleared_flags_; }
  int32_t cleared_flags() const { return cleared_flags_; }
  int color_changes() const { return color_changes_; }
  int ui_actions() const { return ui_actions_; }

 private:
  int32_t api_level_;
  std::optional<int32_t> last_color_;
  std::optional<int32_t> last_cleared_flags_;
  int32_t cleared_flags_ = 0;
  int color_changes_ = 0;
  int ui_actions_ = 0;
};

}  // namespace platform::status_bar
