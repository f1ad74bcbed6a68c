/*
 * Builds the roster of a room as one recipient may see it: the seated players, the gods, the
 * room's settings and, while a game runs, its step and time. RosterFor walks the seats and then
 * the gods, taking account and role rows through a cache, and AddRoster calls it once per member
 * with one cache for all of them. Both need a lobby and seats read at the same moment, since
 * nothing here reads them again.
 */
#include "server/room_views.h"

namespace server {

namespace {
const char* kUnknownRoleIcon = "static/roles/unknown.png";

// The record's fields are 32-bit, so ids are narrowed here; an empty column stays absent and does
// not become 0.
rec::OptInt Opt(const std::optional<int64_t>& v) {
  return v ? rec::OptInt(static_cast<int32_t>(*v)) : std::nullopt;
}
rec::Text AvatarText(const Context& ctx, const AccountRow& a) {
  json url = AvatarUrl(ctx, a);
  return url.is_string() ? rec::Text(url.get<std::string>()) : std::nullopt;
}
}  // namespace

// A failed load is cached too, as an empty optional, so a missing account costs one query. The
// reference stays valid while more ids are added, because inserting into a std::map does not move
// its nodes.
const std::optional<AccountRow>& RoomViews::Account(Cache& cache, int64_t id) {
  auto it = cache.accounts.find(id);
  if (it == cache.accounts.end()) it = cache.accounts.emplace(id, LoadAccount(*ctx_.db, id)).first;
  return it->second;
}

const std::optional<RoleRow>& RoomViews::Role(Cache& cache, int64_t id) {
  auto it = cache.roles.find(id);
  if (it == cache.roles.end()) it = cache.roles.emplace(id, LoadRole(*ctx_.db, id)).first;
  return it->second;
}

rec::Data RoomViews::RosterFor(const LobbyRow& lobby, const std::vector<SeatRow>& seats, int64_t recipient,
                               const RunningView* running, Cache* shared) {
  Cache local;
  Cache& cache = shared ? *shared : local;
  const bool god = lobby.IsGod(recipient);
  const bool playing = lobby.state == "playing";
  rec::Data data;
  data.players.emplace();
  for (const auto& s : seats) {
    // A waiting room lists who sits; a running game lists every seat in seat order, since seat
    // numbers everywhere in the game are positions in this list.
    if (!s.account || (!playing && s.state == "left")) continue;
    const auto& account = Account(cache, *s.account);
    if (!account) continue;
    const bool own = *s.account == recipient;
    std::optional<RoleRow> role;
    // For a seat that is not the recipient's own, and when the recipient is no god, role stays
    // empty: the icon then falls back to the unknown one, and side, role and role_name are left
    // unset below.
    if ((own || god) && s.role_id) role = Role(cache, *s.role_id);
    rec::Players p;
    p.connection = std::to_string(*s.account);
    p.id = static_cast<int32_t>(*s.account);
    p.name = account->name;
    p.avatar = AvatarText(ctx_, *account);
    p.order = s.seat;
    // With a running game the live state at index s.seat wins; where seat_states is empty or too
    // short, say 10 entries and seat 10, the stored state is used.
    p.state = running && static_cast<size_t>(s.seat) < running->seat_states.size() ? running->seat_states[s.seat]
                                                                                    : s.state;
    p.is_owner = lobby.owner_id == *s.account;
    p.is_moderator = lobby.IsModerator(*s.account);
    p.icon = ctx_.Url(role ? role->icon : kUnknownRoleIcon);
    if (role) {
      p.side = SideWord(role->side);
      p.role = static_cast<int32_t>(role->id);
      p.role_name = role->name;
    }
    // The recipient's own role is repeated at the top level; a god without a seat leaves these
    // three fields unset.
    if (own && role) {
      data.role_id = static_cast<int32_t>(role->id);
      data.role_name = role->name;
      data.side = SideWord(role->side);
    }
    data.players->push_back(std::move(p));
  }
  data.gods.emplace();
  for (auto g : {lobby.god1, lobby.god2}) {
    if (!g) continue;
    const auto& account = Account(cache, *g);
    if (!account) continue;
    rec::Players p;
    p.connection = std::to_string(*g);
    p.id = static_cast<int32_t>(*g);
    p.name = account->name;
    p.avatar = AvatarText(ctx_, *account);
    p.is_god = true;
    p.is_owner = lobby.owner_id == *g;
    p.state = "watching";
    data.gods->push_back(std::move(p));
  }
  data.channel = lobby.channel;
  data.connection = std::to_string(recipient);
  data.current_state = lobby.state;
  data.maximum_players = lobby.seats;
  data.minimum_players = lobby.seats;
  data.owner = Opt(lobby.owner_id);
  data.god1 = Opt(lobby.god1);
  data.god2 = Opt(lobby.god2);
  data.moderator1 = Opt(lobby.moderator1);
  data.moderator2 = Opt(lobby.moderator2);
  data.is_god = god ? 1 : 0;
  data.is_moderator = lobby.IsModerator(recipient) ? 1 : 0;
  data.name = lobby.name;
  rec::Text* cards[5] = {&data.card0, &data.card1, &data.card2, &data.card3, &data.card4};
  for (int k = 0; k < 5; ++k) *cards[k] = lobby.cards[k];
  if (running) {
    rec::State state;
    state.step = running->step;
    state.time = running->time;
    data.currentState = state;
    if (running->current_speaker) data.current_speaker_id = *running->current_speaker;
  }
  return data;
}

void RoomViews::AddRoster(const LobbyRow& lobby, const std::vector<SeatRow>& seats, const RunningView* running,
                          Batch* batch) {
  Cache cache;
  for (int64_t member : LobbyStore::Members(lobby, seats))
    AddEvent(batch, lobby.channel, member, wire::Event::Connected,
             Envelope(RosterFor(lobby, seats, member, running, &cache)));
}

}  // namespace server
