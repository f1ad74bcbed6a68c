// The game runner: every running room's steps on one scheduler. A room begins when the lobby
// handlers start it; from then on its steps follow one another by their timers and by the players'
// decisions, which the HTTP threads post to the scheduler and wait for, so a room's decisions and
// timers are applied in one order. Each step goes out per recipient: "speakers" and "listeners"
// first, then "states", every copy built from what that recipient may know.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/answers.h"
#include "server/context.h"
#include "server/game/narration.h"
#include "server/game/rules.h"
#include "server/game/scheduler.h"
#include "server/game/table.h"
#include "server/lobby_store.h"
#include "server/outbox.h"
#include "server/room_views.h"

namespace server::game {

// A decision request as the lobby handlers checked it: who asks (from the token), and what.
struct Decision {
  enum class Kind { Action, Cards, Next, Pause, Cleaner, Telemetry };
  Kind kind = Kind::Action;
  int64_t account = 0;
  std::optional<int> seat;  // the caller's own seat (never the one in the path)
  bool god = false;
  bool owner = false;
  bool moderator = false;
  std::string act, target, role;  // action/{act}/{seat}/{target}[/{role}]
  std::string card;               // cards/{card}/{seat}/{slot}
  int slot = 0;
  std::string checksum;           // next, pause
};

class Runner {
 public:
  explicit Runner(Context& ctx);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Called by the lobby handlers under the database lock; returns at once. A friendly game waits
  // for its players' role cards before the first step.
  void Begin(const LobbyRow& lobby, const std::vector<SeatRow>& seats);
  // Called without the database lock: waits for the room's answer.
  Reply Decide(int64_t lobby_id, Decision decision);
  // The running game's part of a roster (null when the room is not running here).
  std::optional<RunningView> View(int64_t lobby_id) const;
  // Who the caller is in a room running here, without the database: its seat (none for a god) and
  // its hosting rights. Null when the room is not running here or the caller is no member.
  struct Member {
    int64_t lobby_id = 0;
    std::optional<int> seat;
    bool god = false, owner = false, moderator = false;
  };
  std::optional<Member> MemberOf(const std::string& channel, int64_t account) const;
  // A seated player abandoned the game from the home screen.
  void Abandon(int64_t lobby_id, int seat);
  // Presence of a seated player (true: entered or updated, on every connection). A drop keeps the seat
  // for a grace window; every presence sends the player the step on the table again.
  void Presence(int64_t lobby_id, int seat, bool present);
  // The lobby gained or lost a god or moderator while running.
  void SetHosts(int64_t lobby_id, std::vector<int64_t> gods, std::vector<int64_t> moderators);
  // The room was closed from outside (owner): its timers stop.
  void Forget(int64_t lobby_id);
  // A host handed the seat the floor for the step on the table, or took it back (the gesture
  // toggles, as on the clients); the voice gate lets it speak until the step ends.
  void GiveFloor(int64_t lobby_id, int seat);

  Scheduler& scheduler() { return scheduler_; }
  const Narration& narration() const { return narration_; }
  size_t running() const;
  double CpuSeconds() const { return scheduler_.CpuSeconds(); }

 private:
  // ---- the step machine (runner.cpp) ----
  void Open(Table& t, Planned next);
  // The step just opened, in the log, when the game is seeded (a replay to compare).
  void TraceStep(const Table& t) const;
  void Advance(Table& t);
  void ArmTimer(Table& t, double game_seconds);
  void OnTimer(int64_t lobby_id, std::string checksum);
  double NarrationOf(const Table& t) const;
  int ActionTimeOf(const Table& t) const;
  void PublishStep(Table& t);
  void RefreshView(const Table& t);
  Table* Find(int64_t lobby_id);

  // ---- the day (day_flow.cpp) ----
  void PlanBlindDay(Table& t);
  void PlanDay(Table& t);
  void PlanJudgement(Table& t);
  void AfterStep(Table& t, wire::Step ended);
  std::vector<int> TurnOrder(const Table& t) const;
  Reply DayAction(Table& t, const Decision& d, wire::Act act, int target);
  Reply Cards(Table& t, const Decision& d);
  Reply Next(Table& t, const Decision& d);
  Reply Pause(Table& t, const Decision& d);
  Reply HostExile(Table& t, const Decision& d);

  // ---- the night (night_flow.cpp) ----
  void PlanNight(Table& t);
  void OpenNightStep(Table& t);
  void CloseNightStep(Table& t);
  void Dawn(Table& t);
  Reply NightAction(Table& t, const Decision& d, int target);

  // ---- the end (game_end.cpp) ----
  // Publishes an outcome's activities; true when the game goes on.
  bool Apply(Table& t, Outcome outcome, Batch* batch);
  void Finish(Table& t, Winner winner);
  // The seat leaves the running game (abandoned, exiled by a host, or gone past the grace
  // window; `charge` takes the abandonment cost).
  void Drop(Table& t, int seat, bool charge);

  // ---- what each recipient sees (step_views.cpp) ----
  // Every recipient's copy of the step on the table (or only `only`'s).
  void AddStepMessages(const Table& t, Batch* batch, std::optional<int64_t> only = std::nullopt) const;
  void AddActivity(const Table& t, const Activity& a, Batch* batch) const;
  void AddToAll(const Table& t, const rec::Data& data, Batch* batch) const;
  void AddConnectionStates(const Table& t, Batch* batch) const;
  void AddToSeats(const Table& t, const std::vector<int>& seats, const rec::Data& data, Batch* batch) const;
  std::vector<int64_t> Everyone(const Table& t) const;
  void Send(Batch* batch) const;

  Context& ctx_;
  Scheduler scheduler_;
  Narration narration_;
  std::map<int64_t, std::unique_ptr<Table>> tables_;  // scheduler thread only
  // Kept in step with the tables for the HTTP threads (the lobby handlers read them).
  struct Roster {
    int64_t lobby_id = 0;
    std::map<int64_t, int> seats;  // account -> seat, players still in the game's room
    std::vector<int64_t> gods, moderators;
    std::optional<int64_t> owner;
  };
  void RefreshRoster(const Table& t);
  mutable std::mutex views_mutex_;
  std::map<int64_t, RunningView> views_;
  std::map<std::string, Roster> rosters_;  // by channel
};

}  // namespace server::game
