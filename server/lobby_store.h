// The rooms as stored: lobby rows, their seats, who belongs where. Reads only; every caller holds
// the database lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/database.h"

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

struct Membership {
  LobbyRow lobby;
  std::optional<int> seat;  // seated, or a god of the lobby
};

class LobbyStore {
 public:
  explicit LobbyStore(Database& db) : db_(db) {}

  // The column list every lobby query selects, in the order Read expects.
  static const char* Columns();
  static LobbyRow Read(Statement& st);

  std::optional<LobbyRow> Load(int64_t id);
  std::optional<LobbyRow> LoadByChannel(const std::string& channel);
  std::vector<SeatRow> Seats(int64_t lobby_id);
  // Lobbies waiting or running that the account sits in or watches as a god.
  std::vector<Membership> Memberships(int64_t account);
  std::optional<Membership> MembershipIn(int64_t account, int64_t lobby_id);
  // Seated accounts (not those who left) and the gods: everyone a room event goes to.
  static std::vector<int64_t> Members(const LobbyRow& lobby, const std::vector<SeatRow>& seats);
  std::optional<int> FreeSeat(int64_t lobby_id);
  std::vector<LobbyRow> InState(const std::string& state);

 private:
  Database& db_;
};

}  // namespace server
