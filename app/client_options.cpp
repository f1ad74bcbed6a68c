/*
 * Turns the argument list into ClientOptions in one pass from left to right, ending at the first
 * error. Nothing is printed here: the error text travels back in ParsedOptions, with the options
 * read so far still set. A repeated option overwrites the earlier value, except --asset-dir, which
 * adds a folder.
 */
#include "app/client_options.h"

#include <charconv>
#include <cstdlib>

namespace app {

namespace {

// strtod must use up the whole text, so 3s and an empty string fail. NaN fails too, as it is not
// >= 0.
bool ToDouble(const std::string& s, double& out) {
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return end && *end == '\0' && !s.empty() && out >= 0;
}

// from_chars takes no leading space or plus sign and reports overflow, so +5 and 99999999999 both
// fail.
bool ToInt(const std::string& s, int& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size() && out >= 0;
}

}  // namespace

std::string DefaultSceneFolder() { return MAFIA_SOURCE_SCENES; }

std::string ClientUsage() {
  return "usage: mafia-client [--scene NAME] [--scene-folder DIR] [--asset-dir DIR]... [--headless]\n"
         "                    [--screenshot-dir DIR] [--duration SECONDS] [--settle SECONDS] [--size WxH]\n"
         "                    [--exit-after-first-frame] [--no-audio] [--frame-rate FPS] [--idle-interval "
         "MS]\n"
         "                    [--video-fps FPS] [--time-scale X]\n";
}

ParsedOptions ParseClientOptions(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  ClientOptions& o = parsed.options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves i on to the next argument and takes it whatever it looks like: --scene --headless asks
    // for a scene called --headless.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        parsed.error = a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      parsed.help = true;
    } else if (a == "--headless") {
      o.headless = true;
    } else if (a == "--exit-after-first-frame") {
      o.exit_after_first_frame = true;
    } else if (a == "--no-audio") {
      o.audio = false;
    } else if (a == "--scene") {
      if (!value(o.scene)) break;
    } else if (a == "--scene-folder") {
      if (!value(o.scene_folder)) break;
    } else if (a == "--asset-dir") {
      if (!value(v)) break;
      o.asset_dirs.push_back(v);
    } else if (a == "--screenshot-dir") {
      if (!value(o.screenshot_dir)) break;
    } else if (a == "--duration" || a == "--settle" || a == "--frame-rate" || a == "--time-scale") {
      if (!value(v)) break;
      double d;
      // Zero is accepted for a duration or settle time but not for a rate or scale; 1000 is the
      // largest scale accepted.
      if (!ToDouble(v, d) || ((a == "--frame-rate" || a == "--time-scale") && d <= 0) ||
          (a == "--time-scale" && d > 1000)) {
        parsed.error = a + ": not a usable number: " + v;
        break;
      }
      (a == "--duration" ? o.duration : a == "--settle" ? o.settle : a == "--frame-rate" ? o.frame_rate : o.time_scale) = d;
    } else if (a == "--idle-interval") {
      if (!value(v)) break;
      if (!ToInt(v, o.idle_interval_ms) || o.idle_interval_ms == 0) {
        parsed.error = "--idle-interval: not a usable number of milliseconds: " + v;
        break;
      }
    } else if (a == "--video-fps") {
      if (!value(v)) break;
      if (!ToInt(v, o.video_fps) || o.video_fps > 60) {
        parsed.error = "--video-fps: expected 0 to 60: " + v;
        break;
      }
    } else if (a == "--size") {
      if (!value(v)) break;
      auto x = v.find('x');
      // For 540x960 the x is at index 3, giving 540 and 960. In 540x960x2 the second part is
      // 960x2, which ToInt refuses.
      if (x == std::string::npos || !ToInt(v.substr(0, x), o.width) || !ToInt(v.substr(x + 1), o.height) ||
          o.width < 90 || o.height < 160) {
        parsed.error = "--size: expected WxH (at least 90x160): " + v;
        break;
      }
    } else if (!a.empty() && a[0] != '-') {
      o.scene = a;
    } else {
      parsed.error = "unknown option " + a;
      break;
    }
  }
  // Filled in last, so an explicitly empty --scene-folder gets the default too.
  if (o.scene_folder.empty()) o.scene_folder = DefaultSceneFolder();
  return parsed;
}

}  // namespace app
