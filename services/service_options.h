// The command-line flags that say where the client's services live and who drives it (mafia-client
// and mafia-bot share them):
//
//   --data-dir DIR             the store, the log and the crash reports (default: a per-user folder)
//   --server URL               the game server's base address (overrides the build setting)
//   --ca-file FILE             a certificate authority trusted besides the system's (HTTPS)
//   --broker HOST:PORT         the MQTT broker of the room channels and push
//   --voice HOST:PORT          the voice server
//   --voice-cert FILE          the voice server's certificate (or its CA), trusted instead of the system's
//   --voice-domain NAME        the name that certificate must carry
//   --voice-gated              the voice server is the game's gate: the token signs in, the server
//                              makes the rooms' channels, dark-team players talk at night on its night
//                              port (the voice port + 1 unless --night-voice says otherwise)
//   --night-voice HOST:PORT    the gate's night server (implies --voice-gated)
//   --banner URL               the room's banner picture (default: <server>static/banner.png with --server)
//   --refuse-permission LIST   permissions the desktop answers with no (RECORD_AUDIO,POST_NOTIFICATIONS)
//   --no-push                  behave like a device without a push service
//   --script play              a scripted player drives the screens (headless runs)
//   --outbox FILE              where the scripted player reads its sign-in code (the server's SMS outbox)
//   --phone NUMBER             the scripted player's mobile number (default: a fresh one)
//   --player-name NAME         the name it completes a new profile with
//   --game ID                  the ranked game kind it picks (default 1)
//   --script-timeout SECONDS   the scripted player gives up after this long (default 120)
//   --script-until WHEN        "seated" (default) or "game-over": play the game to its end and back home
//   --script-seed N            the scripted player's table choices (default 1)
//
// These are taken out of the command line before the view's own flags (client_options.h) are read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace services {

struct HostPort {
  std::string host;
  int port = 0;
};

struct ServiceOptions {
  std::string data_dir;  // empty: DefaultDataDir()
  std::string server;    // empty: the build setting
  std::string ca_file;
  std::optional<HostPort> broker;
  std::optional<HostPort> voice;
  std::string voice_cert;
  std::string voice_domain;
  bool voice_gated = false;
  std::optional<HostPort> night_voice;
  std::string banner;
  std::string refuse_permissions;
  bool no_push = false;
  std::string deep_link;  // a "mafia://..." address on the command line

  std::string script;  // "" or "play"
  std::string outbox;
  std::string phone;
  std::string player_name = "بازیکن";
  int game = 1;
  double script_timeout = 120;
  bool script_game_over = false;
  uint32_t script_seed = 1;
  // The engine's clock runs this many times faster than real time (a bot's scaled clock): the voice
  // service's network guards (pings, silence, connect time-outs, reconnect delays) stay in real seconds.
  double clock_scale = 1;
  // The log goes to stderr too (a scripted run or a bot prints its own progress instead).
  bool log_to_stderr = true;
};

struct SplitOptions {
  ServiceOptions services;
  std::vector<std::string> rest;  // everything else, in order, for the view's parser
  std::string error;
  bool help = false;
};

SplitOptions ParseServiceOptions(const std::vector<std::string>& args);
std::string ServiceUsage();

// $XDG_DATA_HOME/mafia, else ~/.local/share/mafia, else ./mafia-data.
std::string DefaultDataDir();

// "127.0.0.1:1883", "[::1]:1883": a host and a port from 1 to 65535.
std::optional<HostPort> ParseHostPort(const std::string& text);

}  // namespace services
