/*
 * Covers the small desktop services: device texts, screen settings, clipboard and opening of
 * links. The device reads its files below a root folder given to it, so the tests lay out a small
 * file tree instead of depending on the machine they run on. The headless and recording variants
 * keep a history of calls that other tests can look at.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "mafia/build_settings.h"
#include "platform/clipboard/clipboard.h"
#include "platform/device/device.h"
#include "platform/screen/screen.h"
#include "platform/url_opener/url_opener.h"
#include "tests/support/process.h"

namespace fs = std::filesystem;

namespace {
// Creates the missing folders first, as a stream does not. The unnamed stream closes at the end of
// the statement, so the text is on disk before the device reads it.
void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}
}  // namespace

TEST(DesktopDevice, ReadsOsReleaseAndFirmwareNames) {
  testsupport::TempDir root;
  Write(root.file("etc/os-release"),
        "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
  Write(root.file("sys/devices/virtual/dmi/id/sys_vendor"), "LENOVO\n");
  // The trailing space and line end must not reach the joined model name.
  Write(root.file("sys/devices/virtual/dmi/id/product_name"), "ThinkPad X1 \n");
  platform::device::DesktopDevice d(root.path());
  EXPECT_EQ(d.texts().application_version, mafia::build::kAppVersion);
  EXPECT_EQ(d.texts().device_model, "LENOVO ThinkPad X1");
  // rfind with position 0 tests for a prefix; the rest is the kernel text, which differs between
  // machines.
  EXPECT_EQ(d.texts().operating_system.rfind("Debian GNU/Linux 12 (bookworm), Linux ", 0), 0u)
      << d.texts().operating_system;
  EXPECT_EQ(d.texts().operating_system_family, "Linux");
}

// The root is empty, so both the release file and the firmware names are absent.
TEST(DesktopDevice, WithoutFirmwareNamesFallsBackToTheMachine) {
  testsupport::TempDir root;
  platform::device::DesktopDevice d(root.path());
  EXPECT_EQ(d.texts().device_model.rfind("Desktop", 0), 0u);
  EXPECT_EQ(d.texts().operating_system.rfind("Linux ", 0), 0u) << "the kernel text alone";
}

TEST(Screen, DesktopTellsTheFrontEndAndHeadlessRecords) {
  platform::screen::DesktopScreen desk;
  // Starts at 0, and the handler must have run by the time SetSleepTimeout returns.
  int told = 0;
  desk.on_sleep_timeout = [&](int t) { told = t; };
  desk.SetSleepTimeout(platform::screen::kNeverSleep);
  EXPECT_EQ(told, platform::screen::kNeverSleep);
  EXPECT_EQ(desk.sleep_timeout(), platform::screen::kNeverSleep);
  desk.SetFullScreen(false);
  EXPECT_FALSE(desk.full_screen());

  platform::screen::HeadlessScreen h;
  // The starting value is the system setting, but it is not part of the history: only calls are
  // recorded.
  EXPECT_EQ(h.sleep_timeout(), platform::screen::kSystemSetting);
  h.SetSleepTimeout(platform::screen::kNeverSleep);
  h.SetFullScreen(false);
  EXPECT_EQ(h.timeouts(), std::vector<int>{platform::screen::kNeverSleep});
  EXPECT_EQ(h.modes(), std::vector<bool>{false});
}

TEST(ClipboardAndUrls, RecordInOrder) {
  platform::clipboard::RecordingClipboard c;
  EXPECT_EQ(c.GetText(), "");
  c.SetText("a");
  c.SetText("b\nc");
  EXPECT_EQ(c.GetText(), "b\nc");
  // Both texts are kept although only the latest is returned, and a line break does not split an
  // entry.
  EXPECT_EQ(c.history().size(), 2u);
  platform::url_opener::RecordingUrlOpener u;
  u.OpenURL("tg://resolve?domain=x");
  EXPECT_EQ(u.opened(), std::vector<std::string>{"tg://resolve?domain=x"});
}
