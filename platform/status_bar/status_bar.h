// The phone's status bar and window flags. On Android the calls go to the activity's window on the UI
// thread; the desktop has no status bar, so its layer only checks and records what it is asked.
#pragma once

#include <cstdint>
#include <functional>

namespace platform::status_bar {

// Android's WindowManager.LayoutParams.FLAG_FULLSCREEN.
inline constexpr int32_t kFlagFullscreen = 1024;
// The status bar colour can be set from API 21 (Lollipop) on.
inline constexpr int32_t kFirstApiWithStatusBarColor = 21;

class StatusBar {
 public:
  virtual ~StatusBar() = default;

  // The device's API level (android.os.Build.VERSION.SDK_INT).
  virtual int32_t ApiLevel() const = 0;
  // Runs `action` on the UI thread. Throws what the action throws.
  virtual void RunOnUiThread(std::function<void()> action) = 0;
  // UI thread only, like the two below.
  virtual void ClearWindowFlags(int32_t flags) = 0;
  // `argb` is Android's packed colour (see PackAndroidColor).
  virtual void SetStatusBarColor(int32_t argb) = 0;
};

}  // namespace platform::status_bar
