// The screen's sleep timeout and full-screen mode. The desktop one tells the front end through a hook
// (it inhibits the screen saver and leaves full-screen); the headless one records every change.
#pragma once

#include <functional>
#include <vector>

namespace platform::screen {

// Sleep timeouts: seconds, or one of these.
inline constexpr int kNeverSleep = -1;
inline constexpr int kSystemSetting = -2;

class Screen {
 public:
  virtual ~Screen() = default;
  virtual void SetSleepTimeout(int timeout) = 0;
  virtual int sleep_timeout() const = 0;
  virtual void SetFullScreen(bool full_screen) = 0;
  virtual bool full_screen() const = 0;
};

class DesktopScreen final : public Screen {
 public:
  // Both run on the main thread right after the value changed; either may be empty.
  std::function<void(int)> on_sleep_timeout;
  std::function<void(bool)> on_full_screen;

  void SetSleepTimeout(int timeout) override {
    sleep_timeout_ = timeout;
    if (on_sleep_timeout) on_sleep_timeout(timeout);
  }
  int sleep_timeout() const override { return sleep_timeout_; }
  void SetFullScreen(bool full_screen) override {
    full_screen_ = full_screen;
    if (on_full_screen) on_full_screen(full_screen);
  }
  bool full_screen() const override { return full_screen_; }

 private:
  int sleep_timeout_ = kSystemSetting;
  bool full_screen_ = true;  // a phone game starts full-screen
};

class HeadlessScreen final : public Screen {
 public:
  void SetSleepTimeout(int timeout) override { timeouts_.push_back(timeout); }
  int sleep_timeout() const override { return timeouts_.empty() ? kSystemSetting : timeouts_.back(); }
  void SetFullScreen(bool full_screen) override { modes_.push_back(full_screen); }
  bool full_screen() const override { return modes_.empty() ? true : modes_.back(); }
  const std::vector<int>& timeouts() const { return timeouts_; }
  const std::vector<bool>& modes() const { return modes_; }

 private:
  std::vector<int> timeouts_;
  std::vector<bool> modes_;
};

}  // namespace platform::screen
