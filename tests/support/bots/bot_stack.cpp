/*
 * Starts a private broker, voice server and game server, and runs bot processes against them.
 * BotStack builds the servers and turns their addresses into command-line flags; a Bot adds its
 * own phone, data folder and options to those flags and starts the process. Tests then follow a
 * bot through its output and log files. A Bot keeps a reference to its stack, so the stack must
 * outlive it.
 */
#include "tests/support/bots/bot_stack.h"

#include <chrono>
#include <sstream>
#include <thread>

namespace testsupport {

namespace {
GameServerOptions ServerOptions(const BotStackOptions& o, Broker& broker, const MumbleServer& voice) {
  GameServerOptions s;
  s.time_scale = o.time_scale;
  // A plain pointer, which owns nothing. BotStack declares `broker_` before `server_`, so the
  // broker is built first and destroyed after the server.
  s.broker = &broker;
  s.extra_args = o.server_args;
  if (o.voice_gate) {
    for (auto& a : voice.GateArgs()) s.extra_args.push_back(a);
  } else {
    s.extra_args.push_back("--voice");
    s.extra_args.push_back(voice.host() + ":" + std::to_string(voice.port()));
  }
  return s;
}

MumbleServer::Options VoiceOptions(const BotStackOptions& o) {
  MumbleServer::Options v;
  v.gate = o.voice_gate;
  return v;
}
}  // namespace

// `options_` is declared before `voice_`, so it is filled before VoiceOptions reads it. The game
// server comes last, since its flags need the voice server's details.
BotStack::BotStack(BotStackOptions options) : options_(std::move(options)), voice_(VoiceOptions(options_)) {
  server_ = std::make_unique<GameServer>(ServerOptions(options_, broker_, voice_));
}

std::vector<std::string> BotStack::StackArgs() const {
  std::vector<std::string> args = {"--server",     server_->base(),
          "--outbox",     server_->outbox_path(),
          "--broker",     broker_.host() + ":" + std::to_string(broker_.port()),
          "--voice",      voice_.host() + ":" + std::to_string(voice_.port()),
          "--voice-cert", voice_.cert_file(),
          "--voice-domain", MumbleServer::kCertName,
          "--time-scale", std::to_string(options_.time_scale)};
  if (options_.voice_gate) {
    args.push_back("--night-voice");
    args.push_back(voice_.host() + ":" + std::to_string(voice_.night_port()));
  }
  return args;
}

std::string BotStack::NextAddress() {
  if (!options_.own_addresses) return {};
  const int n = addresses_given_++;
  // The last part runs from 1 to 250, then the third goes up: n = 0 ends in 0.1, n = 249 in 0.250
  // and n = 250 in 1.1.
  return "127.10." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1);
}

Bot::Bot(BotStack& stack, BotSpec spec) : stack_(stack), spec_(std::move(spec)), dir_("mafia-bot") {
  data_dir_ = dir_.file("data");
  out_path_ = dir_.file("bot.out");
  phone_ = GameServer::NewPhone();
  address_ = stack_.NextAddress();
  Start();
}

Bot::~Bot() {
  if (process_) process_->Stop(15, 5);
}

// Does nothing while the process runs. A restart reuses the folder, phone and address set in the
// constructor, which is why those are filled in before its call here.
void Bot::Start() {
  if (running()) return;
  std::vector<std::string> argv = {MAFIA_BOT_BINARY};
  for (auto& a : stack_.StackArgs()) argv.push_back(a);
  for (std::string a : {"--data-dir", data_dir_.c_str(), "--phone", phone_.c_str(), "--player-name",
                        spec_.name.c_str()})
    argv.push_back(a);
  argv.insert(argv.end(), {"--seed", std::to_string(spec_.seed), "--game", std::to_string(spec_.game), "--until",
                           spec_.until_game_over ? "game-over" : "seated", "--timeout", std::to_string(spec_.timeout),
                           "--game-timeout", std::to_string(spec_.game_timeout)});
  if (!spec_.speak) argv.push_back("--no-speech");
  for (auto& a : spec_.extra_args) argv.push_back(a);
  std::map<std::string, std::string> env = {{"XDG_RUNTIME_DIR", dir_.path()}};
  if (!address_.empty()) {
    env["LD_PRELOAD"] = MAFIA_BOT_SOURCE_ADDRESS_LIB;
    env["MAFIA_SOURCE_ADDRESS"] = address_;
  }
  process_ = std::make_unique<ChildProcess>(argv, out_path_, env);
}

void Bot::Kill() {
  if (process_) process_->Stop(9, 1);
}

std::string Bot::LogTail(int count) const {
  const std::string text = log();
  size_t at = text.size();
  while (count-- > 0 && at > 0) {
    size_t nl = text.rfind('\n', at - 1);
    if (nl == std::string::npos) return text;
    at = nl;
  }
  return text.substr(at);
}

std::string Bot::LastLine(const std::string& prefix) const {
  std::istringstream in(output());
  std::string line, found;
  const std::string head = "[bot] " + prefix;
  // Later matches overwrite earlier ones, and the head must stand at the line's start. With prefix
  // "game", the line "[bot] game 3" gives " 3", space included.
  while (std::getline(in, line))
    if (line.rfind(head, 0) == 0) found = line.substr(head.size());
  return found;
}

bool WaitForBots(std::vector<std::unique_ptr<Bot>>& bots, bool (*done)(Bot&), double seconds) {
  return WaitFor(
      [&] {
        // All bots must pass in the same round: one that passed earlier is asked again, and an
        // empty list passes.
        for (auto& b : bots)
          if (!done(*b)) return false;
        return true;
      },
      seconds);
}

}  // namespace testsupport
