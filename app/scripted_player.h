// A player with a script instead of fingers, for headless runs of the real client against a real stack:
// accept the terms, sign in by mobile number with the code from the server's SMS outbox, complete a new
// profile, pick a ranked game on the home screen once the voice service is ready, and take a seat in
// the room; on the way it visits every side screen. Every step goes through the widgets (typing into input fields, clicking buttons) exactly
// as a user would; the screens' controllers do the rest. Each step is printed, each screen shot.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "engine/routine.h"

namespace engine {
class Engine;
class Object;
}  // namespace engine

namespace app {

class ClientHost;
class ClientServices;

struct ScriptOptions {
  std::string outbox;  // the server's sms-outbox.jsonl
  std::string phone;   // empty: a fresh number
  std::string player_name = "بازیکن";
  int birth_year = 1375;
  int avatar = 3;  // preset 1..8
  int game = 1;    // the ranked game kind's id (its row in the list)
  double timeout = 120;
};

class ScriptedPlayer {
 public:
  ScriptedPlayer(ClientServices& services, ScriptOptions options, std::ostream& out);
  ~ScriptedPlayer();
  ScriptedPlayer(const ScriptedPlayer&) = delete;
  ScriptedPlayer& operator=(const ScriptedPlayer&) = delete;

  // Starts playing; ends the run through `host` with 0 once seated, 1 on a failure or the time limit.
  void Start(ClientHost& host);

  bool finished() const { return finished_; }
  int exit_code() const { return exit_code_; }

  // 11 digits starting "09", different for every process and second.
  static std::string FreshPhone();
  // The last code the outbox holds for `phone`, and how many it holds for it.
  struct OutboxEntry {
    int count = 0;
    std::string last_code;
  };
  static OutboxEntry ReadOutbox(const std::string& path, const std::string& phone);

 private:
  engine::Routine Play();
  engine::Task<> SignIn();
  engine::Task<> EnterNumberAndCode();
  engine::Task<> CompleteProfile();
  // Every side screen through the side menu, a picture of each, and back home.
  engine::Task<> VisitScreens();
  engine::Task<> HomeReady();
  engine::Task<> ScreenReady(std::string scene);
  engine::Task<> PickRankedGame();
  engine::Task<> TakeSeat();

  // Waits (frames keep running) until `done`; throws with `what` when the run's time is up.
  engine::Task<> Await(std::function<bool()> done, std::string what);
  // Waits `seconds` of real time.
  engine::Task<> Pause(double seconds);
  // Lets a freshly shown screen or panel start (its controller wires its buttons on start).
  engine::Task<> Settle(int frames = 3);

  engine::Object* Find(const std::string& path) const;
  bool Shown(const std::string& path) const;
  template <class C>
  C* Get(const std::string& path) const;
  void Type(const std::string& field, const std::string& text);
  void Click(const std::string& button);
  std::string Scene() const;
  std::string ResponseLine() const;
  // The sign-in screen's response line when it shows a failure (red), else "".
  std::string SignInFailure() const;

  void Say(const std::string& line);
  void Shoot(const std::string& name);
  void Finish(int code);

  ClientServices& services_;
  ScriptOptions options_;
  std::ostream& out_;
  ClientHost* host_ = nullptr;
  double deadline_ = 0;
  bool finished_ = false;
  int exit_code_ = 1;
  int shots_ = 0;
};

}  // namespace app
