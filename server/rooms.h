// Rooms up to the start of a game: ranked matchmaking into waiting rooms, friendly lobbies with their
// owner, gods, moderators and ready states, membership checks, and the room events that go with
// them. Every event is built per recipient from what that recipient may know: a player sees its own
// role only, a god sees every role.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "server/answers.h"
#include "server/call.h"
#include "server/context.h"
#include "server/event_queue.h"

namespace server {

struct LobbyRow {
  int64_t id = 0;
  bool friendly = false;
  std::optional<int64_t> kind_id;
  int64_t scenario_id = 0;
  std::string name;
  std::optional<int64_t> owner_id;
  std::optional<std::string> password_hash;
  std::string state;
  std::string channel;
  int seats = 0;
  std::optional<int64_t> god1, god2, moderator1, moderator2;
  std::optional<std::string> cards[5];

  bool IsGod(int64_t account) const { return god1 == account || god2 == account; }
  bool IsModerator(int64_t account) const { return moderator1 == account || moderator2 == account; }
};

struct SeatRow {
  int seat = 0;
  std::optional<int64_t> account;
  std::optional<int64_t> role_id;
  std::string state = "in_game";
  bool ready = false;
  bool started = false;
  std::optional<std::string> joined_at;
};

class Rooms {
 public:
  explicit Rooms(Context& ctx) : ctx_(ctx) {}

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
  // The in-game request family (actions, cleaner, cards, next, telemetry, pause). Before a game
  // runs only the hosts' lobby actions ("changeadmin", "exile") do something.
  Reply Action(const Call& call);
  Reply GameRequest(const Call& call);

  // Presence changes seen on rooms/+/presence/+ (the broker thread).
  void OnPresence(const std::string& topic, const std::string& payload);
  // After a restart no game runner holds the games that were running: they end with "LobbyClosed".
  void CloseInterruptedGames();

 private:
  struct Membership {
    LobbyRow lobby;
    std::optional<int> seat;  // seated, or a god of the lobby
  };
  using Batch = std::vector<Outgoing>;

  std::optional<LobbyRow> LoadLobby(int64_t id);
  std::optional<LobbyRow> LoadLobbyByChannel(const std::string& channel);
  std::vector<SeatRow> LoadSeats(int64_t lobby_id);
  std::vector<Membership> Memberships(int64_t account);
  std::vector<int64_t> Members(const LobbyRow& lobby, const std::vector<SeatRow>& seats);

  struct RosterCache;
  // `cache` lets one change build every member's copy from one read of the accounts and roles.
  json RosterFor(const LobbyRow& lobby, const std::vector<SeatRow>& seats, int64_t recipient,
                 RosterCache* cache = nullptr);
  void AddRoster(const LobbyRow& lobby, Batch* batch);
  void AddActivity(const LobbyRow& lobby, const std::vector<int64_t>& recipients, json data, Batch* batch);
  void AddEvent(const LobbyRow& lobby, int64_t recipient, const std::string& event, const json& data, Batch* batch);

  // Takes the account out of a lobby that has not started (seats close up behind it).
  void RemoveFromWaiting(const LobbyRow& lobby, int64_t account, Batch* batch);
  void Close(const LobbyRow& lobby, Batch* batch);
  void BeginGame(LobbyRow lobby, Batch* batch);
  void LeaveOtherWaiting(int64_t account, int64_t keep_lobby, Batch* batch);
  std::optional<int> FreeSeat(int64_t lobby_id);
  void Flush(Batch* batch);

  Context& ctx_;
  std::mutex presence_mutex_;
  std::map<std::string, std::set<std::string>> present_;  // channel -> client ids seen entering
};

}  // namespace server
