/*
 * Turns the command line into a Config, starting from the defaults in the struct and overwriting
 * them flag by flag from left to right, so a repeated flag's last value wins. The first bad flag
 * ends parsing with an error text and no Config. Rules that involve two flags wait until all are
 * read, and addresses or folders that depend on several settings are worked out when asked for, so
 * the order of flags does not matter to them.
 */
#include "server/config.h"

#include <cstdlib>
#include <sstream>

#include "server/voice_gate/gate_settings.h"

namespace server {

namespace {
// Accepts plain digits only, so a sign, a space or a trailing letter is refused, and out keeps its
// old value on failure.
bool ParseInt(const std::string& text, int low, int high, int* out) {
  // Nine digits at most keep the value within 999999999, so stoi below cannot overflow a 32-bit
  // int and throw.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  int value = std::stoi(text);
  if (value < low || value > high) return false;
  *out = value;
  return true;
}

// Empty items are dropped, so "a,,b" gives a and b, and "," gives an empty list. Spaces are kept
// as part of a name.
std::vector<std::string> SplitComma(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) out.push_back(item);
  return out;
}
}  // namespace

std::string Config::PublicBase() const {
  std::string base = public_base.empty() ? Scheme() + "://" + bind_address + ":" + std::to_string(port) + "/"
                                         : public_base;
  // Context::Url appends relative paths directly, so without this slash "static/x" would run into
  // the host or the last folder. The text is never empty here, so back() is valid.
  if (base.back() != '/') base += '/';
  return base;
}

// Follows data_dir when no folder was set, whichever flag came first; the default is
// mafia-data/static.
std::string Config::StaticDir() const { return static_dir.empty() ? data_dir + "/static" : static_dir; }

std::string Usage() {
  // The defaults quoted here are plain text, not taken from Config, so a change in config.h has to
  // be repeated by hand.
  return "usage: mafia-server [flags]\n"
         "  --bind ADDRESS            listen address (default 127.0.0.1)\n"
         "  --port PORT               listen port (default 8443)\n"
         "  --http                    plain HTTP instead of TLS\n"
         "  --data DIR                data folder: database, outbox, certificates (default mafia-data)\n"
         "  --static DIR              static files folder (default DATA/static)\n"
         "  --public-base URL         address clients reach this server at (default scheme://bind:port/)\n"
         "  --broker-host HOST        MQTT broker host (default 127.0.0.1)\n"
         "  --broker-port PORT        MQTT broker port (default 1883)\n"
         "  --broker-credentials FILE broker credentials file (default DATA/broker-credentials)\n"
         "  --voice HOST:PORT         voice server address\n"
         "  --voice-ice HOST:PORT     mumble-server's Ice endpoint (loopback); enables the voice gate\n"
         "  --voice-ice-secret-file F file (mode 600) holding mumble-server's icesecretwrite\n"
         "  --voice-night-port PORT   port of the night voice server (default: the voice port + 1)\n"
         "  --time-scale X            divide every server-side wait by X (tests)\n"
         "  --game-seed N             seed the role deal (replays of a game; default: random)\n"
         "  --apps A,B                client names accepted at sign-in\n"
         "  --threads N               HTTP worker threads (default 48)\n"
         "  --clips FILE              clip index with the narration lengths (default: the build's clips.json)\n"
         "  --sign-in-window S        length of the sign-in limit windows in seconds (default 3600)\n"
         "  --codes-per-number N      codes sent to one number per window (default 5)\n"
         "  --tries-per-number N      wrong codes for one number per window, over all its codes (default 10)\n"
         "  --sign-ins-per-address N  sign-in calls from one address per window (default 300)\n"
         "  --trusted-proxy ADDRESS   reverse proxy whose X-Real-IP header names the client\n"
         "  --lobby-password-tries N  wrong passwords per account and lobby per window (default 10)\n"
         "  --lobby-password-window S length of that window in seconds (default 900)\n"
         "The broker password comes from MAFIA_MQTT_SERVER_PASSWORD (user: MAFIA_MQTT_SERVER_USER) and the\n"
         "account token key from MAFIA_MQTT_TOKEN_KEY, or from the credentials file.\n";
}

// Asking for help also returns nullopt, with just the usage text in error, so the caller cannot
// tell it from a bad flag by the return value.
std::optional<Config> ParseFlags(int argc, char** argv, std::string* error) {
  Config config;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    // Takes the next argument whatever it looks like and moves i past it, so the loop does not
    // read it as a flag. In "--port --http" the second word is consumed as the port and then fails
    // ParseInt.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string text;
    bool ok = true;
    if (flag == "--help" || flag == "-h") {
      *error = Usage();
      return std::nullopt;
    } else if (flag == "--http") {
      config.plain_http = true;
    } else if (flag == "--bind") {
      ok = value(&config.bind_address) && !config.bind_address.empty();
    } else if (flag == "--port") {
      ok = value(&text) && ParseInt(text, 1, 65535, &config.port);
    } else if (flag == "--data") {
      ok = value(&config.data_dir) && !config.data_dir.empty();
    } else if (flag == "--static") {
      // An empty value is allowed and means the default folder.
      ok = value(&config.static_dir);
    } else if (flag == "--public-base") {
      // rfind with position 0 is a prefix test, so the address must begin with one of the two
      // schemes in lower case.
      ok = value(&config.public_base) &&
           (config.public_base.rfind("http://", 0) == 0 || config.public_base.rfind("https://", 0) == 0);
    } else if (flag == "--broker-host") {
      ok = value(&config.broker_host) && !config.broker_host.empty();
    } else if (flag == "--broker-port") {
      ok = value(&text) && ParseInt(text, 1, 65535, &config.broker_port);
    } else if (flag == "--broker-credentials") {
      ok = value(&config.broker_credentials_file);
    } else if (flag == "--voice") {
      ok = value(&config.voice_address);
    } else if (flag == "--voice-ice") {
      // Host and port are parsed only to check the endpoint; the setting keeps the text as given.
      std::string host;
      int port = 0;
      ok = value(&config.voice_ice) && voice_gate::ParseLoopbackEndpoint(config.voice_ice, &host, &port);
    } else if (flag == "--voice-ice-secret-file") {
      ok = value(&config.voice_ice_secret_file) && !config.voice_ice_secret_file.empty();
    } else if (flag == "--voice-night-port") {
      ok = value(&text) && ParseInt(text, 1, 65535, &config.voice_night_port);
    } else if (flag == "--time-scale") {
      ok = value(&text);
      if (ok) {
        char* end = nullptr;
        config.time_scale = std::strtod(text.c_str(), &end);
        // The whole text must be consumed: "2x" stops at the x and is refused. Empty text parses
        // as 0 and falls below 0.01, a bound that also keeps Context::Scaled from dividing by
        // zero. Infinity and NaN fail the comparisons.
        ok = end && *end == '\0' && config.time_scale >= 0.01 && config.time_scale <= 10000;
      }
    } else if (flag == "--game-seed") {
      // Parsed into a local first, so game_seed is set only by a valid value. Seed 0 counts as set
      // and is not the same as leaving the flag out.
      int seed = 0;
      ok = value(&text) && ParseInt(text, 0, 2147483647, &seed);
      if (ok) config.game_seed = static_cast<uint32_t>(seed);
    } else if (flag == "--apps") {
      ok = value(&text);
      // Replaces the built-in client names instead of adding to them; a list with no names left is
      // refused, as nobody could sign in by it.
      if (ok) config.client_apps = SplitComma(text);
      ok = ok && !config.client_apps.empty();
    } else if (flag == "--clips") {
      ok = value(&config.clip_index) && !config.clip_index.empty();
    } else if (flag == "--threads") {
      ok = value(&text) && ParseInt(text, 2, 1024, &config.threads);
    } else if (flag == "--sign-in-window") {
      int seconds = 0;
      // Up to 604800 seconds, one week. A failed parse still assigns 0 below, but the config is
      // then discarded by the check after the chain.
      ok = value(&text) && ParseInt(text, 1, 86400 * 7, &seconds);
      config.sign_in.window_seconds = seconds;
    } else if (flag == "--codes-per-number") {
      ok = value(&text) && ParseInt(text, 1, 1000000, &config.sign_in.codes_per_number);
    } else if (flag == "--tries-per-number") {
      ok = value(&text) && ParseInt(text, 1, 1000000, &config.sign_in.wrong_tries_per_number);
    } else if (flag == "--sign-ins-per-address") {
      ok = value(&text) && ParseInt(text, 1, 100000000, &config.sign_in.calls_per_address);
    } else if (flag == "--lobby-password-tries") {
      ok = value(&text) && ParseInt(text, 1, 1000000, &config.lobby_password_tries);
    } else if (flag == "--lobby-password-window") {
      ok = value(&text) && ParseInt(text, 1, 86400 * 7, &config.lobby_password_window_seconds);
    } else if (flag == "--trusted-proxy") {
      ok = value(&config.trusted_proxy) && !config.trusted_proxy.empty();
    } else {
      *error = "unknown flag " + flag + "\n" + Usage();
      return std::nullopt;
    }
    // One check serves every branch above, so a new flag only has to set ok to false to be
    // reported.
    if (!ok) {
      *error = "bad or missing value for " + flag + "\n" + Usage();
      return std::nullopt;
    }
  }
  // Tested after the loop so that the two flags may come in either order. A secret file without an
  // endpoint is accepted.
  if (!config.voice_ice.empty() && config.voice_ice_secret_file.empty()) {
    *error = "--voice-ice needs --voice-ice-secret-file\n" + Usage();
    return std::nullopt;
  }
  return config;
}

}  // namespace server
