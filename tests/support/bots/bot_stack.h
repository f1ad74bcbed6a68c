// Bots at a real table: a broker, a voice server and a game server of their own (at a chosen time
// scale), and mafia-bot processes pointed at them, each with its own data folder and output file.
// A bot can be killed and started again on the same folder, as a phone that lost its app would.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/broker/broker.h"
#include "tests/support/mumble/mumble_server.h"
#include "tests/support/process.h"
#include "tests/support/server/game_server.h"

namespace testsupport {

struct BotStackOptions {
  double time_scale = 1;
  std::vector<std::string> server_args;
  // The voice server obeys the game (the game server's gate): bots sign in with their token, wait
  // for the server's room channels, and the dark team talks on the night server.
  bool voice_gate = false;
  // Each bot connects from a loopback address of its own (127.10.x.y), as each phone has its own
  // address, instead of all from 127.0.0.1.
  bool own_addresses = false;
};

class BotStack {
 public:
  explicit BotStack(BotStackOptions options = {});
  double time_scale() const { return options_.time_scale; }
  Broker& broker() { return broker_; }
  MumbleServer& voice() { return voice_; }
  GameServer& server() { return *server_; }
  // The flags that point a bot at this stack.
  std::vector<std::string> StackArgs() const;
  // The next bot's own source address ("" when the bots share 127.0.0.1).
  std::string NextAddress();

 private:
  BotStackOptions options_;
  int addresses_given_ = 0;
  Broker broker_;
  MumbleServer voice_;
  std::unique_ptr<GameServer> server_;
};

struct BotSpec {
  std::string name = "ربات";
  uint32_t seed = 1;
  int game = 1;
  bool until_game_over = true;
  bool speak = false;
  double timeout = 120;
  double game_timeout = 1800;
  std::vector<std::string> extra_args;
};

class Bot {
 public:
  Bot(BotStack& stack, BotSpec spec);
  ~Bot();
  Bot(const Bot&) = delete;
  Bot& operator=(const Bot&) = delete;

  // (Re)starts the process on the bot's data folder; its output is appended to the same file.
  void Start();
  // SIGKILL: no goodbye to the broker or the voice server.
  void Kill();
  bool running() { return process_ && process_->Running(); }
  // -1 while it runs.
  int exit_code() { return process_ ? process_->exit_code() : -1; }
  std::string output() const { return ReadFile(out_path_); }
  bool Says(const std::string& text) const { return output().find(text) != std::string::npos; }
  // The text after the last "[bot] <prefix>" line's prefix, "" when there is none.
  std::string LastLine(const std::string& prefix) const;
  const std::string& data_dir() const { return data_dir_; }
  // The address it connects from ("" for 127.0.0.1); a restarted bot keeps it, as a phone would.
  const std::string& address() const { return address_; }
  const BotSpec& spec() const { return spec_; }
  std::string log() const { return ReadFile(data_dir_ + "/debug.log"); }
  // The last `count` lines of its client's log: they tell why a failed bot's room sent it away.
  std::string LogTail(int count) const;

 private:
  BotStack& stack_;
  BotSpec spec_;
  TempDir dir_;
  std::string data_dir_;
  std::string out_path_;
  std::string phone_;
  std::string address_;
  std::unique_ptr<ChildProcess> process_;
};

// Waits (real time) until `done` holds for every bot or `seconds` pass; returns whether it held.
bool WaitForBots(std::vector<std::unique_ptr<Bot>>& bots, bool (*done)(Bot&), double seconds);

}  // namespace testsupport
