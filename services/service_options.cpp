#include "services/service_options.h"

#include <charconv>
#include <cstdlib>
#include <set>

#include "foundation/format/env.h"

namespace services {

namespace {

// The end pointer must reach the terminator, so "12s" fails although strtod reads 12 from it.
// Zero, negative numbers and NaN fail the last comparison.
bool ToPositive(const std::string& s, double& out) {
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return !s.empty() && end && *end == '\0' && out > 0;
}

// from_chars takes neither leading spaces nor a plus sign and reports overflow as an error.
// Comparing the stop position with the end refuses trailing text such as "12a".
bool ToInt(const std::string& s, int& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

bool IsDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::optional<HostPort> ParseHostPort(const std::string& text) {
  HostPort out;
  std::string port;
  // For "[::1]:1883" the bracket closes at index 4, so the host is the 3 characters from index 1,
  // "::1", and the port text starts at index 6, "1883".
  if (!text.empty() && text[0] == '[') {
    auto close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
    out.host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    // Splits at the last colon, so "::1:1883" gives the host "::1", which the colon check below
    // then refuses.
    auto colon = text.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    out.host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (out.host.find(':') != std::string::npos) return std::nullopt;  // IPv6 needs brackets
  }
  if (out.host.empty() || !ToInt(port, out.port) || out.port < 1 || out.port > 65535) return std::nullopt;
  return out;
}

std::string DefaultDataDir() {
  // A variable that is unset, empty or not an absolute path is passed over, and the next choice is
  // tried.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return std::string(xdg) + "/mafia";
  if (const char* home = std::getenv("HOME"); home && *home == '/')
    return std::string(home) + "/.local/share/mafia";
  return "mafia-data";
}

std::string ServiceUsage() {
  return "services:            [--data-dir DIR] [--server URL] [--ca-file FILE] [--broker HOST:PORT]\n"
         "                    [--voice HOST:PORT] [--voice-cert FILE] [--voice-domain NAME] [--banner URL]\n"
         "                    [--voice-gated] [--night-voice HOST:PORT]\n"
         "                    [--refuse-permission LIST] [--no-push]\n"
         "scripted player:     [--script play --outbox FILE] [--phone NUMBER] [--player-name NAME]\n"
         "                    [--game ID] [--script-timeout SECONDS] [--script-until seated|game-over]\n"
         "                    [--script-seed N]\n";
}

SplitOptions ParseServiceOptions(const std::vector<std::string>& args) {
  static const std::set<std::string> kWithValue = {
      "--data-dir",     "--server", "--ca-file",           "--broker", "--voice",  "--voice-cert",
      "--voice-domain", "--night-voice", "--banner", "--refuse-permission", "--script", "--outbox", "--phone",
      "--player-name",  "--game",   "--script-timeout", "--script-until", "--script-seed"};
  SplitOptions split;
  ServiceOptions& o = split.services;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // There is no continue here: the flag is not in the value table, so it also lands in the rest
    // and the view's parser sees it too.
    if (a == "--help" || a == "-h") split.help = true;
    if (a == "--no-push") {
      o.no_push = true;
      continue;
    }
    if (a == "--voice-gated") {
      o.voice_gated = true;
      continue;
    }
    if (a.rfind("mafia://", 0) == 0) {  // the link the application is opened with
      o.deep_link = a;
      continue;
    }
    if (!kWithValue.count(a)) {
      split.rest.push_back(a);
      continue;
    }
    if (i + 1 >= args.size()) {
      split.error = a + " needs a value";
      return split;
    }
    // Moving the index past the value keeps the loop from reading it as a flag of its own. The
    // reference to the flag was bound before the step and still names the flag in error texts.
    const std::string& v = args[++i];
    auto fail = [&](const std::string& why) { split.error = a + ": " + why + ": " + v; };
    if (a == "--data-dir") {
      o.data_dir = v;
    } else if (a == "--server") {
      std::string base = v.empty() || v.back() == '/' ? v : v + "/";
      if (!foundation::IsValidDomain(base)) {
        fail("expected an http:// or https:// address");
        return split;
      }
      o.server = base;
    } else if (a == "--ca-file") {
      o.ca_file = v;
    } else if (a == "--broker" || a == "--voice" || a == "--night-voice") {
      auto hp = ParseHostPort(v);
      if (!hp) {
        fail("expected HOST:PORT");
        return split;
      }
      if (a == "--night-voice") {
        o.night_voice = *hp;
        o.voice_gated = true;
      } else {
        (a == "--broker" ? o.broker : o.voice) = *hp;
      }
    } else if (a == "--voice-cert") {
      o.voice_cert = v;
    } else if (a == "--voice-domain") {
      o.voice_domain = v;
    } else if (a == "--banner") {
      o.banner = v;
    } else if (a == "--refuse-permission") {
      o.refuse_permissions = v;
    } else if (a == "--script") {
      if (v != "play") {
        fail("the only script is 'play'");
        return split;
      }
      o.script = v;
    } else if (a == "--outbox") {
      o.outbox = v;
    } else if (a == "--phone") {
      if (v.size() != 11 || !IsDigits(v)) {
        fail("expected 11 digits");
        return split;
      }
      o.phone = v;
    } else if (a == "--player-name") {
      if (v.empty()) {
        fail("a name cannot be empty");
        return split;
      }
      o.player_name = v;
    } else if (a == "--game") {
      if (!ToInt(v, o.game) || o.game < 1) {
        fail("expected a game id");
        return split;
      }
    } else if (a == "--script-until") {
      if (v != "seated" && v != "game-over") {
        fail("expected seated or game-over");
        return split;
      }
      o.script_game_over = v == "game-over";
    } else if (a == "--script-seed") {
      // Read as a signed number first, so that a negative seed is refused instead of wrapping to a
      // large unsigned one.
      int seed = 0;
      if (!ToInt(v, seed) || seed < 0) {
        fail("expected a number");
        return split;
      }
      o.script_seed = static_cast<uint32_t>(seed);
    } else if (a == "--script-timeout") {
      if (!ToPositive(v, o.script_timeout)) {
        fail("expected seconds");
        return split;
      }
    }
  }
  // Checked after the loop because the two flags may come in either order.
  if (!o.script.empty() && o.outbox.empty()) split.error = "--script play needs --outbox FILE";
  if (!o.script.empty()) o.log_to_stderr = false;
  return split;
}

}  // namespace services
