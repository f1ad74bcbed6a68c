/*
 * Turns the server's answer to a join request into the state of the room screen, for a ranked
 * search and for a friendly lobby. Each path sends its request, sends the player home with a
 * notice if it is refused, then copies the answer into the prefs store and draws one seat per
 * player entry. The store is shared state: the player's own connection and seat are written there,
 * and later steps read them back. Seat helpers throw on a bad index or missing image, and the
 * loops that call them catch this, so one bad entry does not stop the others. The rest checks
 * membership, starts the role step once enough players are in, and leaves the lobby.
 */
#include "engine/engine.h"
#include "foundation/api/endpoints.h"
#include "foundation/format/store_keys.h"
#include "foundation/records/json_mapping.h"
#include "foundation/scene/change_scene.h"
#include "platform/http/client.h"
#include "platform/log/log.h"
#include "platform/prefs/prefs.h"
#include "platform/voice/service.h"
#include "room/room_controller.h"

namespace room {

namespace keys = foundation::keys;
using Models::Response::ParseGeneral;

namespace {

// Two missing connections do not match. A plain comparison of the optionals would call them equal
// and take an empty seat for the player's own.
bool SameConnection(const Text& a, const Text& b) { return a && b && *a == *b; }
bool IsDead(const Text& state) { return state == "exiled" || state == "killed"; }
// A null entry of the answer's list arrives as a record with nothing set.
bool IsNull(const Players& p) { return p == Players{}; }

}  // namespace

// A missing side equals none of the names, so the flag decides its colour: with false it gets the
// independent colour, with true the neutral one. The same goes for a side name not listed here.
void LoadingRoom::ColourRoleFrame(int32_t seat, const Text& side, bool neutral_for_unknown) {
  auto* frame = SeatChild(seat, "Role Frame")->Get<engine::Image>();
  // The seat loops of both entry paths catch this, so a seat without the image costs only that
  // seat.
  if (!frame) throw std::out_of_range("seat role frame without an image");
  if (side == "dark")
    frame->color = kDarkRole;
  else if (side == "white")
    frame->color = kWhiteRole;
  else if (!neutral_for_unknown || side == "independent")
    frame->color = kIndependentRole;
  else
    frame->color = kNeutral;
}

void LoadingRoom::MarkDead(int32_t seat) {
  SeatChild(seat, "Grave")->SetActive(true);
  SeatChild(seat, "Avatar")->SetActive(false);
}

// The flags only add to what is drawn. A false flag leaves the frame, ring and avatar as they are,
// so calling this again with a cleared flag hides nothing.
void LoadingRoom::ApplyShownFlags(const Players& p, int32_t seat) {
  if (p.role_showed) {
    SeatChild(seat, "Role Frame")->SetActive(true);
    SeatChild(seat, "Ring")->SetActive(true);
  }
  if (p.side_showed) {
    playersFrames.at(static_cast<size_t>(seat))->color = engine::Color::Red();
    playersAvatar.at(static_cast<size_t>(seat))->sprite = mafia;
  }
}

// Meant for the player's own seat. The speaker id is compared with the zero-based seat index, so
// id 3 opens the microphone of the player in playersObjects[3].
void LoadingRoom::ApplySpeakerRule(const Data& data, int32_t seat) {
  if (!voice()) return;
  if (data.current_speaker_id && *data.current_speaker_id == seat) {
    // The sound is tied to the change from muted to open; a repeated call while the player still
    // speaks stays quiet.
    if (voice()->input_muted()) {
      connection_notificaton->Play();
      voice()->MuteInput(false);
    }
  } else {
    voice()->MuteInput(true);
  }
}

void LoadingRoom::ShowPanel(engine::Object* panel) { panel->SetActive(true); }

// ---- ranked entry ------------------------------------------------------------------------------

engine::Routine LoadingRoom::FindRoom() {
  platform::http::Response response = co_await http().Send(api().LobbiesJoin(store().GetInt(keys::kGameId)));
  if (!response.ok()) {
    // A refused join (no coins, an unfinished game, no such game) says why and goes home instead of
    // leaving the player in front of a search that never ends.
    std::optional<General> refusal;
    // A body that does not parse leaves refusal empty, and the player then sees the general error
    // text.
    try {
      refusal = ParseGeneral(response.body);
    } catch (const Models::Response::JsonError&) {
    }
    // The conditional yields a temporary optional, and binding it to a const reference keeps it
    // alive until the end of the block.
    const auto& error = refusal ? refusal->error : std::nullopt;
    GoHomeAfter(error && error->message ? *error->message : kUnknownError, 5, 2);
    co_return;
  }
  General answer = ParseGeneral(response.body);
  // An answer without data becomes an empty record: the seat block is skipped, while the last
  // cards and the realtime connection are still set up.
  const Data data = answer.data.value_or(Data{});
  RememberHosts(data);
  auto& prefs = store();
  if (data.players) {
    prefs.SetString(keys::kChannel, data.channel.value_or(""));
    prefs.SetString(keys::kCurrentState, data.current_state.value_or(""));
    prefs.SetInt(keys::kMaximumPlayers, data.maximum_players);
    _maxCharacters = data.minimum_players;
    AddCharacter(data.minimum_players);
    prefs.SetInt(keys::kMinimumPlayers, data.minimum_players);
    prefs.SetInt(keys::kCurrentPlayers, static_cast<int32_t>(data.players->size()));
    // Runs over the seats of the screen, not over the answer. With 10 seats and 7 entries, seats 7
    // to 9 throw at the first lookup in RankedSeatFill, before anything is stored for them, and
    // end up neutral.
    for (size_t i = 0; i < players.size(); ++i) {
      try {
        RankedSeatFill(answer, static_cast<int32_t>(i));
      } catch (const std::exception&) {
        if (players[i]) players[i]->color = kNeutral;
      }
    }
    // Compares the length of the list with the minimum: if that is 10, an answer with 9 entries
    // waits and one with 10 starts the role step.
    if (static_cast<int32_t>(data.players->size()) >= data.minimum_players) StartRoutine(Entered(answer));
  }
  SetupLastCards(data);
  InitializeRealtime();
}

// Needs answer.data and its player list to be set; FindRoom calls it only after finding the list.
// Index i is both the entry in the answer and the seat on screen.
void LoadingRoom::RankedSeatFill(const General& answer, int32_t i) {
  const Data& d = *answer.data;
  const Players& p = d.players->at(static_cast<size_t>(i));
  auto& prefs = store();
  LoadCustomImage(p.icon, SeatChild(i, "Role Frame/Role")->Get<engine::Image>());
  prefs.SetString(keys::Player(i), p.side.value_or(""));
  prefs.SetString(keys::PlayerState(i), p.state.value_or(""));
  ColourRoleFrame(i, p.side, false);
  engine::Object* seat = playersObjects.at(static_cast<size_t>(i));
  SetOccupant(seat, p.connection);
  // For a null entry the seat is not activated and its name and avatar stay untouched, though its
  // stored side and state have already been overwritten with empty strings.
  if (!IsNull(p)) {
    LoadImage(playersAvatar.at(static_cast<size_t>(i)), p.avatar);
    playersName.at(static_cast<size_t>(i))->text = p.name.value_or("");
    seat->SetActive(true);
  }
  engine::Image* highlight = players.at(static_cast<size_t>(i));
  // The player's role and side come from the top level of the answer, not from the seat entry.
  if (SameConnection(p.connection, d.connection)) {
    prefs.SetInt(keys::kRole_id, d.role_id.value_or(0));
    prefs.SetString(keys::kRole_name, d.role_name.value_or(""));
    prefs.SetString(keys::kSide, SideDigit(d.side));
    // Written only when sent, so an answer without it keeps the choice stored earlier.
    if (p.selected_side) prefs.SetString(keys::kSelectedSide, *p.selected_side);
    prefs.SetString(keys::kConnection, *d.connection);
    prefs.SetInt(keys::kAlive, p.state == "killed" ? 0 : 1);
    prefs.SetInt(keys::kCurrentPlayer, i);
    prefs.SetString(keys::kStep, "Joined");
    highlight->color = kOwnSeat;
    if (d.current_state == "playing") {
      _inGame = true;
      ApplySpeakerRule(d, i);
    }
  } else {
    highlight->color = kOtherSeat;
    if (IsDead(p.state)) MarkDead(i);
  }
  ApplyShownFlags(p, i);
}

// ---- friendly entry ----------------------------------------------------------------------------

engine::Routine LoadingRoom::GoHomeLater(double seconds) {
  co_await engine::seconds(seconds);
  context_.app.change_scene->ChangeStatic(ChangeScene::kHomepage);
}

// Starts two independent routines and returns at once. The first number is the length of the
// notice, the second the delay before the homepage, so 5 and 2 change the scene two seconds after
// the call.
void LoadingRoom::GoHomeAfter(std::string message, double notice_seconds, double home_after) {
  StartRoutine(SendNotification(std::move(message), static_cast<float>(notice_seconds)));
  StartRoutine(GoHomeLater(home_after));
}

engine::Routine LoadingRoom::JoinFriendlyRoom() {
  auto& prefs = store();
  platform::http::Response response = co_await http().Send(
      api().LobbiesJoinFriendly(prefs.GetInt(keys::kGameId), prefs.GetString(keys::kLobbyPassword)));
  std::optional<General> answer;
  // Parsed before the status is checked because a refusal may carry its reason in the body. Past
  // the status check below, answer is therefore set.
  try {
    answer = ParseGeneral(response.body);
  } catch (const Models::Response::JsonError&) {
    // A refusal whose body is no record (a proxy's error page) still sends the player home.
    if (response.ok()) throw;
  }
  if (!response.ok()) {
    const auto& error = answer ? answer->error : std::nullopt;
    GoHomeAfter(error && error->message ? *error->message : kUnknownError, 5, 2);
    co_return;
  }
  if (answer->data && answer->data->response == "back") {
    GoHomeAfter(kUnfinishedGame, 5, 2);
    co_return;
  }

  bool left = false;
  try {
    // Missing data throws here and ends in the handler below, which reports it and goes home.
    const Data& d = answer->data.value();
    RememberHosts(d);
    waiterPanel->SetActive(false);
    ownerPanel->SetActive(false);
    watcherPanel->SetActive(false);
    adminPanel->SetActive(false);
    bool created = d.current_state == "created";
    bool god = d.is_god && *d.is_god == 1;
    bool moderator = d.is_moderator && *d.is_moderator == 1;
    // The order of the tests matters. A god is never treated as owner, and god wins over
    // moderator. In a lobby past "created", a missing side differs from "viewer" and so opens the
    // main panel.
    if (prefs.GetInt(keys::kIsOwner) == 1 && created && !god) {
      ShowPanel(ownerPanel);
      StartRoutine(LinkForOwner());
    } else if (god) {
      prefs.SetInt(keys::kIsWatcher, 1);
      prefs.DeleteKey(keys::kCurrentPlayer);
      prefs.SetString(keys::kCurrentState, "playing");
      prefs.SetString(keys::kStep, "InGame");
      ShowPanel(watcherPanel);
    } else if (moderator) {
      prefs.SetInt(keys::kIsWatcher, 1);
      ShowPanel(adminPanel);
      StartRoutine(LinkForAdmin());
    } else if (!created && d.side != "viewer") {
      prefs.SetString(keys::kStep, "Joined");
      ShowPanel(mainPanel);
    } else if (!created) {
      ShowPanel(viewerPanel);
    } else {
      ShowPanel(waiterPanel);
    }

    _maxCharacters = d.minimum_players;
    AddCharacter(d.minimum_players);
    prefs.SetString(keys::kChannel, d.channel.value_or(""));
    // Must come before the seat loop: FriendlyPlayerFill finds the player's own seat by reading
    // this key back.
    prefs.SetString(keys::kConnection, d.connection.value_or(""));
    prefs.SetString(keys::kCurrentState, d.current_state.value_or(""));
    prefs.SetInt(keys::kMaximumPlayers, d.maximum_players);
    prefs.SetInt(keys::kMinimumPlayers, d.minimum_players);
    // A missing player list throws here, so such an answer goes home before any seat is drawn.
    prefs.SetInt(keys::kCurrentPlayers, static_cast<int32_t>(d.players.value().size()));

    godsObjects.at(0)->SetActive(d.god1.has_value());
    godsObjects.at(1)->SetActive(d.god2.has_value());

    if (d.players) {
      // Once the lobby has left "created", presence is taken for granted. Before that, it takes a
      // seat matching the player's connection to set the flag.
      if (!created) _iWas = true;
      int32_t s = 0;
      for (const Players& p : *d.players) {
        try {
          FriendlyPlayerFill(*answer, p, s, created);
          // Moves on only after a successful fill, so the next entry reuses the seat of one that
          // threw. With 10 seats and 12 entries, the last two throw and s stays at 10.
          ++s;
        } catch (const std::exception&) {
          platform::log::Info(kOutOfBound);
        }
      }
      // Hides the seats left over: with 7 filled, those from index 7 on.
      for (size_t k = static_cast<size_t>(s); k < playersObjects.size(); ++k)
        if (playersObjects[k]) playersObjects[k]->SetActive(false);
    }
    if (d.gods) FillGods(d, false, false);
    SetupLastCards(d);
    if (!_iWas) {
      // Not in this lobby: the room goes; nothing more is started for it.
      Back();
      left = true;
    } else {
      InitializeRealtime();
      JoinVoice();
    }
  } catch (const std::exception& e) {
    LeaveVoice();
    Report(e);
    const auto& error = answer->error;
    StartRoutine(SendNotification(error && error->message ? *error->message : kProcessingError, 5));
    context_.app.change_scene->ChangeStatic(ChangeScene::kHomepage);
    co_return;
  }
  // The wait below dereferences voice() in its condition, so it must not begin without a voice
  // service. After Back() there is no join to wait for either.
  if (left || !voice()) co_return;

  co_await engine::until([this] { return _isJoined && voice()->active_channel_count() >= 1; });
  for (size_t i = 0; i < micStateButtons.size(); ++i) {
    micStateButtons[i]->interactable = true;
    // The two button lists may differ in length; the check keeps the shorter one from being
    // overrun.
    if (i < readyStateButtons.size()) readyStateButtons[i]->interactable = true;
  }
  co_await engine::until([this] { return _isJoined; });
  // The player enters listening but silent.
  voice()->MuteInput(true);
  voice()->MuteOutput(false);
}

void LoadingRoom::FriendlyPlayerFill(const General& answer, const Players& p, int32_t s, bool created) {
  const Data& d = *answer.data;
  auto& prefs = store();
  // These lookups come first, so an index past the last seat throws before the screen or the store
  // is touched.
  engine::Object* seat = playersObjects.at(static_cast<size_t>(s));
  engine::Image* avatar_image = playersAvatar.at(static_cast<size_t>(s));
  LoadImage(avatar_image, p.avatar);
  playersName.at(static_cast<size_t>(s))->text = p.name.value_or("");
  seat->set_name(p.connection.value_or(""));
  SetOccupant(seat, p.connection);
  seat->SetActive(true);
  LoadCustomImage(p.icon, SeatChild(s, "Role Frame/Role")->Get<engine::Image>());
  prefs.SetString(keys::Player(s), p.side.value_or(""));
  prefs.SetString(keys::PlayerState(s), p.state.value_or(""));

  bool own = SameConnection(
      p.connection, prefs.HasKey(keys::kConnection) ? Text(prefs.GetString(keys::kConnection)) : Text());
  // Before the game starts there are no roles to show. The player's own seat drops the stored role
  // keys, so values from an earlier game cannot be read as current, and the role frame is left
  // alone.
  if (created) {
    if (own) {
      _iWas = true;
      for (auto key : {keys::kRole_id, keys::kRole_name, keys::kSide, keys::kSelectedSide})
        prefs.DeleteKey(key);
      prefs.SetInt(keys::kAlive, 1);
      prefs.SetInt(keys::kCurrentPlayer, s);
      prefs.SetString(keys::kStep, "Joined");
    } else {
      players.at(static_cast<size_t>(s))->color = kNeutral;
    }
    return;
  }
  SeatChild(s, "Disconnect")->SetActive(false);
  ColourRoleFrame(s, p.side, true);
  if (own) {
    AdoptOwnSeat(p, d, s);
  } else if (IsDead(p.state)) {
    MarkDead(s);
  }
  ApplyShownFlags(p, s);
}

// Needs data.gods to be set. set_iwas has an effect only together with mark_watcher. As with the
// seats, k advances only after a successful fill, and entries beyond the available places are
// logged and skipped.
void LoadingRoom::FillGods(const Data& data, bool mark_watcher, bool set_iwas) {
  size_t k = 0;
  auto& prefs = store();
  for (const Players& g : *data.gods) {
    try {
      engine::Object* place = godsObjects.at(k);
      LoadImage(godsAvatar.at(k), g.avatar);
      godsName.at(k)->text = g.name.value_or("");
      place->set_name(g.connection.value_or(""));
      SetOccupant(place, g.connection);
      place->SetActive(true);
      if (mark_watcher && prefs.HasKey(keys::kConnection) &&
          SameConnection(g.connection, Text(prefs.GetString(keys::kConnection)))) {
        if (set_iwas) _iWas = true;
        prefs.SetInt(keys::kIsWatcher, 1);
      }
      ++k;
    } catch (const std::exception&) {
      platform::log::Info(kOutOfBound);
    }
  }
}

void LoadingRoom::SetupLastCards(const Data& d) {
  cards = {d.card0, d.card1, d.card2, d.card3, d.card4};
  for (size_t k = 0; k < cards.size(); ++k) {
    // An absent card leaves the texts of its slot as they were.
    if (!cards[k]) continue;
    // A card this client has no text for still shows its name.
    auto it = lastCardsDescription.find(*cards[k]);
    std::string desc = it != lastCardsDescription.end() ? it->second : std::string();
    lastCardsDesc[k] = desc;
    engine::Object* button = lastCards.at(k)->object();
    if (auto* t = button->Find<engine::Label>("Title")) t->text = *cards[k];
    if (auto* t = button->Find<engine::Label>("Description")) t->text = desc;
  }
}

// ---- the room is full, membership, leaving -----------------------------------------------------

engine::Task<> LoadingRoom::MakeSeatsUninteractable() {
  for (size_t i = 0; i < playersObjects.size(); ++i) {
    if (playersObjects[i])
      if (auto* b = playersObjects[i]->Get<engine::Button>()) b->interactable = false;
    co_await engine::next_frame();
  }
}

// Takes the answer by value because the routine outlives the caller's frame: it is still waiting
// on the seats when FindRoom may already have finished.
engine::Routine LoadingRoom::Entered(General answer) {
  co_await MakeSeatsUninteractable();
  try {
    store().SetString(keys::kCurrentState, answer.data ? answer.data->current_state.value_or("") : "");
    StartRoutine(GetRoleDetails());
  } catch (const std::exception& e) {
    Report(e);
  }
}

engine::Routine LoadingRoom::CheckMe() {
  platform::http::Response response =
      co_await http().Send(api().LobbiesCheckMe(store().GetString(keys::kChannel)));
  // A failed request says nothing about membership, so the player stays; only an explicit "no"
  // removes them.
  if (!response.ok()) co_return;
  General answer = ParseGeneral(response.body);
  if (answer.data && answer.data->response == "no") {
    // JoinFriendlyRoom waits on this same flag before it enables the microphone buttons.
    _isJoined = false;
    LeaveVoice();
    Back();
    _disconnected = true;
    _connected = false;
  }
}

engine::Routine LoadingRoom::LeaveRoom() {
  platform::http::Response response = co_await http().Send(api().LobbiesLeave());
  if (!response.ok()) co_return;
  // The content is not used; parsing only lets a malformed answer be reported. Changing the scene
  // is left to others.
  try {
    (void)ParseGeneral(response.body);
  } catch (const std::exception& e) {
    Report(e);
  }
}

}  // namespace room
