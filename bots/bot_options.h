// mafia-bot's command line: the client's service flags (services/service_options.h: --server,
// --ca-file, --broker, --voice, --voice-cert, --voice-domain, --data-dir, --outbox, --phone,
// --player-name, --game) and the bot's own:
//
//   --seed N                 the table policy's seed (default 1): the same seed replays the same choices
//   --time-scale X           the bot's clock runs X times real time; match the server's --time-scale
//   --frame-rate FPS         frames per second of real time (default 20)
//   --until seated|game-over stop once seated, or play the game to its end and back home (default)
//   --no-speech              say nothing on its turns
//   --speech-dir DIR         the spoken lines (default: the build's)
//   --timeout SECONDS        sign-in and entry must be done within this (real seconds, default 120)
//   --game-timeout SECONDS   the game must end within this once seated (real seconds, default 1800)
//   --scene-folder DIR       the scene files (default: the repository's scenes/)
//   --friendly owner|player|god  a friendly lobby instead of a ranked room, through the home screen's
//                            lobby box: its owner creates it from --scenario NAME as --lobby-name NAME,
//                            names a moderator and starts the game once full; players find it by its
//                            name in the lobby list and join it, gods once it is full and under way
//   --lobby-password TEXT    the friendly lobby's password (default none)
//   --voice-record FILE      every frame its voice connections receive, one JSON line each
//   --force-mic-open         a hostile player: the microphone stays open (humming) whatever the room says
//   --force-speaker-open     a hostile player: the speaker stays open whatever the room says
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/service_options.h"

namespace bots {

struct BotOptions {
  services::ServiceOptions services;
  uint32_t seed = 1;
  double time_scale = 1;
  double frame_rate = 20;
  bool until_game_over = true;
  bool speak = true;
  std::string speech_dir;
  double timeout = 120;
  double game_timeout = 1800;
  std::string scene_folder;
  std::string friendly;  // "", "owner", "player", "god"
  std::string scenario = "چهار نفره";
  std::string lobby_name;
  std::string lobby_password;
  std::string voice_record;
  bool force_mic_open = false;
  bool force_speaker_open = false;
};

struct ParsedBotOptions {
  BotOptions options;
  std::string error;
  bool help = false;
};

ParsedBotOptions ParseBotOptions(const std::vector<std::string>& args);
std::string BotUsage();
std::string DefaultSceneFolder();

}  // namespace bots
