// Target selection: which seats react to a click at night and in the day, and what a click sends.
#include "engine/engine.h"
#include "engine/scene_manager.h"
#include "foundation/api/endpoints.h"
#include "foundation/format/store_keys.h"
#include "foundation/records/json_mapping.h"
#include "foundation/wire/room_wire.h"
#include "platform/http/client.h"
#include "platform/log/log.h"
#include "platform/prefs/prefs.h"
#include "room/room_controller.h"

namespace room {

namespace keys = foundation::keys;
using Models::Response::Activity;

namespace {

constexpr const char* kAlreadyReported = "این کاربر قبلا گزارش شده است!";
constexpr const char* kReported = "کاربر خاطی گزارش شد.";

void PlayOnce(engine::AudioSource* source, const std::shared_ptr<engine::AudioClip>& clip) {
  if (!source || !clip) return;
  source->clip = clip;
  source->Play();
}

// Three states count as out of play, and the night uses this test to pick targets for the revival
// ability. "finished" is special: LinkPlayersNightVoid also accepts it as a target of ordinary
// abilities, and SendOrDrop then sends no action for it.
bool IsOut(const std::string& state) { return state == "killed" || state == "exiled" || state == "finished"; }

}  // namespace

// ---- night targets -------------------------------------------------------------------------------

bool LoadingRoom::OwnAbilityLocked() const {
  // A lock counts when its key is present and holds 1. A key that is present with another value,
  // such as 0, does not lock, and one matching key out of the three is enough.
  auto& prefs = store();
  for (auto key : {keys::kForeverLocked, keys::kLocked, keys::kSherlockLocked})
    if (prefs.HasKey(key) && prefs.GetInt(key) == 1) return true;
  return false;
}

// The ring around a seat that takes the night's click.
void LoadingRoom::MarkTarget(int32_t seat, bool on) const {
  // The index is tested for its sign before the cast to size_t, because a negative seat would turn
  // into a huge unsigned value. A seat without a "TargetRing" child is skipped silently.
  if (seat < 0 || static_cast<size_t>(seat) >= playersObjects.size() || !playersObjects[seat]) return;
  if (engine::Object* ring = playersObjects[static_cast<size_t>(seat)]->TryFind("TargetRing")) ring->SetActive(on);
}

// Gives null for an index outside the list and for an empty slot, so callers loop up to the stored
// player count without knowing how many seat objects exist. Test the result before using it.
engine::Button* LoadingRoom::SeatButton(int32_t seat) const {
  if (seat < 0 || static_cast<size_t>(seat) >= playersObjects.size() || !playersObjects[seat]) return nullptr;
  return playersObjects[static_cast<size_t>(seat)]->Get<engine::Button>();
}

// Rebuilds the night's click targets from scratch: it reads the player's state, leaves through
// DisableClick when the player may not act, and otherwise gives each seat a fresh listener that
// fits the ability. A change in the charges, the round or a seat's state has no effect on
// listeners already attached until this runs again.
void LoadingRoom::LinkPlayersNightVoid(bool canUseAbility, bool abilityUsed, bool /*isAsideAbility*/,
                                       std::optional<std::string> cardNumber) {
  abilityBox->SetActive(false);
  auto& prefs = store();
  const bool alive = prefs.GetInt(keys::kAlive) == 1;
  const int32_t own = prefs.GetInt(keys::kCurrentPlayer);
  const std::string side = prefs.GetString(keys::kSide);
  const bool card_ability = prefs.HasKey(keys::kCurrentAbilityName);
  // An ability stored under the current-ability key takes precedence over the player's own. Both
  // this name and card_ability are read once before the loop, because the loop deletes that key
  // while linking a seat and the later seats must still see the same ability.
  const std::string ability =
      prefs.GetString(card_ability ? keys::kCurrentAbilityName : keys::kAbilityName);
  const int32_t seats = prefs.GetInt(keys::kCurrentPlayers);
  // Text that does not parse as a seat number leaves the stored slot as it was. DisableClick later
  // uses the slot to hide that card.
  if (cardNumber)
    if (auto slot = ParseSeatNumber(*cardNumber)) prefs.SetInt(keys::kSelectedCard, *slot);
  _canUseAbility = canUseAbility;
  _abilityUsed = abilityUsed;

  // A player who is not alive can still act while a temporary charge is held, but a lock stops the
  // living and the dead alike.
  const bool may_act = !OwnAbilityLocked() && (alive || _temporaryAmount != 0);
  if (!may_act || _abilityUsed || !_canUseAbility) {
    DisableClick();
    return;
  }
  for (int32_t s = 0; s < seats; ++s) {
    engine::Button* button = SeatButton(s);
    if (!button) continue;
    const std::string state = prefs.GetString(keys::PlayerState(s));
    // Old listeners go first, since linking runs repeatedly and a leftover one would fire a second
    // action on the same click.
    button->onClick.RemoveAllListeners();
    button->interactable = true;
    MarkTarget(s, false);
    // The lasting charges need both counters above zero and a round inside the inclusive window.
    // With _unableBefore 2 and _unableAfter 4, rounds 2, 3 and 4 pass and round 5 does not. A
    // temporary charge skips the counters and the window.
    const bool available = (_usageAmount > 0 && _currentAvailableAmount > 0 && _unableBefore <= _currentRound &&
                            _currentRound <= _unableAfter) ||
                           _temporaryAmount > 0;
    // Any other seat is permitted. The player's own seat needs a self charge, lasting or
    // temporary, or side "2".
    const bool permitted = s != own || _currentOnSelf > 0 || side == "2" || _temporarySelfAmount > 0;
    if (!available || !permitted) {
      button->interactable = false;
      continue;
    }
    const bool revival = ability == wire::ability::kRevive;
    // The order of the branches matters. A card ability goes first and takes seats that are in the
    // game; without a card number the seat falls through to the revival or ordinary rule, which
    // also drops the stored current-ability name so that the next call reads the player's own
    // ability.
    if (card_ability && cardNumber && state == "in_game") {
      button->onClick.AddListener([this, s, ability] { OnCardTarget(s, ability); });
      MarkTarget(s, true);
    } else if (revival && IsOut(state)) {
      prefs.DeleteKey(keys::kCurrentAbilityName);
      // The state is copied into the listener, so the click acts on what the seat was when it was
      // linked and not on a later change in the store.
      button->onClick.AddListener([this, s, ability, state] { OnRevivalTarget(s, ability, state); });
      MarkTarget(s, true);
    } else if (!revival && (state == "in_game" || state == "finished")) {
      prefs.DeleteKey(keys::kCurrentAbilityName);
      button->onClick.AddListener([this, s, ability, state] { OnAbilityTarget(s, ability, state); });
      MarkTarget(s, true);
    }
    // Otherwise the seat stays interactable and does nothing.
    _listenersAdded = true;
  }
}

// A card's ability spends temporary charges and leaves the lasting ones alone. One click ends the
// turn, because DisableClick clears the listeners of all seats and puts the card away. The action
// is started before that, while the ability name held by the listener is still needed.
void LoadingRoom::OnCardTarget(int32_t s, const std::string& ability) {
  if (engine::Button* button = SeatButton(s)) button->interactable = false;
  MarkTarget(s, false);
  if (s == store().GetInt(keys::kCurrentPlayer)) --_temporarySelfAmount;
  --_temporaryAmount;
  StartRoutine(Action(ability, s));
  PlayOnce(Vocal, Understood);
  DisableClick();
}

// Takes the seat out of play for further clicks and pays for the action before anything is sent.
// EndOfTargetClick relies on the counters having been lowered here.
void LoadingRoom::UseOneCharge(int32_t s) {
  if (engine::Button* button = SeatButton(s)) button->interactable = false;
  MarkTarget(s, false);
  if (s == store().GetInt(keys::kCurrentPlayer)) {
    --_temporarySelfAmount;
    --_currentOnSelf;
  }
  // Temporary charges are spent before lasting ones. With one temporary and two available, the
  // first click leaves two available and the second leaves one.
  if (_temporaryAmount > 0) {
    --_temporaryAmount;
  } else {
    --_currentAvailableAmount;
    --_usageAmount;
    --_remainAbilities;
  }
}

// A target in state "finished" takes the charge but hears nothing.
void LoadingRoom::SendOrDrop(int32_t s, const std::string& ability, const std::string& state) {
  if (state != "finished") {
    StartRoutine(Action(ability, s));
    return;
  }
  // Nothing is sent and no message is shown; the seat just stops reacting. The charge was already
  // taken by UseOneCharge.
  if (engine::Button* button = SeatButton(s)) {
    button->interactable = false;
    button->onClick.RemoveAllListeners();
  }
}

void LoadingRoom::OnRevivalTarget(int32_t s, const std::string& ability, const std::string& state) {
  UseOneCharge(s);
  SendOrDrop(s, ability, state);
  EndOfTargetClick(s);
}

// Two kinds of ability need a second input, so the click stores the seat and opens a form instead
// of sending. The choice made in SixSense or the code given to SetBombCode later reads the stored
// seat and sends the action. Other abilities go out at once through SendOrDrop.
void LoadingRoom::OnAbilityTarget(int32_t s, const std::string& ability, const std::string& state) {
  UseOneCharge(s);
  auto& prefs = store();
  if (ability == wire::Name(wire::Act::SixSense) || ability == wire::Name(wire::Act::SherlockSixSense)) {
    // The guess goes with the role picked in the choice panel.
    prefs.SetInt(keys::kSixSensed, s);
    additionalBox->SetActive(true);
    if (auto* panel = additionalBox->TryFind("Godfather")) panel->SetActive(true);
  } else if (ability == wire::Name(wire::Act::Bomb)) {
    // The bomb goes with the code typed in the bomber's form.
    prefs.SetInt(keys::kBombed, s);
    for (const char* panel : {"Bomber/Code", "Bomber"})
      if (auto* o = additionalBox->TryFind(panel)) o->SetActive(true);
    additionalBox->SetActive(true);
    PlayOnce(Vocal, bombcodeAsk);
  } else {
    SendOrDrop(s, ability, state);
  }
  EndOfTargetClick(s);
}

void LoadingRoom::EndOfTargetClick(int32_t s) {
  // The turn ends when the lasting charges are gone and no temporary one is left. Either lasting
  // counter at zero is enough: usage 0 with two available ends it, unless a temporary charge
  // remains.
  if ((_usageAmount <= 0 || _currentAvailableAmount <= 0) && _temporaryAmount <= 0) {
    _abilityUsed = true;
    PlayOnce(Vocal, Understood);
    DisableClick();
  }
  // This comes after the possible DisableClick, so the box can open even when the click has just
  // ended the turn. LinkPlayersNightVoid closes it again at its start.
  if (_hasSidedAbility && _remainAbilities > 0) abilityBox->SetActive(true);
  if (engine::Button* button = SeatButton(s)) button->onClick.RemoveAllListeners();
}

// Walks the whole seat list rather than the stored player count, so seats beyond that count are
// switched off as well. It serves both as the refusal in LinkPlayersNightVoid and as the end of a
// turn.
void LoadingRoom::DisableClick() {
  for (size_t i = 0; i < playersObjects.size(); ++i) {
    engine::Object* seat = playersObjects[i];
    _listenersAdded = false;
    if (!seat) continue;
    MarkTarget(static_cast<int32_t>(i), false);
    if (auto* button = seat->Get<engine::Button>()) {
      button->onClick.RemoveAllListeners();
      button->interactable = false;
    }
  }
  auto& prefs = store();
  // Without a selected card the work ends here, and the temporary charges keep their values. With
  // one, the card display is hidden and its keys and temporary charges are cleared together, so
  // that the card's ability does not carry over.
  if (!prefs.HasKey(keys::kSelectedCard)) return;
  finalLastCard->SetActive(false);
  int32_t slot = prefs.GetInt(keys::kSelectedCard);
  // A slot outside the list hides no single card, but the cleanup below still runs.
  if (slot >= 0 && static_cast<size_t>(slot) < lastCards.size() && lastCards[slot])
    lastCards[static_cast<size_t>(slot)]->object()->SetActive(false);
  lastCardsBox->SetActive(false);
  prefs.DeleteKey(keys::kSelectedCard);
  prefs.DeleteKey(keys::kCurrentAbilityName);
  _temporaryAmount = 0;
  _temporarySelfAmount = 0;
}

// ---- the day: the speaker points, everyone else sees the player's info ---------------------------

void LoadingRoom::LinkPlayersDayVoid(bool canUse) {
  // The day needs no charges or states: each seat is made clickable, and the right to point
  // decides which box opens. Calling this also closes both boxes left open from an earlier click.
  const int32_t seats = store().GetInt(keys::kCurrentPlayers);
  const int32_t own = store().GetInt(keys::kCurrentPlayer);
  for (int32_t s = 0; s < seats; ++s) {
    engine::Button* button = SeatButton(s);
    if (!button) continue;
    button->onClick.RemoveAllListeners();
    button->interactable = true;
    MarkTarget(s, false);
    dayClickBox->SetActive(false);
    infoBox->SetActive(false);
    // canUse and own are copied when the seats are linked, so a change of speaker needs a new
    // call. The clicked seat is stored first because DailyBoxFunction takes its target from
    // clickedPlayer. A speaker who clicks the own seat gets the info box.
    button->onClick.AddListener([this, s, canUse, own] {
      clickedPlayer = s;
      if (canUse && s != own)
        dayClickBox->SetActive(true);
      else
        infoBox->SetActive(true);
    });
  }
}

// Acts on the seat last clicked, so it depends on a listener from LinkPlayersDayVoid having set
// clickedPlayer. Pointing is published to the room, profiles are fetched, and an unknown action
// just closes the box.
void LoadingRoom::DailyBoxFunction(const std::string& action) {
  dayClickBox->SetActive(false);
  if (action == "Cover" || action == "Target") {
    Activity pointed;
    pointed.player = clickedPlayer;
    pointed.action = action;
    PublishActivity(std::string(wire::Name(wire::StateKind::DailyBox)), std::nullopt, pointed);
  } else if (action == "Profile") {
    StartRoutine(GetData(clickedPlayer));
  } else if (action == "OwnerProfile") {
    if (engine::Button* button = SeatButton(clickedPlayer)) StartRoutine(GetData(button->object()->name()));
  } else if (action == "Report") {
    auto& prefs = store();
    // The presence of the key marks a seat as already reported; its value is not looked at. It is
    // written before the report is started, so a second press shows the notice and sends nothing
    // more.
    if (prefs.HasKey(keys::Reports(clickedPlayer))) {
      StartRoutine(SendNotification(kAlreadyReported, 5));
    } else {
      StartRoutine(SendNotification(kReported, 5));
      prefs.SetInt(keys::Reports(clickedPlayer), 1);
      StartRoutine(Action(std::string(wire::Name(wire::Act::Report)), clickedPlayer));
    }
  }
}

// Shows a colour for three seconds and then restores red or white, not whatever colour was there
// before. The choice is made before the colour is overwritten.
engine::Routine LoadingRoom::Blink(engine::Image* image, engine::Color colour) {
  if (!image || !image->object()) co_return;
  // A red frame marks a revealed side and stays red; anything else returns to white.
  const bool red = engine::SquaredDistance(image->color, engine::Color::Red()) < 9.99999944e-11f;
  const engine::Color back = red ? engine::Color::Red() : engine::Color::White();
  // The seat may be destroyed during the wait. The routine therefore keeps a reference it can lock
  // and looks the image up again, rather than using the raw pointer afterwards.
  engine::ObjectRef holder = image->object()->ref();
  image->color = colour;
  co_await engine::seconds(3);
  if (auto o = holder.lock())
    if (auto* still = o->Get<engine::Image>()) still->color = back;
}

// ---- the sixth sense: the roles to guess from ----------------------------------------------------

engine::Routine LoadingRoom::SixSense() {
  // The role name selects both the list to fetch and the action sent with a guess, so the two have
  // to change together. A failed reply or one without roles returns early and leaves the earlier
  // choices on screen.
  auto& prefs = store();
  const bool sherlock = prefs.GetString(keys::kRoleName) == "Sherlock";
  const std::string act(wire::Name(sherlock ? wire::Act::SherlockSixSense : wire::Act::SixSense));
  const int32_t scenario = prefs.GetInt(keys::kScenarioId);
  // Built apart: a conditional temporary inside co_await is destroyed twice by this compiler.
  platform::http::Request request =
      sherlock ? api().RolesSherlockSixSenseGames(scenario) : api().RolesSixSenseGames(scenario);
  platform::http::Response response = co_await http().Send(std::move(request));
  if (!response.ok()) co_return;
  General answer = Models::Response::ParseGeneral(response.body);
  if (!answer.data || !answer.data->roles) co_return;
  // A role fetched again (a roster reload) lists its choices once, not once per fetch.
  for (engine::Object* old : sixSenseChoices_)
    if (old) engine().scenes().Destroy(old);
  // The destroyed objects must leave the list at once, or the next fetch would destroy them again
  // through stale pointers.
  sixSenseChoices_.clear();
  for (const Models::Response::Role& r : *answer.data->roles) {
    // The try block covers one role, so a choice that cannot be built is logged and the rest are
    // still listed.
    try {
      engine::Object* choice = engine().scenes().Instantiate(*roleButton, rolesScrollView);
      // Recorded before the child lookups that may fail, so a half-built choice is also removed by
      // the next fetch.
      sixSenseChoices_.push_back(choice);
      choice->rect.scale_x = choice->rect.scale_y = 0.5091408f;
      LoadCustomImage(r.icon, choice->Find<engine::Image>("Mask/Image"));
      choice->Find<engine::Label>("Text")->text = r.in_game.value_or("");
      choice->set_name(r.name.value_or(""));
      choice->SetActive(true);
      // The action and the name are copied because this routine has finished by the time of a
      // click. The target seat is read at the click instead, since OnAbilityTarget stores it
      // later, and its key is deleted after the action has received it.
      choice->Get<engine::Button>()->onClick.AddListener([this, act, name = r.name.value_or("")] {
        PlayOnce(Vocal, Understood);
        StartRoutine(Action(act, store().GetInt(keys::kSixSensed), name));
        if (auto* panel = additionalBox->TryFind("Godfather")) panel->SetActive(false);
        additionalBox->SetActive(false);
        store().DeleteKey(keys::kSixSensed);
      });
    } catch (const std::exception& e) {
      platform::log::Debug(std::string("six-sense choice: ") + e.what());
    }
  }
}

engine::Routine LoadingRoom::Telemetry() {
  auto& prefs = store();
  // The reply is awaited but not looked at, so a refused request changes nothing here.
  co_await http().Send(api().LobbiesTelemetry(prefs.GetString(keys::kChannel), prefs.GetInt(keys::kCurrentPlayer)));
}

// ---- the small forms -----------------------------------------------------------------------------

void LoadingRoom::HideForm(std::initializer_list<std::string> panels) {
  // Panels that are not found are skipped, and the surrounding box is hidden in any case. Callers
  // name the inner panel as well as its parent, so that reopening the parent does not bring the
  // old inner one back.
  for (const std::string& panel : panels)
    if (auto* o = additionalBox->TryFind(panel)) o->SetActive(false);
  additionalBox->SetActive(false);
}

// The role name doubles as the panel name: a role stored as "Keeper" would hide "Keeper/Ask" and
// "Keeper". The answer travels in the argument that carries the seat in other actions.
void LoadingRoom::Answer(int32_t answer) {
  const std::string role = store().GetString(keys::kRoleName);
  HideForm({role + "/Ask", role});
  PlayOnce(Vocal, Understood);
  StartRoutine(Action(std::string(wire::Name(wire::Act::Defuse)), answer));
}

void LoadingRoom::AnswerCode(int32_t answer) {
  PlayOnce(Vocal, Understood);
  HideForm({"Keeper/Code", "Keeper"});
  StartRoutine(Action(std::string(wire::Name(wire::Act::DefuseCode)), answer));
}

// Finishes what OnAbilityTarget began: the seat comes from the key stored at the click, and the
// charge was already spent there.
void LoadingRoom::SetBombCode(std::string code) {
  PlayOnce(Vocal, Understood);
  HideForm({"Bomber/Code", "Bomber"});
  StartRoutine(Action(std::string(wire::Name(wire::Act::Bomb)), store().GetInt(keys::kBombed), std::move(code)));
}

void LoadingRoom::SendLetter(engine::InputField* field) {
  // An empty letter sends nothing and keeps the form open.
  if (!field || field->text.empty()) return;
  PlayOnce(Vocal, Understood);
  HideForm({"Zodiak"});
  StartRoutine(Action(std::string(wire::Name(wire::Act::Zodiakletter)), store().GetInt(keys::kCurrentPlayer),
                      field->text));
  // Cleared last, since the text is still needed for the action above.
  field->text.clear();
}

// Sends 0 for this choice, while PlayWithCitizen sends 1 under the same action; the number is the
// whole difference between the two.
void LoadingRoom::PlayWithMafia() {
  HideForm({"Nostra/Choose", "Nostra"});
  StartRoutine(Action(std::string(wire::Name(wire::Act::NostraChoice)), 0));
}

void LoadingRoom::PlayWithCitizen() {
  HideForm({"Nostra/Choose", "Nostra"});
  StartRoutine(Action(std::string(wire::Name(wire::Act::NostraChoice)), 1));
}

void LoadingRoom::GunUp() {
  // The button is hidden and disabled before the action starts, so one press sends one action.
  Gun->object()->SetActive(false);
  Gun->interactable = false;
  StartRoutine(Action(std::string(wire::Name(wire::Act::Gunup)), store().GetInt(keys::kCurrentPlayer)));
}

}  // namespace room
