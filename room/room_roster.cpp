/*
 * Turns the server's picture of a room into seats on screen and values in the preference store.
 * Ranked and friendly pushes each have their own routine, while GetList asks for the roster once
 * and rebuilds the per-phase controls from the reply. The three walk the roster in order, use the
 * position as the seat number, and compare connection ids to find the own seat, whose role, side
 * and index go to the store for other code to read. Host rights come from one shared rule, used by
 * the friendly push and again by the fetch. A separate routine fills the scroll view with cards
 * for the scenario's roles.
 */
#include "engine/engine.h"
#include "engine/scene_manager.h"
#include "foundation/api/endpoints.h"
#include "foundation/format/store_keys.h"
#include "foundation/records/json_mapping.h"
#include "platform/http/client.h"
#include "platform/log/log.h"
#include "platform/prefs/prefs.h"
#include "platform/voice/service.h"
#include "room/room_controller.h"

namespace room {

namespace keys = foundation::keys;
using Models::Response::ParseGeneral;

namespace {
// Two missing ids do not match: without the presence tests, an empty seat would pass for the own
// seat while no connection is stored.
bool SameConnection(const Text& a, const Text& b) { return a && b && *a == *b; }
// An entry equal to a default-built one counts as an empty seat, so a single filled field is
// enough to make it a player.
bool IsNull(const Players& p) { return p == Players{}; }
bool IsDead(const Text& state) { return state == "exiled" || state == "killed"; }

// Whom a friendly roster makes us, first match winning (the panel and the seat links follow it).
enum class Host { kNone, kOwner, kGod, kModerator };
Host HostIn(const Data& d, bool owner, int32_t id) {
  bool god = (d.is_god && *d.is_god == 1) || d.god1 == id || d.god2 == id;
  bool moderator = (d.is_moderator && *d.is_moderator == 1) || d.moderator1 == id || d.moderator2 == id;
  // Ownership counts only in the "created" phase and gives way to god. An owner with id 7 in a
  // room whose god1 is 7 gets kGod; once play starts, an owner who is neither god nor moderator
  // gets kNone.
  if (owner && d.current_state == "created" && !god) return Host::kOwner;
  if (god) return Host::kGod;
  if (moderator) return Host::kModerator;
  return Host::kNone;
}
}  // namespace

// ---- ranked roster push ------------------------------------------------------------------------

engine::Routine LoadingRoom::UpdatePlayers(General answer) {
  // Without a roster the store and the seats stay as the last push left them.
  if (!answer.data || !answer.data->players) {
    co_await engine::next_frame();
    co_return;
  }
  const Data& d = *answer.data;
  RememberHosts(d);
  auto& prefs = store();
  prefs.SetString(keys::kChannel, d.channel.value_or(""));
  prefs.SetString(keys::kCurrentState, d.current_state.value_or(""));
  prefs.SetInt(keys::kMaximumPlayers, d.maximum_players);
  prefs.SetInt(keys::kMinimumPlayers, d.minimum_players);
  prefs.SetInt(keys::kCurrentPlayers, static_cast<int32_t>(d.players->size()));
  // With no stored connection this stays empty, and SameConnection then matches no seat at all.
  Text own = prefs.HasKey(keys::kConnection) ? Text(prefs.GetString(keys::kConnection)) : Text();
  // The loop runs over the seats on screen, not over the roster. With 10 seats and 8 entries,
  // at(8) and at(9) throw, and the handler paints those two seats neutral. The try sits inside the
  // loop so that one bad seat does not stop the others.
  for (size_t i = 0; i < players.size(); ++i) {
    int32_t seat = static_cast<int32_t>(i);
    try {
      const Players& p = d.players->at(i);
      LoadCustomImage(p.icon, SeatChild(seat, "Role Frame/Role")->Get<engine::Image>());
      prefs.SetString(keys::Player(seat), p.side.value_or(""));
      ColourRoleFrame(seat, p.side, false);
      engine::Object* seat_object = playersObjects.at(i);
      SetOccupant(seat_object, p.connection);
      // For an empty entry the occupant is still updated, but the avatar, the name and the active
      // flag keep their earlier values.
      if (!IsNull(p)) {
        LoadImage(playersAvatar.at(i), p.avatar);
        playersName.at(i)->text = p.name.value_or("");
        seat_object->SetActive(true);
      }
      if (SameConnection(p.connection, own)) {
        prefs.SetInt(keys::kCurrentPlayer, seat);
        prefs.SetInt(keys::kAlive, p.state == "killed" ? 0 : 1);
        // Roles are dealt when the room fills, so whoever entered earlier learns its role only from
        // this push; without it the card (which waits for a role) would wait for the game's start.
        // Only a role not yet known, before the game: once it runs, the role follows the game's own
        // messages (a side chosen, a role changed), not the roster.
        if (d.role_id.value_or(0) != 0 && prefs.GetInt(keys::kRole_id) == 0 && d.current_state != "playing") {
          // The stored 0 doubles as "role not known", so once a role is written here later pushes
          // leave it alone.
          prefs.SetInt(keys::kRole_id, *d.role_id);
          prefs.SetString(keys::kRole_name, d.role_name.value_or(""));
          prefs.SetString(keys::kSide, SideDigit(d.side));
        }
        players[i]->color = kOwnSeat;
      } else {
        players[i]->color = kOtherSeat;
      }
    } catch (const std::exception&) {
      if (players[i]) players[i]->color = kNeutral;
    }
  }
  // Compares the roster length with the room's minimum, not its maximum: with a minimum of 8, the
  // push that brings the eighth entry starts Entered, and so does each later push of 8 or more.
  if (static_cast<int32_t>(d.players->size()) >= d.minimum_players) StartRoutine(Entered(answer));
  co_await engine::next_frame();
}

// ---- friendly roster push ----------------------------------------------------------------------

engine::Routine LoadingRoom::UpdateFriendlyPlayers(General answer) {
  auto& prefs = store();
  // A push without data becomes an empty Data, so the code below runs on defaults: there are no
  // players to seat, and the outcome rests on whether the own place was found earlier.
  const Data d = answer.data.value_or(Data{});
  RememberHosts(d);
  waiterPanel->SetActive(false);
  ownerPanel->SetActive(false);
  watcherPanel->SetActive(false);
  bool owner = prefs.GetInt(keys::kIsOwner) == 1;
  bool created = d.current_state == "created";
  Host host = HostIn(d, owner, prefs.GetInt(keys::kId));
  if (host == Host::kOwner) {
    ShowPanel(ownerPanel);
    StartRoutine(LinkForOwner());
  } else if (host == Host::kGod) {
    // An owner who is also god keeps the owner's panel but is stored as a watcher and gets no seat
    // links here; the links belong to the kOwner and kModerator cases.
    ShowPanel(owner ? ownerPanel : waiterPanel);
    prefs.SetInt(keys::kIsWatcher, 1);
  } else if (host == Host::kModerator) {
    prefs.SetInt(keys::kIsWatcher, 1);
    ShowPanel(adminPanel);
    StartRoutine(LinkForAdmin());
  } else if (!created && d.side != "viewer") {
    // A missing side also differs from "viewer", so outside the "created" phase a user without a
    // side gets the main panel.
    ShowPanel(mainPanel);
  } else if (!created) {
    ShowPanel(viewerPanel);
  } else {
    ShowPanel(waiterPanel);
  }

  prefs.SetString(keys::kChannel, d.channel.value_or(""));
  // Must come before the seat loop, which reads the key back to find the own seat. An id already
  // stored wins over the one in the push.
  if (!prefs.HasKey(keys::kConnection) && d.connection) prefs.SetString(keys::kConnection, *d.connection);
  prefs.SetString(keys::kCurrentState, d.current_state.value_or(""));
  prefs.SetInt(keys::kMaximumPlayers, d.maximum_players);
  prefs.SetInt(keys::kMinimumPlayers, d.minimum_players);
  prefs.SetInt(keys::kCurrentPlayers, d.players ? static_cast<int32_t>(d.players->size()) : 0);
  if (godsObjects.size() > 0) godsObjects[0]->SetActive(d.god1.has_value());
  if (godsObjects.size() > 1) godsObjects[1]->SetActive(d.god2.has_value());

  // `_iWas` is only ever set here, by the own seat or god place: a push that leaves out a watcher who
  // was found before does not send the watcher home.
  if (d.players) {
    Text own = prefs.HasKey(keys::kConnection) ? Text(prefs.GetString(keys::kConnection)) : Text();
    // Counts seats filled, not entries read: it moves on only at the end of a successful pass. If
    // the entry for seat 1 throws, the next entry is tried on seat 1 again, and entries beyond the
    // last seat are just logged.
    int32_t s = 0;
    for (const Players& p : *d.players) {
      try {
        engine::Object* seat = playersObjects.at(static_cast<size_t>(s));
        // A seat coming back from hidden may still carry its last occupant's frame colour and
        // disconnect mark. They are cleared before SetActive(true) below, since after that the
        // seat no longer looks new.
        if (!seat->active_self()) {
          if (auto* frame = playersFrames.at(static_cast<size_t>(s))) frame->color = kNeutral;
          SeatChild(s, "Disconnect")->SetActive(false);
        }
        LoadImage(playersAvatar.at(static_cast<size_t>(s)), p.avatar);
        playersName.at(static_cast<size_t>(s))->text = p.name.value_or("");
        seat->set_name(p.connection.value_or(""));
        SetOccupant(seat, p.connection);
        seat->SetActive(true);
        LoadCustomImage(p.icon, SeatChild(s, "Role Frame/Role")->Get<engine::Image>());
        prefs.SetString(keys::Player(s), p.side.value_or(""));
        prefs.SetString(keys::PlayerState(s), p.state.value_or(""));
        ColourRoleFrame(s, p.side, true);
        // The own seat takes this branch even when its state is dead, so MarkDead is called here
        // for other players only.
        if (SameConnection(p.connection, own)) {
          _iWas = true;
          AdoptOwnSeat(p, d, s);
        } else if (IsDead(p.state)) {
          MarkDead(s);
        }
        ApplyShownFlags(p, s);
        ++s;
      } catch (const std::exception&) {
        platform::log::Info(kOutOfBound);
      }
    }
    // Seats past the last filled one are hidden, so a shrinking roster leaves no ghosts: with 10
    // seats and 6 filled, 6 to 9 go dark. A push without a players list skips this and leaves the
    // seats as they were.
    for (size_t k = static_cast<size_t>(s); k < playersObjects.size(); ++k)
      if (playersObjects[k]) playersObjects[k]->SetActive(false);
  }
  if (d.gods) FillGods(d, true, true);
  // Tested after the seats are walked, so an own seat found for the first time in this very push
  // already counts.
  if (!_iWas) {
    Back();
    co_return;
  }
  co_await engine::next_frame();
}

// ---- roster fetch ------------------------------------------------------------------------------

engine::Routine LoadingRoom::GetList() {
  if (_listsChecked) co_return;
  // Set before the request goes out, so a second call arriving during the wait returns at once.
  // Nothing in this routine clears it, not even a failed request.
  _listsChecked = true;
  auto& prefs = store();
  platform::http::Response response =
      co_await http().Send(api().LobbiesList(prefs.GetString(keys::kChannel)));
  if (!response.ok()) co_return;
  General answer = ParseGeneral(response.body);
  if (!answer.data || !answer.data->players) co_return;
  // Refers into the local answer, which lives in the coroutine's frame and so stays valid across
  // the wait further down.
  const Data& d = *answer.data;
  RememberHosts(d);
  bool friendly = prefs.GetInt(keys::kIsFriendly) == 1;

  // The per-phase controls start over.
  prefs.SetString(keys::kCurrentState, d.current_state.value_or(""));
  prefs.SetInt(keys::kCurrentPlayers, static_cast<int32_t>(d.players->size()));
  prefs.DeleteKey(keys::kVoteOn);
  prefs.DeleteKey(keys::kVoteFor);
  abilityBox->SetActive(false);
  for (engine::Object* slot : {ability1, ability2, ability3})
    if (auto* b = slot->Get<engine::Button>()) b->interactable = true;
  // Missing parts become empty text, so without a current state the label shows just the joining
  // space.
  std::string state_time = d.currentState ? d.currentState->time.value_or("") : "";
  std::string state_step = d.currentState ? d.currentState->step.value_or("") : "";
  GameTime->text = state_time + " " + state_step;
  CanLikeCheck(false);
  CanDisLikeCheck(false);
  CanVoteCheck(false);
  CanInquiryCheck(false);
  CanNextCheck(false);
  CanChallengeCheck(false);
  LinkPlayersNightVoid(false, 0, 0, std::nullopt);

  for (size_t i = 0; i < players.size(); ++i) {
    int32_t seat = static_cast<int32_t>(i);
    try {
      const Players& p = d.players->at(i);
      ColourRoleFrame(seat, p.side, false);
      engine::Object* seat_object = playersObjects.at(i);
      SetOccupant(seat_object, p.connection);
      if (!IsNull(p)) {
        LoadImage(playersAvatar.at(i), p.avatar);
        playersName.at(i)->text = p.name.value_or("");
        seat_object->SetActive(true);
      }
      // Matched against the connection in the reply, not the stored one, so a returning player is
      // recognised even when the store has lost the id. The match also guarantees that
      // d.connection holds a value when it is written to the store below.
      if (SameConnection(p.connection, d.connection)) {
        prefs.SetInt(keys::kRole_id, d.role_id.value_or(0));
        prefs.SetString(keys::kRole_name, d.role_name.value_or(""));
        prefs.SetString(keys::kConnection, *d.connection);
        prefs.SetInt(keys::kAlive, p.state == "killed" ? 0 : 1);
        // Either field can decide, and white is tested first: side "dark" with selected_side
        // "white" gives "1". With neither white nor dark in the two fields, the value stays "3".
        std::string side = "3";
        if (d.side == "white" || d.selected_side == "white")
          side = "1";
        else if (d.side == "dark" || d.selected_side == "dark")
          side = "2";
        prefs.SetString(keys::kSide, side);
        prefs.SetInt(keys::kCurrentPlayer, seat);
        players[i]->color = kOwnSeat;
        if (d.current_state == "playing") {
          _inGame = true;
          ApplySpeakerRule(d, seat);
        }
      } else {
        players[i]->color = kOtherSeat;
        if (IsDead(p.state)) MarkDead(seat);
      }
    } catch (const std::exception&) {
      if (players[i]) players[i]->color = kNeutral;
    }
  }

  // Any phase but "created" means the visit resumes a room already under way, so both voice
  // directions are muted.
  if (d.current_state != "created") {
    if (voice()) {
      voice()->MuteInput(true);
      voice()->MuteOutput(true);
    }
    if (friendly) {
      _inGame = true;
      if (prefs.GetInt(keys::kIsWatcher) != 1) {
        // "Returned" is not the "Joined" that the full-room check below asks for, so a player
        // coming back to a running friendly room is not handled as one who just filled it.
        prefs.SetString(keys::kStep, "Returned");
        prefs.SetString(keys::kCurrentState, "playing");
        StartRoutine(GetRoleDetails());
      }
    }
  }

  if (static_cast<int32_t>(d.players->size()) >= d.minimum_players &&
      prefs.GetString(keys::kStep) == "Joined" && prefs.GetInt(keys::kIsWatcher) != 1) {
    if (!friendly) {
      StartRoutine(Entered(answer));
    } else {
      // Awaited rather than started on its own, because the host's seat links are handed out
      // further down and have to come after the locking.
      co_await MakeSeatsUninteractable();
      prefs.SetString(keys::kCurrentState, d.current_state.value_or(""));
    }
  }
  if (d.gods) FillGods(d, true, false);
  // The reset above took the host's seat links with the night targets (and a full lobby's seats were
  // locked): the owner and a moderator get theirs back as a roster push gives them, or they could
  // pick nobody until the next push.
  if (friendly) {
    Host host = HostIn(d, prefs.GetInt(keys::kIsOwner) == 1, prefs.GetInt(keys::kId));
    if (host == Host::kOwner) StartRoutine(LinkForOwner());
    if (host == Host::kModerator) StartRoutine(LinkForAdmin());
  }
}

// ---- the scenario's roles ----------------------------------------------------------------------

engine::Routine LoadingRoom::GetRoles() {
  platform::http::Response response =
      co_await http().Send(api().RolesGames(store().GetInt(keys::kScenarioId)));
  if (!response.ok()) co_return;
  General answer = ParseGeneral(response.body);
  if (!answer.data) co_return;
  const Data& d = *answer.data;
  // Pairs each role list with the card template for its side. The pointers reach into the local
  // answer, which outlives the loop, and a list missing from the reply is skipped.
  const std::pair<const Models::Response::Array<Models::Response::Role>*, engine::Object*> sides[] = {
      {&d.whites, whiteCard}, {&d.darks, darkCard}, {&d.independents, independentCard}};
  for (auto [roles, card_template] : sides) {
    if (!*roles) continue;
    for (const auto& role : **roles) {
      engine::Object* copy = engine().scenes().Instantiate(*card_template, ScrollView);
      copy->rect.scale_x = copy->rect.scale_y = 0.9f;
      LoadCustomImage(role.icon, copy->Find<engine::Image>("Mask/Front/Avatar"));
      if (auto* name = copy->Find<engine::Label>("Mask/Front/Name")) name->text = role.in_game.value_or("");
      if (auto* text = copy->Find<engine::Label>("Mask/Front/Description"))
        text->text = role.description.value_or("");
      // Activated last, when the texts are already in place; the template itself is only copied
      // from, so it can serve the next role.
      copy->SetActive(true);
    }
  }
}


// The own seat of a friendly roster: role, side and seat kept for the rest of the visit.
void LoadingRoom::AdoptOwnSeat(const Players& p, const Data& d, int32_t s) {
  auto& prefs = store();
  // The role comes from the seat entry, not from the top of the reply. A missing one is stored as
  // 0, the value the ranked push reads as not yet known.
  prefs.SetInt(keys::kRole_id, p.role.value_or(0));
  prefs.SetString(keys::kRole_name, p.role_name.value_or(""));
  // Any other side, such as "viewer", removes the key, so a digit from an earlier push cannot
  // linger.
  if (p.side == "white" || p.side == "dark" || p.side == "independent")
    prefs.SetString(keys::kSide, SideDigit(p.side));
  else
    prefs.DeleteKey(keys::kSide);
  // Written only when present: a push that omits the choice does not erase one already stored.
  if (p.selected_side) prefs.SetString(keys::kSelectedSide, *p.selected_side);
  prefs.SetInt(keys::kAlive, p.state == "killed" ? 0 : 1);
  prefs.SetInt(keys::kCurrentPlayer, s);
  // GetList looks for this exact word before it treats a full room as newly entered, so the two
  // must stay in step.
  prefs.SetString(keys::kStep, "Joined");
  if (d.current_state == "playing") {
    _inGame = true;
    ApplySpeakerRule(d, s);
  } else if (voice()) {
    voice()->MuteOutput(false);
  }
}

}  // namespace room
