// Rooms up to the start of a game and the doors into a running one: ranked matchmaking into waiting
// rooms, friendly lobbies with their owner, gods, moderators and ready states, membership checks, and
// the game's decision requests, which go to the game runner. Every event is built per recipient
// (room_views.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "server/answers.h"
#include "server/call.h"
#include "server/context.h"
#include "server/lobby_store.h"
#include "server/outbox.h"
#include "server/room_views.h"

namespace server {

namespace game {
class Runner;
}

class Rooms {
 public:
  explicit Rooms(Context& ctx);
  ~Rooms();

  Reply HasOpen(const Call& call);
  Reply CloseOpen(const Call& call);
  Reply ListFriendly(const Call& call);
  Reply CreateFriendly(const Call& call);
  Reply CheckPassword(const Call& call);
  Reply Join(const Call& call);
  Reply JoinFriendly(const Call& call);
  Reply CheckMe(const Call& call);
  Reply Leave(const Call& call);
  Reply List(const Call& call);
  Reply ReadyState(const Call& call);
  Reply CloseFriendly(const Call& call);
  Reply Start(const Call& call);
  // The decision requests of a running game (room_game_requests.cpp). Before a game runs only the
  // hosts' lobby actions ("changeadmin", "exile") do something.
  Reply Action(const Call& call);
  Reply Cards(const Call& call);
  Reply Next(const Call& call);
  Reply Pause(const Call& call);
  Reply Cleaner(const Call& call);
  Reply Telemetry(const Call& call);

  // Presence changes seen on rooms/+/presence/+ (the broker thread).
  void OnPresence(const std::string& topic, const std::string& payload);
  // After a restart no game runner holds the games that were running: they end with "LobbyClosed".
  void CloseInterruptedGames();

  game::Runner& runner() { return *runner_; }

 private:
  // A game still to be played out: begun and not yet won. A won game runs only its closing talk
  // before the room closes, and is nobody's unfinished game any more.
  bool Unfinished(const LobbyRow& lobby) const;
  // Takes the account out of a lobby that has not started (seats close up behind it).
  void RemoveFromWaiting(const LobbyRow& lobby, int64_t account, Batch* batch);
  void Close(const LobbyRow& lobby, Batch* batch);
  // Deals the roles of a full room: ranked when the last seat is taken (the role cards are shown
  // before the start), friendly when the owner starts.
  void DealRoles(const LobbyRow& lobby);
  void BeginGame(LobbyRow lobby, Batch* batch);
  // A full ranked room starts at this deadline even if a client never asked (a dead client must
  // not hold the others).
  void ArmStartDeadline(const LobbyRow& lobby);
  void StartAtDeadline(int64_t lobby_id, uint64_t fill);
  void LeaveOtherWaiting(int64_t account, int64_t keep_lobby, Batch* batch);
  void AddRoster(const LobbyRow& lobby, Batch* batch);
  void AddActivity(const LobbyRow& lobby, const std::vector<int64_t>& recipients, const rec::Data& data,
                   Batch* batch);
  void Flush(Batch* batch);
  rec::Data RosterAnswer(const LobbyRow& lobby, int64_t recipient);

  // The common checks of a decision request: a valid channel, a running room, a member.
  struct Caller;
  std::optional<Caller> FindCaller(const Call& call, Reply* refusal);

  Context& ctx_;
  LobbyStore store_;
  RoomViews views_;
  std::unique_ptr<game::Runner> runner_;
  std::mutex presence_mutex_;
  std::map<std::string, std::set<std::string>> present_;  // channel -> client ids seen entering
  std::map<int64_t, uint64_t> fills_;  // ranked lobby -> how often it filled (under the database lock)
};

}  // namespace server
