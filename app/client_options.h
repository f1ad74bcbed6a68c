// Command line of mafia-client.
//
//   mafia-client [--scene NAME] [--scene-folder DIR] [--asset-dir DIR]... [--headless]
//                [--screenshot-dir DIR] [--duration SECONDS] [--settle SECONDS] [--size WxH]
//                [--exit-after-first-frame] [--no-audio] [--frame-rate FPS] [--idle-interval MS]
//                [--video-fps FPS] [--time-scale X]
//
// --time-scale X runs the client's clock X times faster than real time (headless runs against a server
// started with the same --time-scale).
//
// --headless draws offscreen (QT_QPA_PLATFORM=offscreen unless set), plays no sound and quits after
// --duration seconds. With --screenshot-dir every scene that has been shown for --settle seconds is
// written there as <Scene>.png (<Scene>-2.png on its second visit, ...).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace app {

struct ClientOptions {
  std::string scene = "Authentication";
  std::string scene_folder;  // empty: the repository's scenes/
  std::vector<std::string> asset_dirs;
  bool headless = false;
  std::string screenshot_dir;
  double duration = 3.0;  // headless only
  double settle = 1.0;
  int width = 540, height = 960;
  bool exit_after_first_frame = false;
  bool audio = true;
  double frame_rate = 60;
  int idle_interval_ms = 100;
  int video_fps = 5;  // 0: background videos stand still
  double time_scale = 1;
};

struct ParsedOptions {
  ClientOptions options;
  std::string error;  // non-empty: print it with the usage and exit 2
  bool help = false;
};

ParsedOptions ParseClientOptions(const std::vector<std::string>& args);
std::string ClientUsage();
std::string DefaultSceneFolder();

}  // namespace app
