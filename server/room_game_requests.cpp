// The doors into a running game: the decision requests (action, cards, next, pause, cleaner,
// telemetry), each checked for the room and the caller's membership here and handed to the game
// runner with the caller's own seat taken from the token (the seat in the path is ignored); the
// hosts' lobby actions before a game; and presence, which keeps a dropped seat for a grace window.
#include <algorithm>

#include "platform/realtime/presence_codec.h"
#include "platform/realtime/topics.h"
#include "server/game/runner.h"
#include "server/models.h"
#include "server/rooms.h"
#include "server/texts.h"
#include "server/validate.h"

namespace server {

struct Rooms::Caller {
  LobbyRow lobby;
  game::Decision decision;
};

std::optional<Rooms::Caller> Rooms::FindCaller(const Call& call, Reply* refusal) {
  if (!validate::Channel(call.Segment(0))) {
    *refusal = Fail(texts::kBadRequest, "channel");
    return std::nullopt;
  }
  for (size_t i = 1; i < call.segments.size(); ++i)
    if (!call.segments[i].empty() && (!validate::CleanText(call.segments[i]) || call.segments[i].size() > 600)) {
      *refusal = Fail(texts::kBadRequest, "segment");
      return std::nullopt;
    }
  // A running room answers from the runner's own roster: no database read per decision.
  if (auto member = runner_->MemberOf(call.Segment(0), call.account_id)) {
    Caller c;
    c.lobby.id = member->lobby_id;
    c.lobby.channel = call.Segment(0);
    c.lobby.state = "playing";
    c.decision.account = call.account_id;
    c.decision.seat = member->seat;
    c.decision.god = member->god;
    c.decision.owner = member->owner;
    c.decision.moderator = member->moderator;
    return c;
  }
  auto lock = ctx_.db->Lock();
  auto lobby = store_.LoadByChannel(call.Segment(0));
  if (!lobby || lobby->state == "closed") {
    *refusal = Fail(texts::kLobbyNotFound, "lobby");
    return std::nullopt;
  }
  auto me = store_.MembershipIn(call.account_id, lobby->id);
  if (!me) {
    *refusal = Fail(texts::kNotInRoom, "member");
    return std::nullopt;
  }
  Caller c;
  c.lobby = *lobby;
  c.decision.account = call.account_id;
  c.decision.seat = me->seat;
  c.decision.god = lobby->IsGod(call.account_id);
  c.decision.owner = lobby->owner_id == call.account_id;
  c.decision.moderator = lobby->IsModerator(call.account_id);
  return c;
}

Reply Rooms::Action(const Call& call) {
  // channel / action / own seat / target [/ role]
  if (!validate::Channel(call.Segment(0))) return Fail(texts::kBadRequest, "channel");
  const std::string& act = call.Segment(1);
  if (!validate::Token(act, 40)) return Fail(texts::kBadRequest, "action");
  if (!validate::SmallNumber(call.Segment(2), 99)) return Fail(texts::kBadRequest, "player");
  const std::string& target = call.Segment(3);
  if (!validate::Token(target, 20)) return Fail(texts::kBadRequest, "target");
  {
    Reply refusal;
    auto caller = FindCaller(call, &refusal);
    if (!caller) return refusal;
    if (caller->lobby.state == "playing") {
      caller->decision.kind = game::Decision::Kind::Action;
      caller->decision.act = act;
      caller->decision.target = target;
      caller->decision.role = call.Segment(4);
      return runner_->Decide(caller->lobby.id, caller->decision);
    }
  }
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  auto lobby = store_.LoadByChannel(call.Segment(0));
  if (!lobby || lobby->state == "closed") return Fail(texts::kLobbyNotFound, "lobby");
  if (!store_.MembershipIn(call.account_id, lobby->id)) return Fail(texts::kNotInRoom, "member");
  if (lobby->state != "created" || !lobby->friendly || (act != "changeadmin" && act != "exile"))
    return Fail(texts::kGameNotStarted, "not_started");

  const bool owner = lobby->owner_id == call.account_id;
  const bool moderator = lobby->IsModerator(call.account_id);
  auto seats = store_.Seats(lobby->id);
  std::optional<int64_t> target_account;
  if (auto id = validate::Id(target); id && *id > 100000) {
    target_account = *id;
  } else if (auto seat = validate::SmallNumber(target, 99); seat && *seat < static_cast<int>(seats.size())) {
    target_account = seats[*seat].account;
  }
  auto members = LobbyStore::Members(*lobby, seats);
  if (!target_account || std::find(members.begin(), members.end(), *target_account) == members.end())
    return Fail(texts::kPlayerNotFound, "target");
  if (lobby->owner_id == *target_account) return Fail(texts::kCannotTargetOwner, "target");
  Transaction tx(db);
  Batch batch;
  if (act == "changeadmin") {
    if (!owner) return Fail(texts::kNotOwner, "owner");
    const char* column = nullptr;
    wire::StateKind kind = wire::StateKind::MakeAdmin;
    if (lobby->moderator1 == *target_account) {
      column = "moderator1";
      kind = wire::StateKind::RemoveAdmin;
    } else if (lobby->moderator2 == *target_account) {
      column = "moderator2";
      kind = wire::StateKind::RemoveAdmin;
    } else if (!lobby->moderator1) {
      column = "moderator1";
    } else if (!lobby->moderator2) {
      column = "moderator2";
    } else {
      return Fail(texts::kModeratorsFull, "moderators");
    }
    bool add = kind == wire::StateKind::MakeAdmin;
    Statement(db, std::string("UPDATE lobbies SET ") + column + " = ? WHERE id = ?")
        .Bind(1, add ? std::optional<int64_t>(*target_account) : std::nullopt)
        .Bind(2, lobby->id)
        .Run();
    LobbyRow now = *store_.Load(lobby->id);
    rec::Data d = StateActivity(kind);
    d.connection = std::to_string(*target_account);
    AddActivity(now, members, d, &batch);
    AddRoster(now, &batch);
  } else {
    if (!owner && !moderator) return Fail(texts::kNotOwner, "owner");
    rec::Data d = StateActivity(wire::StateKind::Back);
    d.connection = std::to_string(*target_account);
    AddActivity(*lobby, {*target_account}, d, &batch);
    RemoveFromWaiting(*lobby, *target_account, &batch);
  }
  tx.Commit();
  Flush(&batch);
  return Ok({{"response", act}});
}

namespace {
Reply NotRunning() { return Fail(texts::kGameNotStarted, "not_started"); }
}  // namespace

Reply Rooms::Cards(const Call& call) {
  // channel / card / own seat / slot
  Reply refusal;
  auto caller = FindCaller(call, &refusal);
  if (!caller) return refusal;
  if (caller->lobby.state != "playing") return NotRunning();
  auto slot = validate::SmallNumber(call.Segment(3), 4);
  if (!slot || call.Segment(1).empty()) return Fail(texts::kBadRequest, "card");
  caller->decision.kind = game::Decision::Kind::Cards;
  caller->decision.card = call.Segment(1);
  caller->decision.slot = *slot;
  return runner_->Decide(caller->lobby.id, caller->decision);
}

Reply Rooms::Next(const Call& call) {
  // channel / checksum (empty after a drop)
  Reply refusal;
  auto caller = FindCaller(call, &refusal);
  if (!caller) return refusal;
  if (caller->lobby.state != "playing") return NotRunning();
  caller->decision.kind = game::Decision::Kind::Next;
  caller->decision.checksum = call.Segment(1);
  return runner_->Decide(caller->lobby.id, caller->decision);
}

Reply Rooms::Pause(const Call& call) {
  Reply refusal;
  auto caller = FindCaller(call, &refusal);
  if (!caller) return refusal;
  if (caller->lobby.state != "playing") return NotRunning();
  caller->decision.kind = game::Decision::Kind::Pause;
  caller->decision.checksum = call.Segment(1);
  return runner_->Decide(caller->lobby.id, caller->decision);
}

Reply Rooms::Cleaner(const Call& call) {
  Reply refusal;
  auto caller = FindCaller(call, &refusal);
  if (!caller) return refusal;
  if (caller->lobby.state != "playing") return NotRunning();
  caller->decision.kind = game::Decision::Kind::Cleaner;
  return runner_->Decide(caller->lobby.id, caller->decision);
}

Reply Rooms::Telemetry(const Call& call) {
  Reply refusal;
  auto caller = FindCaller(call, &refusal);
  if (!caller) return refusal;
  if (caller->lobby.state != "playing") return NotRunning();
  caller->decision.kind = game::Decision::Kind::Telemetry;
  return runner_->Decide(caller->lobby.id, caller->decision);
}

void Rooms::OnPresence(const std::string& topic, const std::string& payload) {
  auto parsed = realtime::topics::Parse(topic);
  if (!parsed || parsed->origin != realtime::topics::Origin::Presence) return;
  auto record = realtime::presence::Decode(payload);
  if (!record) return;
  auto account = validate::Id(parsed->client);
  if (!account || !validate::Channel(parsed->room)) return;
  const bool entered = record->action != realtime::presence::Action::Leave;
  {
    std::lock_guard<std::mutex> lock(presence_mutex_);
    auto& present = present_[parsed->room];
    // A client enters and updates its presence on every connection, and one the server never saw
    // leave may still have missed steps: a broker away for longer than the event queue waits lost
    // them for everybody. So every presence of a member goes on to the game (the runner sends the
    // step again); retained presence keeps only the last message, so an update counts too.
    if (entered) {
      present.insert(parsed->client);
    } else if (!present.erase(parsed->client)) {
      return;  // only a member seen entering can drop
    }
  }
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  auto lobby = store_.LoadByChannel(parsed->room);
  if (!lobby) return;
  auto me = store_.MembershipIn(*account, lobby->id);
  if (!me) return;
  Batch batch;
  if (lobby->state == "created" && !entered) {
    // A waiting room does not keep a seat for a player whose connection dropped.
    Transaction tx(db);
    RemoveFromWaiting(*lobby, *account, &batch);
    tx.Commit();
  } else if (lobby->state == "playing" && me->seat) {
    if (!entered) {
      auto seats = store_.Seats(lobby->id);
      auto dropped = LoadAccount(db, *account);
      rec::Data d;
      d.players.emplace();
      rec::Players p;
      p.connection = std::to_string(*account);
      p.name = dropped ? dropped->name : std::nullopt;
      p.order = *me->seat;
      d.players->push_back(p);
      d.response = std::to_string(*me->seat);
      std::vector<int64_t> others;
      for (int64_t member : LobbyStore::Members(*lobby, seats))
        if (member != *account) others.push_back(member);
      AddToEach(&batch, lobby->channel, others, wire::Event::Disconnected, d);
    }
    runner_->Presence(lobby->id, *me->seat, entered);
  }
  Flush(&batch);
}

}  // namespace server
