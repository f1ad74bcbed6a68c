/*
 * Turns the bot's argument list into a ParsedBotOptions in two passes:
 * services::ParseServiceOptions takes its share first, and the loop here reads what is left in
 * split.rest. Problems are returned as text in error, neither thrown nor printed, so a caller has
 * to look at help and error before using the options. A bad value stops the reading at once, while
 * the checks for needed flags wait for the end, since flags may come in any order.
 */
#include "bots/bot_options.h"

#include <charconv>
#include <cstdlib>

namespace bots {

namespace {
// The whole string has to be consumed, so "20fps" and "" fail, as do 0 and negative values. out is
// written even when the answer is false.
bool ToPositive(const std::string& s, double& out) {
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return !s.empty() && end && *end == '\0' && out > 0;
}
}  // namespace

std::string DefaultSceneFolder() { return MAFIA_SOURCE_SCENES; }

std::string BotUsage() {
  return "usage: mafia-bot --server URL --outbox FILE [--ca-file FILE] [--broker HOST:PORT] [--voice HOST:PORT]\n"
         "                 [--voice-cert FILE] [--voice-domain NAME] [--voice-gated] [--night-voice HOST:PORT]\n"
         "                 [--data-dir DIR] [--phone NUMBER]\n"
         "                 [--player-name NAME] [--game ID] [--seed N] [--time-scale X] [--frame-rate FPS]\n"
         "                 [--until seated|game-over] [--no-speech] [--speech-dir DIR] [--timeout SECONDS]\n"
         "                 [--game-timeout SECONDS] [--scene-folder DIR] [--voice-record FILE]\n"
         "                 [--force-mic-open] [--force-speaker-open]\n"
         "                 [--friendly owner|player|god --lobby-name NAME [--scenario NAME] [--lobby-password TEXT]]\n";
}

ParsedBotOptions ParseBotOptions(const std::vector<std::string>& args) {
  ParsedBotOptions parsed;
  services::SplitOptions split = services::ParseServiceOptions(args);
  parsed.help = split.help;
  if (!split.error.empty()) {
    parsed.error = split.error;
    return parsed;
  }
  BotOptions& o = parsed.options;
  o.services = split.services;
  // Set after the copy, so it overrides whatever split.services carried.
  o.services.log_to_stderr = false;
  const auto& rest = split.rest;
  for (size_t i = 0; i < rest.size(); ++i) {
    const std::string& a = rest[i];
    if (a == "--help" || a == "-h") continue;
    if (a == "--no-speech") {
      o.speak = false;
      continue;
    }
    if (a == "--force-mic-open" || a == "--force-speaker-open") {
      (a == "--force-mic-open" ? o.force_mic_open : o.force_speaker_open) = true;
      continue;
    }
    // Flags that stand alone were handled above, so the rest need a following argument. At the end
    // of the line "--seed" gives "--seed needs a value or is unknown", and "foo" gives "unexpected
    // foo".
    if (i + 1 >= rest.size()) {
      parsed.error = a.rfind("--", 0) == 0 ? a + " needs a value or is unknown" : "unexpected " + a;
      return parsed;
    }
    // The next argument is taken whatever it looks like: "--lobby-name --seed" names the lobby
    // "--seed".
    const std::string& v = rest[++i];
    auto fail = [&](const std::string& why) { parsed.error = a + ": " + why + ": " + v; };
    double d = 0;
    if (a == "--seed") {
      uint32_t seed = 0;
      // Unsigned from_chars takes no minus sign and reports overflow, and the pointer check
      // refuses trailing text: "-1", "4294967296" and "7x" all fail.
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), seed);
      if (ec != std::errc() || p != v.data() + v.size()) return fail("expected a number"), parsed;
      o.seed = seed;
    } else if (a == "--time-scale" || a == "--frame-rate" || a == "--timeout" || a == "--game-timeout") {
      if (!ToPositive(v, d)) return fail("expected a positive number"), parsed;
      if (a == "--time-scale" && d > 1000) return fail("at most 1000"), parsed;
      if (a == "--frame-rate" && d > 240) return fail("at most 240"), parsed;
      (a == "--time-scale" ? o.time_scale : a == "--frame-rate" ? o.frame_rate : a == "--timeout" ? o.timeout
                                                                                                  : o.game_timeout) = d;
    } else if (a == "--until") {
      if (v != "seated" && v != "game-over") return fail("expected seated or game-over"), parsed;
      o.until_game_over = v == "game-over";
    } else if (a == "--friendly") {
      if (v != "owner" && v != "player" && v != "god") return fail("expected owner, player or god"), parsed;
      o.friendly = v;
    } else if (a == "--scenario") {
      o.scenario = v;
    } else if (a == "--lobby-name") {
      o.lobby_name = v;
    } else if (a == "--lobby-password") {
      o.lobby_password = v;
    } else if (a == "--voice-record") {
      o.voice_record = v;
    } else if (a == "--speech-dir") {
      o.speech_dir = v;
    } else if (a == "--scene-folder") {
      o.scene_folder = v;
    } else {
      parsed.error = "unknown option " + a;
      return parsed;
    }
  }
  // Help returns before the checks below, so "--help" alone does not complain about a missing
  // server.
  if (parsed.help) return parsed;
  if (o.services.server.empty()) parsed.error = "--server URL is needed";
  else if (o.services.outbox.empty()) parsed.error = "--outbox FILE is needed (the server's SMS outbox)";
  if (parsed.error.empty() && !o.friendly.empty() && o.lobby_name.empty())
    parsed.error = "--friendly needs --lobby-name NAME";
  if (o.scene_folder.empty()) o.scene_folder = DefaultSceneFolder();
  return parsed;
}

}  // namespace bots
