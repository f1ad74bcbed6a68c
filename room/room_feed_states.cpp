// The feed's kinds (data.state): deaths and revivals, role changes, locks, inspection answers,
// connection marks, the lobby's ready and admin changes, pause and resume, and the ways the server
// ends the visit.
#include <stdexcept>

#include "engine/engine.h"
#include "foundation/format/store_keys.h"
#include "foundation/scene/change_scene.h"
#include "platform/voice/service.h"
#include "room/room_feed_rows.h"

namespace room {

namespace keys = foundation::keys;
using Rows = LoadingRoom::FeedRows;
using Models::Response::Activity;

namespace {

// Light blue and teal are the frame colours of OceanWakeup; the green and the red are the two
// blinks of DailyBox.
constexpr engine::Color kLightBlue{0.047058824f, 0.74509805f, 1, 1};
constexpr engine::Color kTeal{0, 0.4745098f, 0.4392157f, 1};
constexpr engine::Color kCoverGreen{0.18431373f, 0.54509807f, 0.34117648f, 1};
constexpr engine::Color kTargetRed{0.5529412f, 0, 0.1254902f, 1};

constexpr const char* kLobbyClosed = "این لابی بسته شد!";
constexpr const char* kPausedNotice = "بازی توسط ناظر متوقف شد!";
constexpr const char* kContinuedNotice = "بازی اکنون در جریان است!";

// A missing number throws and ends the row, so in a loop over players the seats already handled
// keep their change and the rest are not reached.
int32_t OrderOf(const Players& p) { return Rows::Required(p.order, "order"); }
int32_t CurrentOrder(const Rows::In& in) { return Rows::Required(in.d.currentOrder, "currentOrder"); }

// Marks the seat as finished only when the response says so. The seat number is required only
// then, and an absent response compares unequal and does nothing.
void FinishedCheck(const Rows::In& in) {
  if (in.d.response == "Finished") in.prefs.SetString(keys::PlayerState(CurrentOrder(in)), "finished");
}

engine::Image& FrameOf(const Rows::In& in, int32_t seat) {
  return Rows::ChildPart<engine::Image>(in, seat, "Frame");
}

// A button's image takes one of the button's colours.
void TintLike(engine::Object* object, bool disabled) {
  // Only the picture changes: the button stays as clickable as it was, and callers that want it
  // blocked set interactable themselves. A null object or a missing part is skipped.
  if (!object) return;
  auto* button = object->Get<engine::Button>();
  auto* image = object->Get<engine::Image>();
  if (button && image) image->color = disabled ? button->disabled_color : button->normal_color;
}
engine::Object* WatcherChild(const Rows::In& in, const char* name) { return in.room.watcherPanel->TryFind(name); }
void WatcherInteractable(const Rows::In& in, const char* name, bool on) {
  if (engine::Object* o = WatcherChild(in, name))
    if (auto* b = o->Get<engine::Button>()) b->interactable = on;
}

// The ability slots whose object name holds "shot" are the team's shot, the others the own abilities.
bool IsShotSlot(engine::Object* slot) { return slot->name().find("shot") != std::string::npos; }
// The slot's own image is preferred to the one under its mask. The result is null when neither
// exists, which both callers test for.
engine::Image* SlotImage(engine::Object* slot) {
  if (auto* image = slot->Get<engine::Image>()) return image;
  return slot->TryFind("Mask/Image") ? slot->Find<engine::Image>("Mask/Image") : nullptr;
}
// Colour and clickability change together so that a black slot can't be pressed and a white one
// can.
void SetSlot(engine::Object* slot, bool open) {
  if (auto* image = SlotImage(slot)) image->color = open ? engine::Color::White() : engine::Color::Black();
  if (auto* button = slot->Get<engine::Button>()) button->interactable = open;
}

// The visit ends from the server's side: nothing listens any more, voice is left, home.
void LeaveSequence(LoadingRoom& room) {
  // Unsubscribing comes first so that no further feed message runs a row while the visit is being
  // wound up; the scene changes last, after the channel and the voice reached through the room are
  // done with.
  if (room._channel) room._channel->Unsubscribe();
  room.LeaveVoice();
  room.context().app.change_scene->ChangeStatic(ChangeScene::kHomepage);
}

// ---- rows --------------------------------------------------------------------------------------

void Bury(const Rows::In& in, int32_t seat) {
  Rows::Show(in, seat, "Grave", true);
  Rows::Show(in, seat, "Avatar", false);
  Rows::Show(in, seat, "Role Frame", false);
  Rows::Show(in, seat, "Ring", false);
}

void NewSituation(const Rows::In& in) {
  LoadingRoom& r = in.room;
  // An absent list and an empty one mean the same here.
  const bool deaths = in.d.deaths && !in.d.deaths->empty();
  const bool lives = in.d.lives && !in.d.lives->empty();
  // A night may only revive: its lives count even without a death.
  if (!deaths && !lives) return;
  if (deaths)
    for (const Players& p : *in.d.deaths) {
      // Deaths are applied before lives, so a seat named in both ends up alive with its grave
      // hidden.
      int32_t seat = OrderOf(p);
      Bury(in, seat);
      // The own seat has died: the alive and speaker keys drop to 0 and each of the player's
      // actions, from voting to inquiry, is switched off, since the client may be in the middle of
      // any of them.
      if (Rows::Me(in, seat)) {
        LoadingRoom::_inGame = false;
        in.prefs.SetInt(keys::kAlive, 0);
        in.prefs.SetInt(keys::kIsSpeaker, 0);
        r.CanVoteCheck(false);
        r.CanChallengeCheck(false);
        r.CanNextCheck(false);
        r.CanLikeCheck(false);
        r.CanDisLikeCheck(false);
        r.CanInquiryCheck(false);
        LoadingRoom::_stop = true;
      }
    }
  if (lives)
    for (const Players& p : *in.d.lives) {
      int32_t seat = OrderOf(p);
      Rows::Show(in, seat, "Grave", false);
      Rows::Show(in, seat, "Avatar", true);
      // The role frame stays hidden in both directions; otherwise this is Bury reversed, so a
      // revived seat comes back with its avatar and not its role.
      Rows::Show(in, seat, "Role Frame", false);
      Rows::Show(in, seat, "Ring", true);
      if (Rows::Me(in, seat)) {
        LoadingRoom::_inGame = true;
        in.prefs.SetInt(keys::kAlive, 1);
        LoadingRoom::_stop = false;
      }
    }
}

void CurrentScenario(const Rows::In& in) { in.prefs.SetString(keys::kCurrentScenario, in.d.response.value_or("")); }

void InquiryCounts(const Rows::In& in) {
  if (!in.d.result) return;
  LoadingRoom& r = in.room;
  // An absent count is shown as an empty label, which keeps it apart from a real 0.
  auto text = [](const std::optional<int32_t>& n) { return n ? std::to_string(*n) : std::string(); };
  r.inquiryResultWhites->text = text(in.d.result->white);
  r.inquiryResultDarks->text = text(in.d.result->dark);
  r.inquiryResultIndependents->text = text(in.d.result->independent);
  if (r.inquiryResult) r.inquiryResult->Play("Inquiry");
}

void InspectionResult(const Rows::In& in) {
  // The message doesn't say what was inspected; the receiver's own role decides how "like" reads.
  // Roles other than the two below leave before the box is opened.
  std::string role = in.prefs.GetString(keys::kRoleName);
  const bool positive = in.d.response == "like";
  engine::Object* box = in.room.additionalBox;
  const char* part = nullptr;
  const char* verdict = nullptr;
  if (role == "Detective") {
    part = "Detective";
    verdict = positive ? "تبریدک! این فرد یک مافیای قطعی است!" : "این فرد یا پدرخوانده (ال کاپون) و یا شهروند است!";
  } else if (role == "Reporter") {
    part = "Reporter";
    verdict = positive ? "بله! این فرد یار خریداری شده مافیا است." : "متاسفیم! استعلام فرد اشتباهی را گرفتید.";
  } else {
    return;
  }
  box->SetActive(true);
  if (engine::Object* o = box->TryFind(part)) o->SetActive(true);
  if (auto* title = box->Find<engine::Label>("Reporter/Title")) title->text = verdict;
  // For a Detective "like" opens "Detective/Positive"; any other response, or none, opens
  // "Detective/Negative".
  std::string shown = std::string(part) + (positive ? "/Positive" : "/Negative");
  if (engine::Object* o = box->TryFind(shown)) o->SetActive(true);
}

void ChecksumRow(const Rows::In& in) { in.prefs.SetString(keys::kChecksum, in.d.checksum.value_or("")); }

void HideSeatNamed(const Rows::In& in) {
  // Deleted and MicOn both run this row. A connection that belongs to no seat throws in SeatNamed,
  // and nothing is hidden.
  in.room.playersObjects.at(static_cast<size_t>(Rows::SeatNamed(in, in.d.connection)))->SetActive(false);
}

// The HasKey test keeps a client that has stored no connection from matching on whatever default
// the store returns.
bool IsOwnConnection(const Rows::In& in) {
  return in.d.connection && in.prefs.HasKey(keys::kConnection) &&
         *in.d.connection == in.prefs.GetString(keys::kConnection);
}

void ReadyOrNot(const Rows::In& in, bool ready) {
  FrameOf(in, Rows::SeatNamed(in, in.d.connection)).color = ready ? engine::Color::Green() : engine::Color::White();
  LoadingRoom::_isReady = ready;
  // Everyone sees the frame change, but only the player concerned has buttons to adjust: the ready
  // button takes its disabled colour, and the leave button is blocked until the player is no
  // longer ready.
  if (!IsOwnConnection(in)) return;
  if (engine::Object* panel = Rows::OwnPanel(in)) TintLike(panel->TryFind("Ready"), ready);
  if (engine::Button* leave = Rows::OwnLeaveButton(in)) leave->interactable = !ready;
}
void Ready(const Rows::In& in) { ReadyOrNot(in, true); }
void NotReady(const Rows::In& in) { ReadyOrNot(in, false); }

// Each friend learns of the ocean seat and of itself, while the ocean seat learns of all. With
// ocean_id 3 and friends 5 and 7, seat 3 sees 3, 5 and 7 coloured, seat 5 sees 3 and 5, seat 7
// sees 3 and 7, and the others see nothing.
void OceanWakeup(const Rows::In& in) {
  if (!in.d.ocean_friends) return;
  for (int32_t f : *in.d.ocean_friends) {
    if (!Rows::Me(in, f) && !Rows::Me(in, in.d.ocean_id)) continue;
    FrameOf(in, Rows::Required(in.d.ocean_id, "ocean_id")).color = kLightBlue;
    FrameOf(in, f).color = kTeal;
  }
}

void BackRow(const Rows::In& in) {
  LoadingRoom& r = in.room;
  // A message for one connection concerns that client alone and takes the ordinary way back; "All"
  // sends every client home, and any other connection is ignored.
  if (IsOwnConnection(in)) {
    r.Back();
  } else if (in.d.connection == "All") {
    in.prefs.DeleteKey(keys::kStep);
    in.prefs.DeleteKey(keys::kCurrentPlayer);
    in.prefs.DeleteKey(keys::kChannel);
    // Set before leaving so that LeaveByPlayer returns at once if the player presses a leave
    // button now, and no second way out is started.
    r._back = true;
    auto* voice = r.context().voice;
    if (!voice || voice->active_channel_count() == 0)
      r.context().app.change_scene->ChangeStatic(ChangeScene::kHomepage);
    else
      LeaveSequence(r);
  }
}

void StartRow(const Rows::In& in) {
  LoadingRoom& r = in.room;
  // All three lobby panels are hidden whoever the client is, and the right one is shown below, so
  // no branch needs to know which was open.
  r.waiterPanel->SetActive(false);
  r.ownerPanel->SetActive(false);
  r.watcherPanel->SetActive(false);
  // Locks and silence belong to a single game; left in the store, they would carry over into the
  // one starting now.
  for (auto key : {keys::kSilenced, keys::kLocked, keys::kSherlockLocked, keys::kForeverLocked})
    in.prefs.DeleteKey(key);
  if (in.prefs.HasKey(keys::kIsWatcher) && in.prefs.GetInt(keys::kIsWatcher) == 1) {
    // With no own seat, Me answers false for every seat number, which keeps a watcher out of the
    // rows meant for a single player.
    in.prefs.DeleteKey(keys::kCurrentPlayer);
    in.prefs.SetString(keys::kCurrentState, "playing");
    in.prefs.SetString(keys::kStep, "InGame");
    r.watcherPanel->SetActive(true);
  } else {
    r.mainPanel->SetActive(true);
    r.StartRoutine(r.GetRoleDetails());
  }
}

void PausedOrContinued(const Rows::In& in, bool paused) {
  LoadingRoom& r = in.room;
  // Pause and Continue are never both open: each message closes its own button and opens the
  // other. The microphone button can be used only during a pause.
  WatcherInteractable(in, "Pause", !paused);
  WatcherInteractable(in, "Continue", paused);
  WatcherInteractable(in, "Mic", paused);
  const bool watcher = !Rows::NotWatcher(in);
  if (watcher) TintLike(WatcherChild(in, "Mic"), false);
  LoadingRoom::_inputIsMute = paused;
  if (paused) {
    // Watchers keep a clear view. Players are covered by the fade layer and muted, but their
    // output is opened so that they can still hear during the pause.
    if (!watcher) {
      r.fadeLayer->SetActive(true);
      if (auto* v = r.context().voice) {
        v->MuteInput(true);
        v->MuteOutput(false);
      }
    }
    r.allowRunManager = false;
    r.CanNextCheck(false);
  } else {
    r.fadeLayer->SetActive(false);
    r.allowRunManager = true;
  }
  r.StartRoutine(r.SendNotification(paused ? kPausedNotice : kContinuedNotice, 5));
}
void Paused(const Rows::In& in) { PausedOrContinued(in, true); }
void Continue(const Rows::In& in) { PausedOrContinued(in, false); }

void MakeAdmin(const Rows::In& in) {
  // A connection without a seat throws here, so the row ends before the part for the own
  // connection.
  FrameOf(in, Rows::SeatNamed(in, in.d.connection)).color = engine::Color::White();
  if (!IsOwnConnection(in)) return;
  in.prefs.SetInt(keys::kIsWatcher, 1);
  if (engine::Object* panel = Rows::OwnPanel(in)) panel->SetActive(false);
  // The watcher's buttons start as after Continue: Pause open, Continue and Mic closed.
  WatcherInteractable(in, "Mic", false);
  WatcherInteractable(in, "Show", true);
  WatcherInteractable(in, "Continue", false);
  WatcherInteractable(in, "Pause", true);
  TintLike(WatcherChild(in, "Mic"), !LoadingRoom::_inputIsMute);
}

// The reverse of MakeAdmin for the client concerned; everyone else ignores the message.
void RemoveAdmin(const Rows::In& in) {
  if (!IsOwnConnection(in)) return;
  in.prefs.DeleteKey(keys::kIsWatcher);
  engine::Object* panel = Rows::OwnPanel(in);
  if (panel) panel->SetActive(true);
  in.room.watcherPanel->SetActive(false);
  if (panel) TintLike(panel->TryFind("Ready"), false);
  // The player may have been ready before the change, so the leave button follows _isReady instead
  // of simply opening.
  if (engine::Button* leave = Rows::OwnLeaveButton(in)) leave->interactable = !LoadingRoom::_isReady;
}

void GiveMicRow(const Rows::In& in) {
  auto* v = in.room.context().voice;
  if (!v) return;
  // Everyone's output is opened so that the speaker can be heard, but only the named seat's input
  // changes. It is a toggle: a second message for the same seat mutes it again.
  v->MuteOutput(false);
  if (in.d.activity && Rows::Me(in, in.d.activity->player)) v->MuteInput(!v->input_muted());
}

void CheckOnline(const Rows::In& in) {
  // The seat after the named speaker answers: with speakerID 3, only the client in seat 4 reports
  // itself online.
  if (!in.d.speakerID || !Rows::Me(in, *in.d.speakerID + 1)) return;
  in.room.StartRoutine(in.room.Action(std::string(wire::Name(wire::Act::Online)), in.prefs.GetInt(keys::kCurrentPlayer)));
}

void Showed(const Rows::In& in) {
  int32_t seat = CurrentOrder(in);
  // A negative seat becomes a huge index in the cast, so at() throws for it just as for one past
  // the end. Once red, the frame stays red through later Speaker messages, because KeepRed spares
  // it.
  in.room.playersFrames.at(static_cast<size_t>(seat))->color = engine::Color::Red();
  Rows::ChildPart<engine::Image>(in, seat, "Avatar").sprite = in.room.mafia;
}

void Darks(const Rows::In& in) {
  // The server may send this kind to everyone; clients whose stored side isn't "2" must show
  // nothing of it.
  if (in.prefs.GetString(keys::kSide) != "2" || !in.d.activity) return;
  LoadingRoom& r = in.room;
  const std::string action = in.d.activity->action.value_or("");
  const std::string role = in.prefs.GetString(keys::kRoleName);
  // Each of these three actions stands in for the team's shot, so the slots holding the shot are
  // closed for the three roles below. A dead player's box is left alone.
  if ((action == "sixsense" || action == "buy" || action == "finisher") && in.prefs.GetInt(keys::kAlive) == 1) {
    r.abilityBox->SetActive(true);
    if (role == "Strongman" || role == "SaolGoodman" || role == "Godfather") {
      // Whatever was left shrinks to a single use: 3 becomes 1, and 0 stays 0.
      LoadingRoom::_remainAbilities = LoadingRoom::_remainAbilities != 0 ? 1 : 0;
      // An absent key and a stored 0 both count as unlocked.
      const bool unlocked = !in.prefs.HasKey(keys::kLocked) || in.prefs.GetInt(keys::kLocked) == 0;
      for (engine::Object* slot : {r.ability1, r.ability2, r.ability3}) {
        if (IsShotSlot(slot))
          SetSlot(slot, false);
        else if (LoadingRoom::_remainAbilities == 1 && unlocked)
          SetSlot(slot, true);
      }
    }
  }
  // This role gets no mark on the target, though the ability box above has already been opened for
  // it.
  if (role == "Natasha") return;
  // Parsed only now, so a target that is not a number still leaves the slot changes above in
  // place.
  int32_t target = Rows::Target(in);
  if (action == "remove") {
    Rows::Show(in, target, "Ability", false);
    return;
  }
  std::shared_ptr<engine::Sprite> sprite;
  // An action outside these four returns before the mark is touched. The picture is set before the
  // mark is shown, so the previous one does not appear first.
  if (action == "shot") sprite = r.shot;
  else if (action == "sixsense") sprite = r.sixsense;
  else if (action == "buy") sprite = r.buy;
  else if (action == "lock") sprite = r.locked;
  else return;
  Rows::ChildPart<engine::Image>(in, target, "Ability").sprite = sprite;
  Rows::Show(in, target, "Ability", true);
}

void ActionRow(const Rows::In& in) {
  const Activity& a = Rows::Activity(in);
  // Only the client that acted goes on; the others must not learn the target.
  if (!Rows::Me(in, a.player)) return;
  int32_t target = Rows::Target(in);
  engine::Object* seat = in.room.playersObjects.at(static_cast<size_t>(target));
  if (auto* button = seat->Get<engine::Button>()) {
    // Both the listeners and the click are removed, so the same target can't be chosen a second
    // time.
    button->onClick.RemoveAllListeners();
    button->interactable = false;
  }
  // With exactly one ability its icon marks the chosen seat; with several, no icon is set here.
  if (in.prefs.GetInt(keys::kAbilities) == 1) {
    in.room.LoadCustomImage(in.prefs.GetString(keys::kAbilityIcon), &Rows::ChildPart<engine::Image>(in, target, "Ability"));
    Rows::Show(in, target, "Ability", true);
  }
}

void CardOn(const Rows::In& in) { Rows::Show(in, Rows::Target(in), "Card", true); }

void AbilityCharge(const Rows::In& in) {
  if (!Rows::Me(in, Rows::Activity(in).player)) return;
  LoadingRoom& r = in.room;
  // The three counters rise together, one further use for each charge. What follows depends on the
  // number of abilities: one goes straight to picking a seat, two or more open the box, and none
  // leaves it at the counters.
  ++LoadingRoom::_usageAmount;
  ++LoadingRoom::_remainAbilities;
  ++LoadingRoom::_currentAvailableAmount;
  int32_t abilities = in.prefs.GetInt(keys::kAbilities);
  if (abilities == 1) {
    r.LinkPlayersNightVoid(true, false, false, std::nullopt);
  } else if (abilities >= 2) {
    r.abilityBox->SetActive(true);
    for (engine::Object* slot : {r.ability1, r.ability2, r.ability3})
      if (auto* image = SlotImage(slot)) image->color = engine::Color::White();
  }
}

// Shows the avatar and the role together and clears the grave, while SideShowed adds only the role
// frame and ring and leaves avatar and grave as they were.
void FullShowed(const Rows::In& in) {
  int32_t seat = CurrentOrder(in);
  Rows::Show(in, seat, "Avatar", true);
  Rows::Show(in, seat, "Grave", false);
  Rows::Show(in, seat, "Role Frame", true);
  Rows::Show(in, seat, "Ring", true);
  FinishedCheck(in);
}

void SideShowed(const Rows::In& in) {
  int32_t seat = CurrentOrder(in);
  Rows::Show(in, seat, "Role Frame", true);
  Rows::Show(in, seat, "Ring", true);
  FinishedCheck(in);
}

void Killed(const Rows::In& in) {
  int32_t seat = CurrentOrder(in);
  Rows::Show(in, seat, "Avatar", false);
  Rows::Show(in, seat, "Grave", true);
  Rows::Show(in, seat, "Role Frame", false);
  Rows::Show(in, seat, "Ring", false);
  // Done before the test for the own seat, because every client records the seat's state, not just
  // the player who died.
  FinishedCheck(in);
  if (Rows::Me(in, seat) && Rows::NotWatcher(in)) {
    in.prefs.SetInt(keys::kAlive, 0);
    LoadingRoom::_inGame = false;
    in.room.LinkPlayersNightVoid(false, false, false, std::nullopt);
  }
}

void Reborn(const Rows::In& in) {
  // The exile is over whichever seat returns, so the suspect is forgotten too. From then on
  // FromLegitSender refuses a last card from that client, as kSuspectID no longer exists. This
  // happens even if the message names no seat.
  if (in.prefs.HasKey(keys::kExiled)) {
    in.prefs.DeleteKey(keys::kExiled);
    in.prefs.DeleteKey(keys::kSuspectID);
  }
  int32_t seat = CurrentOrder(in);
  Rows::Show(in, seat, "Avatar", true);
  Rows::Show(in, seat, "Grave", false);
  // The buttons are wired again on the next connection change; the wiring replaces, never adds.
  LoadingRoom::_initialized = false;
  // Only flags are reset here, so that marks left from the time before the death, such as a
  // permanent mute, don't follow the player into the new life.
  if (Rows::Me(in, seat) && Rows::NotWatcher(in)) {
    in.prefs.SetInt(keys::kAlive, 1);
    LoadingRoom::_inGame = true;
    LoadingRoom::_stop = false;
    LoadingRoom::_disconnected = false;
    LoadingRoom::_inputIsMute = false;
    LoadingRoom::_outputIsMute = false;
    LoadingRoom::_foreverMuted = false;
    in.room.LinkPlayersNightVoid(false, false, false, std::nullopt);
  }
}

// Sets a lasting mark on the named player's own client. StartRow clears both keys that come
// through here when the next game begins.
void MeKey(const Rows::In& in, std::string_view key) {
  if (Rows::Me(in, in.d.currentOrder) && Rows::NotWatcher(in)) in.prefs.SetInt(key, 1);
}
void ForeverLocked(const Rows::In& in) { MeKey(in, keys::kForeverLocked); }
void Silenced(const Rows::In& in) { MeKey(in, keys::kSilenced); }
void Unlocked(const Rows::In& in) {
  // Only the ordinary lock is lifted; a forever lock or a Sherlock lock has its own key and stays.
  if (Rows::Me(in, in.d.currentOrder) && Rows::NotWatcher(in)) in.prefs.DeleteKey(keys::kLocked);
}

void PlayerId(const Rows::In& in) {
  const Activity& a = Rows::Activity(in);
  in.prefs.SetString(keys::PlayerId(a.player), a.action.value_or(""));
}

void DisconnectMark(const Rows::In& in, bool on) { Rows::Show(in, Rows::Activity(in).player, "Disconnect", on); }
void Disconnected(const Rows::In& in) { DisconnectMark(in, true); }
void Connected(const Rows::In& in) { DisconnectMark(in, false); }

void ConnectionStates(const Rows::In& in) {
  // The deaths list of this message carries the disconnected seats, not the dead ones. It is
  // applied second, so a seat named in both lists ends up marked as disconnected.
  if (in.d.players)
    for (const Players& p : *in.d.players) Rows::Show(in, OrderOf(p), "Disconnect", false);
  if (in.d.deaths)
    for (const Players& p : *in.d.deaths) Rows::Show(in, OrderOf(p), "Disconnect", true);
}

void CardReborn(const Rows::In& in) {
  int32_t seat = CurrentOrder(in);
  Rows::Show(in, seat, "Role Frame", true);
  Rows::Show(in, seat, "Ring", true);
  Rows::Show(in, seat, "Avatar", false);
  // Two seats can be involved: currentOrder is the one whose role is shown, currentActor the one
  // who lives again. With 2 and 6, everybody sees the role of seat 2, and the client in seat 6 is
  // set alive.
  if (Rows::Me(in, in.d.currentActor)) {
    in.prefs.SetInt(keys::kAlive, 1);
    LoadingRoom::_inGame = true;
  }
}

// A dark seat shown to the dark team.
void RevealDark(const Rows::In& in, int32_t seat) {
  Rows::Show(in, seat, "Role Frame", true);
  Rows::Show(in, seat, "Ring", true);
  Rows::Show(in, seat, "Avatar", false);
  Rows::ChildPart<engine::Image>(in, seat, "NoFrame").color = engine::Color::Red();
}

void RoleChanged(const Rows::In& in) {
  if (!in.d.role) return;
  LoadingRoom& r = in.room;
  const Models::Response::Role& role = *in.d.role;
  int32_t seat = CurrentOrder(in);
  r.LoadCustomImage(role.icon, &Rows::ChildPart<engine::Image>(in, seat, "Role Frame/Role"));
  // Stored before own_dark is computed, since the changed seat may be the own one: a player just
  // turned dark then counts as dark below and sees the team at once.
  in.prefs.SetString(keys::Player(seat), role.side.value_or(""));
  const bool own_dark = in.prefs.HasKey(keys::kCurrentPlayer) &&
                        in.prefs.GetString(keys::Player(in.prefs.GetInt(keys::kCurrentPlayer))) == "dark";
  // Only dark clients are shown the newcomer, and a role named "Nostra" is not revealed even to
  // them.
  if (role.side == "dark" && role.name != "Nostra" && own_dark) {
    Rows::ChildPart<engine::Image>(in, seat, "Role Frame").color = engine::Color::Red();
    RevealDark(in, seat);
    // The other dark seats are revealed again as well, because a player who has only now joined
    // the team hasn't seen them yet.
    for (size_t i = 0; i < r.playersObjects.size(); ++i)
      if (in.prefs.GetString(keys::Player(static_cast<int32_t>(i))) == "dark") RevealDark(in, static_cast<int32_t>(i));
  }
  // Bought, FaceOff and SherlockSixSense share this row, so the state word is handed on to tell
  // NewRole which of them happened.
  if (Rows::Me(in, seat) && Rows::NotWatcher(in)) r.NewRole(in.message, in.d.state.value_or(""));
}

void NostraSettled(const Rows::In& in) {
  engine::Object* box = in.room.additionalBox;
  // Closes in reverse what NostraChoose opened. Every client does it, and those where the box
  // parts were never open see no difference.
  if (engine::Object* o = box->TryFind("Nostra/Choose")) o->SetActive(false);
  if (engine::Object* o = box->TryFind("Nostra")) o->SetActive(false);
  box->SetActive(false);
  if (Rows::Me(in, in.d.currentOrder) && Rows::NotWatcher(in)) {
    // Zeroed before NewRole so that uses counted under the old role are not carried into the new
    // one.
    LoadingRoom::_usageAmount = 0;
    LoadingRoom::_currentAvailableAmount = 0;
    in.room.NewRole(in.message, in.d.state.value_or(""));
  }
}

void NostraChoose(const Rows::In& in) {
  if (!Rows::Me(in, in.d.currentOrder) || !Rows::NotWatcher(in)) return;
  engine::Object* box = in.room.additionalBox;
  // A response of "0" gets the sentence for no match, and "2" is put into the other sentence as
  // the number. The count is handled as text, so it is never parsed.
  std::string count = in.d.response.value_or("");
  if (engine::Object* o = box->TryFind("Nostra/Choose/Title"))
    if (auto* title = o->Get<engine::Label>())
      title->text = count == "0" ? "در انتخاب شما هیچ مافیایی پیدا نشد، با چه تیمی بازی میکنید:"
                                 : "در انتخاب شما " + count + " مافیا پیدا شد، با چه تیمی بازی میکنید:";
  if (engine::Object* o = box->TryFind("Nostra/Choose")) o->SetActive(true);
  if (engine::Object* o = box->TryFind("Nostra")) o->SetActive(true);
  box->SetActive(true);
}

void Locked(const Rows::In& in) {
  LoadingRoom& r = in.room;
  // The lock bites only if the message arrived during the normal mafia night; at any other step
  // just the finished check below runs.
  if (Rows::Me(in, in.d.currentOrder) && Rows::NotWatcher(in) && in.step == wire::Name(wire::Step::NormalMafiaNight)) {
    int32_t abilities = in.prefs.GetInt(keys::kAbilities);
    if (abilities == 1) {
      in.prefs.SetInt(keys::kLocked, 1);
      r.DisableClick();
    } else if (abilities > 1) {
      r.abilityBox->SetActive(true);
      // With several abilities only the first slot that isn't the shot is closed, and kLocked
      // isn't written. For slots named "shot", "a" and "b", "a" closes while "shot" and "b" stay
      // open.
      for (engine::Object* slot : {r.ability1, r.ability2, r.ability3})
        if (!IsShotSlot(slot)) {
          SetSlot(slot, false);
          break;
        }
    }
  }
  FinishedCheck(in);
}

// Unlike Locked, it applies at any step and whatever the number of abilities.
void SherlockLocked(const Rows::In& in) {
  if (Rows::Me(in, in.d.currentOrder) && Rows::NotWatcher(in)) {
    in.room.DisableClick();
    in.prefs.SetInt(keys::kSherlockLocked, 1);
  }
  FinishedCheck(in);
}

void LastCardRow(const Rows::In& in) {
  LoadingRoom& r = in.room;
  const Activity& a = Rows::Activity(in);
  int32_t index = Rows::Target(in);
  // The target is a card index here, not a seat. The card disappears for everyone, so no later
  // player can take it; an index outside the list throws and ends the row.
  r.lastCards.at(static_cast<size_t>(index))->object()->SetActive(false);
  if (!Rows::Me(in, a.player)) return;
  in.prefs.SetString(keys::kCurrentAbilityName, a.action.value_or(""));
  // The card's number of uses comes as text, and 0 is taken when it is absent or not a number.
  LoadingRoom::_temporaryAmount = ParseSeatNumber(a.additional).value_or(0);
  LoadingRoom::_temporarySelfAmount = 1;
  // All cards are locked and the box is closed before the seats become clickable, so a second card
  // can't be picked while the target is being chosen.
  for (engine::Button* b : r.lastCards) b->interactable = false;
  r.lastCardsBox->SetActive(false);
  r.LinkPlayersNightVoid(true, false, false, std::to_string(index));
}

void DailyBox(const Rows::In& in) {
  const Activity& a = Rows::Activity(in);
  engine::Color colour;
  // The words must match exactly, and any other action returns before a frame is looked up, so
  // colour is always set when Blink starts.
  if (a.action == "Cover") colour = kCoverGreen;
  else if (a.action == "Target") colour = kTargetRed;
  else return;
  engine::Image* frame = in.room.playersFrames.at(static_cast<size_t>(a.player));
  in.room.StartRoutine(in.room.Blink(frame, colour));
}

void Notification(const Rows::In& in) { in.room.StartRoutine(in.room.SendNotification(in.d.response.value_or(""), 5)); }

void LobbyClosed(const Rows::In& in) {
  in.room.StartRoutine(in.room.SendNotification(kLobbyClosed, 5));
  LeaveSequence(in.room);
}

void Nothing(const Rows::In&) {}

}  // namespace

// Looked up by OnActivityMessage once the sender has been accepted. A kind missing from the table
// is dropped silently, without its response being tried as a gesture.
const std::map<wire::StateKind, Rows::Row>& Rows::StateRows() {
  using K = wire::StateKind;
  // Several kinds may share a function, as the role changes do. A key entered twice would keep
  // only one of its rows, with no error to show it.
  static const std::map<K, Row> rows = {
      {K::LobbyClosed, LobbyClosed},
      {K::NewSituation, NewSituation},
      {K::CurrentScenario, CurrentScenario},
      {K::Inquiry, InquiryCounts},
      {K::InspectionResult, InspectionResult},
      {K::Checksum, ChecksumRow},
      {K::Deleted, HideSeatNamed},
      {K::Ready, Ready},
      {K::OceanWakeup, OceanWakeup},
      {K::Gunup, Nothing},
      {K::Back, BackRow},
      {K::Start, StartRow},
      {K::Paused, Paused},
      {K::Continue, Continue},
      {K::NotReady, NotReady},
      {K::MakeAdmin, MakeAdmin},
      {K::RemoveAdmin, RemoveAdmin},
      {K::MicOn, HideSeatNamed},
      {K::GiveMic, GiveMicRow},
      {K::CheckOnline, CheckOnline},
      {K::Showed, Showed},
      {K::Darks, Darks},
      {K::Action, ActionRow},
      {K::CardOn, CardOn},
      {K::AbilityCharge, AbilityCharge},
      {K::FullShowed, FullShowed},
      {K::SideShowed, SideShowed},
      {K::Killed, Killed},
      {K::Reborn, Reborn},
      {K::ForeverLocked, ForeverLocked},
      {K::PlayerId, PlayerId},
      {K::Disconnected, Disconnected},
      {K::Connected, Connected},
      {K::ConnectionStates, ConnectionStates},
      {K::CardReborn, CardReborn},
      {K::Bought, RoleChanged},
      {K::FaceOff, RoleChanged},
      {K::SherlockSixSense, RoleChanged},
      {K::NostraResult, NostraSettled},
      {K::NostraDark, NostraSettled},
      {K::NostraChoose, NostraChoose},
      {K::Locked, Locked},
      {K::SherlockLocked, SherlockLocked},
      {K::Unlocked, Unlocked},
      {K::Silenced, Silenced},
      {K::LastCard, LastCardRow},
      {K::DailyBox, DailyBox},
      {K::Notification, Notification},
  };
  return rows;
}

}  // namespace room
