// Command-line settings of mafia-server. Secrets never come from here (see secrets.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/sign_in_limits.h"

namespace server {

struct Config {
  std::string bind_address = "127.0.0.1";
  int port = 8443;
  bool plain_http = false;  // --http: no TLS (loopback test runs)
  std::string data_dir = "mafia-data";
  std::string static_dir;   // empty: <data>/static
  std::string public_base;  // empty: scheme://bind:port/
  std::string broker_host = "127.0.0.1";
  int broker_port = 1883;
  std::string broker_credentials_file;  // empty: <data>/broker-credentials
  std::string voice_address = "127.0.0.1:64738";
  // mumble-server's Ice endpoint (loopback HOST:PORT); empty: no voice gate.
  std::string voice_ice;
  std::string voice_ice_secret_file;  // its write secret, in a file of mode 600
  int voice_night_port = 0;           // the night voice server's port; 0: the voice port + 1
  double time_scale = 1.0;  // >1 makes every server-side wait shorter (tests)
  // Seeds the role deal of every room (with the room's id), so that the same seeds for the server and
  // the bots replay the same game; unset, the deal is drawn from the system's random source.
  std::optional<uint32_t> game_seed;
  std::vector<std::string> client_apps = {"mafia-desktop", "TarveloAppApiService"};
  int threads = 48;
  std::string clip_index;  // empty: the build's clips.json (narration lengths of the game steps)
  SignInLimitSettings sign_in;
  // Wrong lobby passwords an account may try on one lobby per window.
  int lobby_password_tries = 10;
  int lobby_password_window_seconds = 900;
  // The address of a reverse proxy in front (nginx); only its X-Real-IP header names a client.
  std::string trusted_proxy;

  std::string Scheme() const { return plain_http ? "http" : "https"; }
  // The public base address, always ending with "/".
  std::string PublicBase() const;
  std::string StaticDir() const;
};

// Parses argv; on a bad flag returns nullopt and fills `error` (usage text for --help).
std::optional<Config> ParseFlags(int argc, char** argv, std::string* error);
std::string Usage();

}  // namespace server
