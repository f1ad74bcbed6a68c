// A player with a script instead of fingers, for headless runs of the real client against a real
// stack: accept the terms, sign in by mobile number with the code from the server's SMS outbox,
// complete a new profile, pick a ranked game on the home screen once the voice service is ready, take
// a seat, and (when asked) play the game through to its end and back home. Every step goes through the
// widgets (typing into input fields, pressing buttons) exactly as a user would; the screens'
// controllers do the rest. The desktop's scripted player and the bots (mafia-bot) both run it.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "bots/screen_driver.h"
#include "bots/speech.h"
#include "engine/routine.h"

namespace services {
class ClientServices;
}

namespace bots {

class TablePlayer;

struct ScriptOptions {
  std::string outbox;  // the server's sms-outbox.jsonl
  std::string phone;   // empty: a fresh number
  std::string player_name = "بازیکن";
  int birth_year = 1375;
  int avatar = 3;  // preset 1..8
  int game = 1;    // the ranked game kind's id (its row in the list)
  double timeout = 120;        // sign-in and entry, on the engine's clock
  double game_timeout = 1800;  // the game itself, once seated
  enum class Until { kSeated, kGameOver };
  Until until = Until::kSeated;
  uint32_t seed = 1;         // the table choices
  bool speak = true;         // say a line on each turn (when lines were generated)
  std::string speech_dir;    // empty: the build's
  // Where the player sits down: a ranked room through the home screen's list, or a friendly lobby
  // through the home screen's lobby box: its owner creates it (scenario, name, password), players find
  // it by its name in the lobby list and join it (with the password), gods once it is full and under way.
  enum class Entry { kRanked, kFriendlyOwner, kFriendlyPlayer, kFriendlyGod };
  Entry entry = Entry::kRanked;
  std::string friendly_scenario = "چهار نفره";
  std::string lobby_name;
  std::string lobby_password;
  // On the way to the game, every side screen through the side menu, the friendly lobbies and a new
  // scenario, with a picture of each (the desktop's scripted player).
  bool visit_screens = false;
  std::string prefix = "play";  // the progress lines' "[prefix]"
  double clock_scale = 1;       // the engine's clock runs this much faster than real time (messages say real seconds)
};

class PlayerScript {
 public:
  PlayerScript(services::ClientServices& services, ScriptOptions options, std::ostream& out);
  ~PlayerScript();
  PlayerScript(const PlayerScript&) = delete;
  PlayerScript& operator=(const PlayerScript&) = delete;

  // A picture of the screen as it is now, named `name` (optional; the desktop writes a PNG).
  std::function<void(const std::string& name)> shoot;
  // Called once with the run's end: 0 done, 1 failed or out of time.
  std::function<void(int code)> on_finish;

  void Start();
  bool finished() const { return finished_; }
  int exit_code() const { return exit_code_; }
  const ScriptOptions& options() const { return options_; }
  // The game's end step seen before leaving the room ("whites_won", ...); empty before.
  const std::string& result() const { return result_; }

  // 11 digits starting "09", different for every process and second.
  static std::string FreshPhone();
  // The last code the outbox holds for `phone`, and how many it holds for it.
  struct OutboxEntry {
    int count = 0;
    std::string last_code;
  };
  static OutboxEntry ReadOutbox(const std::string& path, const std::string& phone);

  void Say(const std::string& line);

 private:
  engine::Routine Play();
  engine::Task<> SignIn();
  engine::Task<> EnterNumberAndCode();
  engine::Task<> CompleteProfile();
  engine::Task<> PickRankedGame();
  engine::Task<> EnterFriendlyLobby();
  engine::Task<> CreateFriendlyLobby();
  // Finds the lobby in the list and presses its row; a god waits until it is full. True when the
  // room took the player (a god refused before the game starts is sent home and tries again).
  engine::Task<bool> JoinFriendlyLobby();
  engine::Task<> ShowLobbyList();
  // The row of the lobby named `lobby_name` in the list ("" when it is not listed), and whether it is full.
  std::string LobbyRow(bool* full) const;
  // Every side screen through the side menu, a picture of each, and back home.
  engine::Task<> VisitScreens();
  engine::Task<> HomeReady();
  engine::Task<> ScreenReady(std::string scene);
  engine::Task<> TakeSeat();
  engine::Task<> PlayGame();

  std::string ResponseLine() const;
  // The sign-in screen's response line when it shows a failure (red), else "".
  std::string SignInFailure() const;
  void Shoot(const std::string& name);
  void Finish(int code);

  services::ClientServices& services_;
  ScriptOptions options_;
  std::ostream& out_;
  ScreenDriver driver_;
  std::unique_ptr<TablePlayer> table_;
  std::string result_;
  bool finished_ = false;
  int exit_code_ = 1;
};

}  // namespace bots
