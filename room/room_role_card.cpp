// The role card: the own role and its abilities, fetched at the start and replaced when the server
// reports a change of role; the ability counters that target selection consumes come from here.
#include <array>

#include "engine/engine.h"
#include "foundation/api/endpoints.h"
#include "foundation/format/store_keys.h"
#include "foundation/records/json_mapping.h"
#include "foundation/wire/room_wire.h"
#include "platform/http/client.h"
#include "platform/log/log.h"
#include "platform/prefs/prefs.h"
#include "platform/voice/service.h"
#include "room/room_controller.h"
#include "room/room_reveal.h"

namespace room {

namespace keys = foundation::keys;
using Models::Response::Ability;
using Models::Response::Activity;
using Models::Response::Role;

namespace {

// "No limit" as the role records mean it when a number is absent.
constexpr int32_t kUnlimited = 1000;
// Persian for "You have been bought!", shown by NewRole when the kind is Bought.
constexpr const char* kBoughtNotice = "شما خریداری شدید!";

// Role records give the side as "1"/"2"/"3"; change-of-role activities as "white"/"dark"/other.
engine::Color ColourOfDigit(const Text& side) {
  if (side == "1") return LoadingRoom::kWhiteRole;
  if (side == "2") return LoadingRoom::kDarkRole;
  return LoadingRoom::kIndependentRole;
}
// The two functions are not interchangeable: "1" given to this one matches neither word and yields
// the independent colour. An absent side ends there in both.
engine::Color ColourOfWord(const Text& side) {
  if (side == "white") return LoadingRoom::kWhiteRole;
  if (side == "dark") return LoadingRoom::kDarkRole;
  return LoadingRoom::kIndependentRole;
}

// An absent role name matches none of these, so it counts as a role without the one-slot rule.
bool TakesOneSlotAtNight(const Text& role_name) {
  return role_name == "SaolGoodman" || role_name == "Godfather" || role_name == "Strongman";
}

void PlayOnce(engine::AudioSource* source, const std::shared_ptr<engine::AudioClip>& clip) {
  if (!source || !clip) return;
  source->clip = clip;
  source->Play();
}

}  // namespace

// ---- ability set-up ------------------------------------------------------------------------------

void LoadingRoom::SetUpAbilities(const Role& role, engine::Color text_colour, AbilitySetUpBy by) {
  // Copies the role's abilities into the store and the counters. A single ability fills the plain
  // ability keys and the counters at once; with two or more, each slot gets its own indexed keys,
  // and the counters are filled when a slot is clicked, in OnAbilitySlot.
  auto& prefs = store();
  // A named empty vector, because the reference below must bind to something that lives until the
  // function ends.
  const std::vector<Ability> none;
  const std::vector<Ability>& abilities = role.abilities ? *role.abilities : none;
  const int32_t count = static_cast<int32_t>(abilities.size());
  prefs.SetInt(keys::kAbilities, count);
  abilityCard->SetActive(false);
  auto* card_button = abilityCard->Get<engine::Button>();
  auto* card_image = abilityCard->Find<engine::Image>("Image");
  // A role without abilities stops here with kAbilities at 0; going on would call front() on an
  // empty vector at the end.
  if (count == 0) return;

  if (count == 1) {
    const Ability& a = abilities.front();
    prefs.DeleteKey(keys::kCurrentAbilityName);
    prefs.SetInt(keys::kAbilityId, a.id.value_or(kUnlimited));
    prefs.SetString(keys::kAbilityIcon, a.icon.value_or(""));
    prefs.SetString(keys::kAbilityName, a.name.value_or(""));
    prefs.SetString(keys::kAbilityInGame, a.in_game.value_or(""));
    prefs.SetInt(keys::kAbilityMax, a.max_use.value_or(kUnlimited));
    prefs.SetInt(keys::kAbilityOnDay, a.usage_per_day.value_or(kUnlimited));
    prefs.SetInt(keys::kAbilityOnNight, a.usage_per_night.value_or(-kUnlimited));
    prefs.SetInt(keys::kAbilityOnSelf, a.on_self.value_or(-kUnlimited));
    _abilities = 0;
    _remainAbilities = 0;
    _onSelfAmount = a.on_self.value_or(kUnlimited);
    _perNightAmount = a.usage_per_night.value_or(kUnlimited);
    _perDayAmount = a.usage_per_day.value_or(kUnlimited);
    _usageAmount = a.max_use.value_or(kUnlimited);
    // Absent night limits become 1000 and 0, a window wide enough to set no practical limit.
    _unableAfter = a.unable_after_night.value_or(kUnlimited);
    _unableBefore = a.usable_after_night.value_or(0);
    // A negative count means not yet set. A count already running is kept, so a new set-up does
    // not refill it.
    if (_currentOnSelf < 0) _currentOnSelf = _onSelfAmount;
    LoadCustomImage(a.icon, card_image);
    if (auto* text = abilityCard->Find<engine::Label>("Text")) {
      text->text = a.in_game.value_or("");
      text->color = text_colour;
    }
    if (card_button) card_button->interactable = false;
  } else {
    if (card_button) card_button->interactable = false;
    _abilities = count;
    const std::array<engine::Object*, 3> slots = {ability1, ability2, ability3};
    // Three slots exist: a fourth ability would get neither a slot nor indexed keys, although
    // kAbilities and _abilities count it.
    for (int32_t i = 0; i < count && i < static_cast<int32_t>(slots.size()); ++i) {
      const Ability& a = abilities[static_cast<size_t>(i)];
      engine::Object* slot = slots[static_cast<size_t>(i)];
      // The slot is named after its ability: the night steps look for "shot" in it.
      if (by == AbilitySetUpBy::RoleDetails) slot->set_name(a.name.value_or(""));
      slot->SetActive(true);
      LoadCustomImage(a.icon, slot->Find<engine::Image>("Mask/Image"));
      if (auto* text = slot->Find<engine::Label>("Text")) text->text = a.in_game.value_or("");
      prefs.SetString(keys::AbilityName(i), a.name.value_or(""));
      prefs.SetString(keys::AbilityInGame(i), a.in_game.value_or(""));
      prefs.SetInt(keys::AbilityMax(i), a.max_use.value_or(kUnlimited));
      prefs.SetInt(keys::AbilityOnDay(i), a.usage_per_day.value_or(kUnlimited));
      prefs.SetInt(keys::AbilityOnNight(i), a.usage_per_night.value_or(kUnlimited));
      prefs.SetInt(keys::AbilityOnSelf(i), a.on_self.value_or(kUnlimited));
      if (a.always_usable == 1) _hasSidedAbility = true;
      // One handler per slot: a later set-up replaces the earlier role's, or one click would act twice.
      if (auto* button = slot->Get<engine::Button>()) {
        button->onClick.RemoveAllListeners();
        // The ability and the role name are captured by copy, as the role record may be gone by
        // the time of the click.
        button->onClick.AddListener([this, i, a, by, name = role.name] { OnAbilitySlot(i, a, by, name); });
      }
      // These roles get one use among their slots. For the second and third slot the limit is set
      // here, after the always-usable test, so it also clears a flag just set there; for the first
      // slot OnAbilitySlot does the same on the click.
      if (by == AbilitySetUpBy::NewRole && i >= 1 && TakesOneSlotAtNight(role.name)) {
        _remainAbilities = 1;
        _currentAvailableAmount = 1;
        _hasSidedAbility = false;
      }
    }
  }
  LoadCustomImage(abilities.front().icon, card_image);
}

// Handles a click on a slot: marks it used, loads its stored numbers into the counters, then calls
// LinkPlayersNightVoid. OpenOwnAbilities makes the slots clickable again.
void LoadingRoom::OnAbilitySlot(int32_t i, const Ability& a, AbilitySetUpBy by, const Text& role_name) {
  const std::array<engine::Object*, 3> slots = {ability1, ability2, ability3};
  engine::Object* slot = slots.at(static_cast<size_t>(i));
  if (auto* image = slot->Get<engine::Image>()) image->color = kWhiteRole;
  if (auto* button = slot->Get<engine::Button>()) button->interactable = false;
  auto& prefs = store();
  prefs.SetString(keys::kCurrentAbilityName, prefs.GetString(keys::AbilityName(i)));
  _onSelfAmount = prefs.GetInt(keys::AbilityOnSelf(i));
  _perNightAmount = prefs.GetInt(keys::AbilityOnNight(i));
  _perDayAmount = prefs.GetInt(keys::AbilityOnDay(i));
  _usageAmount = prefs.GetInt(keys::AbilityMax(i));
  _currentAvailableAmount = _perNightAmount;
  // The night window comes from the captured ability, since the indexed keys hold no copy of it.
  _unableAfter = a.unable_after_night.value_or(kUnlimited);
  _unableBefore = a.usable_after_night.value_or(0);
  if (by == AbilitySetUpBy::RoleDetails) {
    // The slot carries its ability's name because SetUpAbilities renamed it for RoleDetails. This
    // ability opens its own box, so it returns before LinkPlayersNightVoid and lowers
    // _remainAbilities itself.
    if (slot->name() == wire::Name(wire::Act::Zodiakletter)) {
      --_remainAbilities;
      additionalBox->SetActive(true);
      if (auto* zodiak = additionalBox->TryFind("Zodiak")) zodiak->SetActive(true);
      return;
    }
  } else if (i == 0 && TakesOneSlotAtNight(role_name)) {
    _remainAbilities = 1;
    _currentAvailableAmount = 1;
    _hasSidedAbility = false;
  }
  LinkPlayersNightVoid(true, false, false, std::nullopt);
}

// ---- the night procedures: open / close the own abilities ---------------------------------------

void LoadingRoom::OpenOwnAbilities() {
  // With one ability the nightly amount is restored and the players are linked at once; with two
  // or more, the slots are reset and linking waits for a click. With three abilities
  // _remainAbilities becomes 3.
  int32_t abilities = store().GetInt(keys::kAbilities);
  if (abilities == 1) {
    _currentAvailableAmount = _perNightAmount;
    LinkPlayersNightVoid(true, false, false, std::nullopt);
  } else if (abilities >= 2) {
    _remainAbilities = _abilities;
    abilityBox->SetActive(true);
    for (engine::Object* slot : {ability1, ability2, ability3}) {
      if (auto* image = slot->Get<engine::Image>()) image->color = engine::Color::White();
      if (auto* button = slot->Get<engine::Button>()) button->interactable = true;
    }
  }
}

void LoadingRoom::CloseOwnAbilities() {
  int32_t abilities = store().GetInt(keys::kAbilities);
  if (abilities == 1) {
    DisableClick();
  } else if (abilities >= 2) {
    // The box stays visible with black, disabled slots. _remainAbilities goes one below the full
    // count: 3 abilities leave 2.
    _remainAbilities = _abilities - 1;
    abilityBox->SetActive(true);
    for (engine::Object* slot : {ability1, ability2, ability3}) {
      if (auto* image = slot->Get<engine::Image>()) image->color = engine::Color::Black();
      if (auto* button = slot->Get<engine::Button>()) button->interactable = false;
    }
  }
}

// ---- the role at the start -----------------------------------------------------------------------

void LoadingRoom::ShowCardBacks() {
  auto& prefs = store();
  std::string side = prefs.GetString(keys::kSide);
  std::string selected = prefs.GetString(keys::kSelectedSide);
  std::shared_ptr<engine::Sprite> back = independents;
  // The first match wins: side "1" or a selected "white" gives the white back before the dark test
  // is tried, and anything left over keeps the independent back.
  if (side == "1" || selected == "white")
    back = whites;
  else if (side == "2" || selected == "dark")
    back = darks;
  cardBack->sprite = back;
  ingameCardBack->sprite = back;
}

void LoadingRoom::ShowRoleTexts() {
  auto& prefs = store();
  title->text = prefs.GetString(keys::kTitle);
  ingameTitle->text = prefs.GetString(keys::kTitle);
  description->text = prefs.GetString(keys::kDescription);
}

// Absent fields are stored as empty strings, so nothing of the earlier role remains in these keys.
// ShowRoleTexts reads from them and must come after.
void LoadingRoom::StoreRole(const Role& role) {
  auto& prefs = store();
  prefs.SetString(keys::kRoleName, role.name.value_or(""));
  prefs.SetString(keys::kTitle, role.in_game.value_or(""));
  prefs.SetString(keys::kRoleAvatar, role.icon.value_or(""));
  prefs.SetString(keys::kDescription, role.description.value_or(""));
}

// Waits for a role id, fetches that role and shows it. A failed request skips the set-up, but the
// card or the playing view still appears with whatever texts the store holds.
engine::Routine LoadingRoom::GetRoleDetails() {
  auto& prefs = store();
  co_await engine::until([&prefs] { return prefs.GetInt(keys::kRole_id) != 0; });
  // Read before the request, so the id paired with the answer in role_set_up_ is the one asked
  // for, even if the store changes meanwhile.
  const int32_t role_id = prefs.GetInt(keys::kRole_id);
  platform::http::Response response = co_await http().Send(api().RolesDetails(role_id));
  if (response.ok()) {
    General answer = Models::Response::ParseGeneral(response.body);
    // A full ranked room enters twice (from its join and from its roster fetch), so the same role
    // comes twice; the later answer may land in the night. Set up again, it would give back the
    // uses already spent and clear the night's targets: the role is set up once per visit.
    std::string fetched = std::to_string(role_id) + "\n" + response.body;
    const bool repeated = fetched == role_set_up_;
    if (answer.data && answer.data->role && !repeated) {
      // Recorded only for an answer that carries a role, so a failed or empty one does not block a
      // later set-up.
      role_set_up_ = std::move(fetched);
      const Role& role = *answer.data->role;
      StoreRole(role);
      // A side already in the store takes precedence over the fetched one.
      if (!prefs.HasKey(keys::kSide)) prefs.SetString(keys::kSide, role.side.value_or(""));
      std::string side = prefs.GetString(keys::kSide);
      std::string selected = prefs.GetString(keys::kSelectedSide);
      engine::Color frame = kIndependentRole;
      if (side == "1" || selected == "white")
        frame = kWhiteRole;
      else if (side == "2" || selected == "dark")
        frame = kDarkRole;
      int32_t own = prefs.GetInt(keys::kCurrentPlayer);
      if (own >= 0 && static_cast<size_t>(own) < playersObjects.size())
        if (auto* role_frame = SeatChild(own, "Role Frame")->Get<engine::Image>()) role_frame->color = frame;
      SetUpAbilities(role, ColourOfDigit(role.side), AbilitySetUpBy::RoleDetails);
      if (prefs.GetInt(keys::kAbilities) == 1) LinkPlayersNightVoid(false, false, false, std::nullopt);
    }
  }

  StartRoutine(SixSense());
  ShowRoleTexts();
  ShowCardBacks();
  if (!_musics.empty())
    if (auto* music = _musics.front()->Get<engine::AudioSource>()) music->volume = 0;
  searching->SetActive(false);
  StartRoutine(LoadRoleImage());
  const bool ranked = prefs.GetInt(keys::kIsFriendly) != 1;
  // Must be read before kStep is overwritten below; "Returned" would otherwise be lost.
  bool returning = (prefs.GetString(keys::kCurrentState) == "playing" && _inGame && ranked) ||
                   prefs.GetString(keys::kStep) == "Returned";
  // A ranked game fetches the role again when it starts ("Start" after every client asked): the card
  // was seen and the start asked for already, so neither happens twice.
  auto* reveal = card->Get<TitleChanger>();
  const bool seen = ranked && reveal && reveal->revealed();
  // TitleChanger acts on "GetRole" with the welcome clip and the start request. Leaving the step
  // alone for a seen card keeps both from repeating.
  if (!seen) prefs.SetString(keys::kStep, "GetRole");
  if (returning || seen)
    playing->SetActive(true);
  else
    ShowRoleCard();
  // Sent on repeated answers too, with the own seat number, once the view has been chosen.
  Activity own;
  own.player = prefs.GetInt(keys::kCurrentPlayer);
  PublishActivity(std::string(wire::Name(wire::StateKind::Connected)), std::nullopt, own);
}

// ---- a change of role during the game ------------------------------------------------------------

// The card's animation starts when the card appears; its "Show" state starts the reveal.
void LoadingRoom::ShowRoleCard() {
  card->SetActive(true);
  if (auto* animator = card->Get<engine::Animator>()) animator->Play("Show");
}

// Role frame and ring are shown together and the avatar is their opposite, so a seat shows either
// its role or its face.
void LoadingRoom::ShowSeatRole(int32_t seat, bool shown) {
  SeatChild(seat, "Role Frame")->SetActive(shown);
  SeatChild(seat, "Ring")->SetActive(shown);
  SeatChild(seat, "Avatar")->SetActive(!shown);
}

// Applies a change of role in stages: side and colours, what the seats show, sound and voice, then
// abilities and the card. The order counts, as later stages read the keys that earlier ones write.
void LoadingRoom::NewRole(const General& message, const std::string& kind) {
  if (!message.data || !message.data->role) return;  // nothing to change to
  const Data& d = *message.data;
  const Role& role = *d.role;
  auto& prefs = store();
  const int32_t seat = d.currentOrder.value_or(prefs.GetInt(keys::kCurrentPlayer));
  auto image = [&](const char* child) { return SeatChild(seat, child)->Get<engine::Image>(); };

  LoadCustomImage(role.icon, image("Role Frame/Role"));
  // Written in the word form ("dark", "white"), which the loop over the seats below compares with;
  // kSide keeps the digit form.
  prefs.SetString(keys::Player(seat), role.side.value_or(""));
  // Nostra is the exception among dark roles: dark colours, but side "3", no darks channel and no
  // sight of the team.
  if (role.side == "dark" && role.name != "Nostra") {
    prefs.SetString(keys::kSide, "2");
    PlayOnce(Vocal, welcomeToDarks);
    ListenToDarks(true);
    cardBack->sprite = ingameCardBack->sprite = darks;
    image("NoFrame")->color = kDarkRole;
    image("Role Frame")->color = kDarkRole;
    ShowSeatRole(seat, true);
  } else {
    ListenToDarks(false);
    if (role.side == "dark") {
      prefs.SetString(keys::kSide, "3");
      cardBack->sprite = ingameCardBack->sprite = darks;
      image("NoFrame")->color = kDarkRole;
      image("Role Frame")->color = kDarkRole;
    } else if (role.side == "white") {
      prefs.SetString(keys::kSide, "1");
      cardBack->sprite = ingameCardBack->sprite = whites;
      image("Role Frame")->color = kWhiteRole;
    } else {
      prefs.SetString(keys::kSide, "3");
      cardBack->sprite = ingameCardBack->sprite = independents;
      LoadCustomImage(role.icon, image("Role Frame/Role"));
      image("Role Frame")->color = kIndependentRole;
    }
    ShowSeatRole(seat, true);
  }

  // The dark side sees its team; anyone else sees faces only.
  const bool dark_now = prefs.GetString(keys::kSide) == "2";
  for (size_t i = 0; i < playersObjects.size(); ++i) {
    int32_t s = static_cast<int32_t>(i);
    if (!playersObjects[i]) continue;
    if (dark_now) {
      // The seat that just turned dark passes this test because its new side was stored above.
      if (prefs.GetString(keys::Player(s)) != "dark") continue;
      ShowSeatRole(s, true);
      SeatChild(s, "NoFrame")->Get<engine::Image>()->color = kDarkRole;
    } else {
      ShowSeatRole(s, false);
      SeatChild(s, "NoFrame")->Get<engine::Image>()->color = engine::Color::White();
    }
  }

  if (kind == wire::Name(wire::StateKind::Bought)) {
    StartRoutine(SendNotification(kBoughtNotice, 5));
    PlayOnce(connection_notificaton, connection_notificaton ? connection_notificaton->clip : nullptr);
    // Read before StoreRole replaces it: a player who was Natasha or Lawyer until now does not get
    // input and output unmuted.
    std::string previous = prefs.GetString(keys::kRoleName);
    if (previous != "Natasha" && previous != "Lawyer" && voice()) {
      voice()->MuteInput(false);
      voice()->MuteOutput(false);
    }
    if (backgroundMusic) backgroundMusic->Stop();
  } else if (voice()) {
    // Every kind other than Bought mutes both directions here.
    voice()->MuteInput(true);
    voice()->MuteOutput(true);
  }

  StoreRole(role);
  SetUpAbilities(role, ColourOfWord(role.side), AbilitySetUpBy::NewRole);
  const bool face_off = kind == wire::Name(wire::StateKind::FaceOff);
  const int32_t count = role.abilities ? static_cast<int32_t>(role.abilities->size()) : 0;
  if (count == 1) {
    if (!face_off && role.side == "dark") {
      // SetUpAbilities left both counters at 0 for a single ability, so they are raised to 1 here.
      // An absent nightly number counts as 0.
      _abilities = 1;
      _remainAbilities = 1;
      _currentAvailableAmount = role.abilities->front().usage_per_night.value_or(0);
      LinkPlayersNightVoid(true, false, false, std::nullopt);
    } else {
      LinkPlayersNightVoid(false, false, false, std::nullopt);
    }
  } else if (count >= 2 && kind == wire::Name(wire::StateKind::SherlockSixSense)) {
    abilityBox->SetActive(true);
  }
  // FaceOff is left out: its abilities are set up, but _remainAbilities is not raised to the
  // count. For other kinds, two abilities give 2.
  if (count >= 1 && !face_off) {
    _remainAbilities = count;
    LinkPlayersNightVoid(true, false, false, std::nullopt);
  }

  // Hide in TitleChanger leaves the title masked, so the texts are written again before the card
  // is shown.
  ShowRoleTexts();
  // The playing view comes back through TitleChanger, whose Hide activates it when the card's
  // closing animation ends.
  playing->SetActive(false);
  StartRoutine(LoadRoleImage());
  ShowRoleCard();
  if (kind == wire::Name(wire::StateKind::NostraDark)) {
    if (auto* dark = additionalBox->TryFind("Nostra/Dark")) dark->SetActive(true);
    if (auto* nostra = additionalBox->TryFind("Nostra")) nostra->SetActive(true);
    additionalBox->SetActive(true);
  }
}

void LoadingRoom::ListenToDarks(bool listen) {
  darks_listening_ = listen;
  // The subscription is made once and stays; darks_listening_ is what switches it off. Without a
  // channel the wish is kept in the flag, but a later call has to make the subscription.
  if (!listen || darks_subscribed_ || !_channel) return;
  darks_subscribed_ = true;
  _channel->Subscribe(std::string(wire::Name(wire::Event::Darks)), [this](const realtime::Message& m) {
    // The flag is read at delivery, so a player who left the dark side ignores messages that still
    // arrive.
    if (!darks_listening_ || !IsFromServer(m)) return;
    try {
      OnDarksMessage(m);
    } catch (const std::exception& e) {
      platform::log::Error(std::string("\"darks\" handler: ") + e.what());
    }
  });
}

// ---- two small views -----------------------------------------------------------------------------

void LoadingRoom::ShowRoles(engine::Button* button) {
  const bool shown_before = _shouldShow;
  _shouldShow = !_shouldShow;
  if (button)
    if (auto* image = button->object()->Get<engine::Image>())
      image->color = shown_before ? button->normal_color : button->disabled_color;
  for (size_t i = 0; i < playersObjects.size(); ++i) {
    if (!playersObjects[i]) continue;
    // TryFind lets a seat without these children pass; the avatar is left as it is, unlike in
    // ShowSeatRole.
    for (const char* child : {"Role Frame", "Ring"})
      if (auto* o = playersObjects[i]->TryFind(child)) o->SetActive(_shouldShow);
  }
}

void LoadingRoom::ShowCard() { ScrollViewParent->SetActive(true); }

}  // namespace room
