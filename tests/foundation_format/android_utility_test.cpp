// The status bar colour: conversion, packing, and the call order through the desktop layer.
#include "foundation/format/android_utility.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/log/log.h"
#include "platform/status_bar/android_color.h"
#include "platform/status_bar/desktop_status_bar.h"

namespace foundation {
namespace {

using platform::status_bar::ChannelToByte;
using platform::status_bar::DesktopStatusBar;

// Checks the colour arithmetic on its own, then the calls that carry a colour to the status bar.
// Value tables go through ChannelToByte and ConvertColorToAndroidColor directly. For the rest, a
// fixture installs a desktop layer in AndroidUtility and collects logged warnings, so
// ShowStatusBar is judged by what the layer recorded and what was logged. Layer and log sink are
// shared static state, so each test has to put them back.
TEST(AndroidColor, ChannelsClampScaleAndRoundHalfToEven) {
  struct Case {
    float channel;
    int32_t byte;
  };
  // A channel is clamped to 0..1, scaled by 255 and rounded, ties going to the even byte: 0.5
  // gives 127.5 and so 128, while 0.3f gives 76.5 in float arithmetic and so 76. NaN becomes 0.
  for (const Case& c :
       {Case{0.5f, 128}, Case{1.2f, 255}, Case{-0.3f, 0}, Case{0, 0}, Case{1, 255}, Case{0.25f, 64},
        Case{0.2f, 51}, Case{0.1f, 26}, Case{0.3f, 76}, Case{0.7f, 178}, Case{0.002f, 1}, Case{0.0019f, 0},
        Case{std::numeric_limits<float>::quiet_NaN(), 0}}) {
    EXPECT_EQ(ChannelToByte(c.channel), c.byte) << c.channel;
  }
}

TEST(AndroidColor, PacksAsArgbSignedInt) {
  struct Case {
    engine::Color colour;
    int32_t packed;
  };
  // Alpha sits in the top byte and so decides the sign: alpha 0.5 becomes 0x80 and the int is
  // negative, while 0.49 becomes 0x7D and it stays positive.
  for (const Case& c : {Case{{0.5f, 0.25f, 1.0f, 1.0f}, -8371969},                  // 0xFF8040FF
                        Case{{1, 0, 0, 1}, -65536},                                 // 0xFFFF0000
                        Case{{0.2f, 0.2f, 0.2f, 1}, -13421773},                     // 0xFF333333
                        Case{{0, 0, 0, 0}, 0}, Case{{0, 1, 0, 0.5f}, -2147418368},  // 0x8000FF00
                        Case{{0, 0, 1, 0.49f}, 2097152255}}) {                      // 0x7D0000FF
    EXPECT_EQ(AndroidUtility::ConvertColorToAndroidColor(c.colour), c.packed);
  }
}

class StatusBarTest : public testing::Test {
 protected:
  void SetUp() override {
    AndroidUtility::UseLayer(&layer_);
    platform::log::Default().SetSink([this](platform::log::Level level, const std::string& line) {
      if (level == platform::log::Level::Warning) warnings_.push_back(line);
    });
  }
  // The sink captures this fixture and the layer is its member, so both must be detached before
  // the fixture is destroyed.
  void TearDown() override {
    platform::log::Default().SetSink(nullptr);
    AndroidUtility::UseLayer(nullptr);
  }
  DesktopStatusBar layer_;
  std::vector<std::string> warnings_;
};

TEST_F(StatusBarTest, ClearsFullScreenAndPaintsTheBar) {
  AndroidUtility::ShowStatusBar({0.5f, 0.25f, 1.0f, 1.0f});
  // Clearing the flag and setting the colour share a single UI action.
  EXPECT_EQ(layer_.ui_actions(), 1);
  EXPECT_EQ(layer_.last_cleared_flags(), 1024);
  EXPECT_EQ(layer_.last_color(), -8371969);
  EXPECT_EQ(layer_.last_color_bytes(), (platform::status_bar::ArgbBytes{255, 128, 64, 255}));
  EXPECT_TRUE(warnings_.empty());
  EXPECT_EQ(AndroidUtility::GetApi(), DesktopStatusBar::kDesktopApiLevel);
}

TEST_F(StatusBarTest, OldDevicesOnlyClearTheFlagAndWarn) {
  layer_.SetApiLevel(20);
  AndroidUtility::ShowStatusBar({0.2f, 0.2f, 0.2f, 1});
  EXPECT_EQ(AndroidUtility::GetApi(), 20);
  EXPECT_EQ(layer_.last_cleared_flags(), 1024);
  // Below level 21 no colour reaches the layer, so the optional stays empty rather than holding 0,
  // which is a valid packed colour.
  EXPECT_FALSE(layer_.last_color().has_value());
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_NE(warnings_[0].find(AndroidUtility::kOldApiWarning), std::string::npos);

  layer_.SetApiLevel(21);  // Lollipop: the colour is set
  AndroidUtility::ShowStatusBar({0.2f, 0.2f, 0.2f, 1});
  EXPECT_EQ(layer_.last_color(), -13421773);
  // Still the one warning from the level 20 call; the second call added none.
  EXPECT_EQ(warnings_.size(), 1u);
}

TEST_F(StatusBarTest, RunOnUiThreadRunsTheActionThroughTheLayer) {
  int runs = 0;
  AndroidUtility::RunOnUiThread([&] { ++runs; });
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(layer_.ui_actions(), 1);
}

}  // namespace
}  // namespace foundation
