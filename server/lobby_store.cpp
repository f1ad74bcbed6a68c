/*
 * Turns rows of the lobbies and seats tables into structs for the room code. The lobby queries
 * share one column list and one reader, Columns and Read, which must change together because Read
 * goes by position. Memberships adds one more column behind that list, and MembershipIn filters
 * its result, so both follow the same rule of who belongs to a lobby.
 */
#include "server/lobby_store.h"

#include <algorithm>

namespace server {

const char* LobbyStore::Columns() {
  return "id, friendly, game_kind_id, scenario_id, name, owner_id, password_hash, state, channel, seats, god1, god2, "
         "moderator1, moderator2, card0, card1, card2, card3, card4";
}

LobbyRow LobbyStore::Read(Statement& st) {
  LobbyRow l;
  l.id = st.Int(0);
  l.friendly = st.Int(1) != 0;
  l.kind_id = st.OptInt(2);
  l.scenario_id = st.Int(3);
  l.name = st.Text(4);
  l.owner_id = st.OptInt(5);
  l.password_hash = st.OptText(6);
  l.state = st.Text(7);
  l.channel = st.Text(8);
  l.seats = static_cast<int>(st.Int(9));
  l.god1 = st.OptInt(10);
  l.god2 = st.OptInt(11);
  l.moderator1 = st.OptInt(12);
  l.moderator2 = st.OptInt(13);
  // The cards are the last five of the 19 shared columns, 14 to 18, so a query that appends its
  // own column finds it at 19.
  for (int k = 0; k < 5; ++k) l.cards[k] = st.OptText(14 + k);
  return l;
}

std::optional<LobbyRow> LobbyStore::Load(int64_t id) {
  Statement st(db_, std::string("SELECT ") + Columns() + " FROM lobbies WHERE id = ?");
  st.Bind(1, id);
  if (!st.Step()) return std::nullopt;
  return Read(st);
}

// The schema declares channel UNIQUE, so the single Step sees the only possible match.
std::optional<LobbyRow> LobbyStore::LoadByChannel(const std::string& channel) {
  Statement st(db_, std::string("SELECT ") + Columns() + " FROM lobbies WHERE channel = ?");
  st.Bind(1, channel);
  if (!st.Step()) return std::nullopt;
  return Read(st);
}

// Rows of empty seats and of players who left are returned too; a caller that wants present
// players must test account and state, as Members does.
std::vector<SeatRow> LobbyStore::Seats(int64_t lobby_id) {
  Statement st(db_,
               "SELECT seat, account_id, role_id, state, ready, started, joined_at FROM seats WHERE lobby_id = ? "
               "ORDER BY seat");
  st.Bind(1, lobby_id);
  std::vector<SeatRow> out;
  while (st.Step()) {
    SeatRow s;
    s.seat = static_cast<int>(st.Int(0));
    s.account = st.OptInt(1);
    s.role_id = st.OptInt(2);
    s.state = st.Text(3);
    s.ready = st.Int(4) != 0;
    s.started = st.Int(5) != 0;
    s.joined_at = st.OptText(6);
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<Membership> LobbyStore::Memberships(int64_t account) {
  std::vector<Membership> out;
  // ?1 stands in several places but is one parameter, so a single Bind fills them all. The inner
  // SELECT yields at most one seat, as a unique index allows an account one seat per lobby.
  Statement st(db_,
               std::string("SELECT ") + Columns() +
                   ", (SELECT seat FROM seats s WHERE s.lobby_id = lobbies.id AND s.account_id = ?1 AND "
                   "s.state != 'left') FROM lobbies WHERE state IN ('created', 'playing') AND "
                   "(god1 = ?1 OR god2 = ?1 OR EXISTS (SELECT 1 FROM seats s WHERE s.lobby_id = lobbies.id AND "
                   "s.account_id = ?1 AND s.state != 'left')) ORDER BY id");
  st.Bind(1, account);
  while (st.Step()) {
    Membership m;
    m.lobby = Read(st);
    // NULL here means a god without a seat: the lobby still counts, and seat stays empty.
    if (!st.IsNull(19)) m.seat = static_cast<int>(st.Int(19));
    out.push_back(std::move(m));
  }
  return out;
}

// A closed lobby, or one the account has left, gives nullopt even though its row still exists.
std::optional<Membership> LobbyStore::MembershipIn(int64_t account, int64_t lobby_id) {
  for (auto& m : Memberships(account))
    if (m.lobby.id == lobby_id) return m;
  return std::nullopt;
}

std::vector<int64_t> LobbyStore::Members(const LobbyRow& lobby, const std::vector<SeatRow>& seats) {
  std::vector<int64_t> out;
  for (const auto& s : seats)
    if (s.account && s.state != "left") out.push_back(*s.account);
  // A god may also hold a seat, or fill both god places, and must be listed once: seats 100001 and
  // 100002 with god1 100002 give two ids, not three. Moderators are not added.
  for (auto god : {lobby.god1, lobby.god2})
    if (god && std::find(out.begin(), out.end(), *god) == out.end()) out.push_back(*god);
  return out;
}

std::optional<int> LobbyStore::FreeSeat(int64_t lobby_id) {
  Statement st(db_, "SELECT MIN(seat) FROM seats WHERE lobby_id = ? AND account_id IS NULL");
  st.Bind(1, lobby_id);
  // MIN over no rows still returns one row holding NULL, so a full lobby is recognised by IsNull,
  // not by Step. With seats 2 and 4 free the answer is 2.
  if (st.Step() && !st.IsNull(0)) return static_cast<int>(st.Int(0));
  return std::nullopt;
}

std::vector<LobbyRow> LobbyStore::InState(const std::string& state) {
  Statement st(db_, std::string("SELECT ") + Columns() + " FROM lobbies WHERE state = ? ORDER BY id");
  st.Bind(1, state);
  std::vector<LobbyRow> out;
  while (st.Step()) out.push_back(Read(st));
  return out;
}

}  // namespace server
