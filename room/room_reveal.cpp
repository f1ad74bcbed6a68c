/*
 * Times one showing of the role card. The animator's "Show" state leads to Show, which starts a
 * wait of 15 seconds; HideLater then plays "HideCard", and the end of that state leads to Hide,
 * which masks the title and swaps the card for the playing view. The stored step chooses the extra
 * work: at "GetRole" the welcome clip plays, and Hide moves the step to "InGame" and may send the
 * start request. ListenToCard has to run first, or the animator's states do not reach these
 * methods.
 */
#include "room/room_reveal.h"

#include "engine/engine.h"
#include "engine/scene_manager.h"
#include "foundation/api/endpoints.h"
#include "foundation/format/store_keys.h"
#include "foundation/records/json_mapping.h"
#include "foundation/wire/room_wire.h"
#include "platform/http/client.h"
#include "platform/prefs/prefs.h"
#include "room/room_controller.h"

namespace room {

namespace keys = foundation::keys;

namespace {
constexpr const char* kGetRole = "GetRole";
constexpr const char* kInGame = "InGame";
constexpr const char* kShowState = "Show";
constexpr const char* kHideState = "HideCard";
constexpr const char* kWelcomeClip = "welcomeSound";
}  // namespace

TitleChanger::TitleChanger(References references, RoomContext context)
    : refs_(std::move(references)), context_(std::move(context)) {
  // Show, Hide and StartRequest need a store; without one api_ stays null.
  if (context_.app.store)
    api_ = std::make_unique<foundation::api::Endpoints>(*context_.app.store, context_.base_address);
}

TitleChanger::~TitleChanger() = default;

TitleChanger::References TitleChanger::Of(const LoadingRoom& room) {
  // The welcome narration is the card's own clip, not one of the room's.
  std::shared_ptr<engine::AudioClip> welcome;
  auto& clips = room.engine().scenes().assets().clips;
  if (auto it = clips.find(kWelcomeClip); it != clips.end()) welcome = it->second;
  return {room.playing, room.card, room.title, room.Vocal, welcome};
}

void TitleChanger::ListenToCard() {
  auto* animator = object() ? object()->Get<engine::Animator>() : nullptr;
  if (!animator) return;
  // Clears this component's earlier listeners, so a second call does not make Show and Hide run
  // twice.
  animator->RemoveStateListeners(*this);
  animator->OnStatePlayed(*this, [this](const std::string& state) {
    if (state == kShowState) Show();
  });
  animator->OnStateEnded(*this, [this](const std::string& state) {
    if (state == kHideState) Hide();
  });
}

void TitleChanger::Show() {
  if (context_.app.store->GetString(keys::kStep) == kGetRole) StartRoutine(Welcome());
  StartRoutine(HideLater());
}

void TitleChanger::Hide() {
  auto& prefs = *context_.app.store;
  if (refs_.title) refs_.title->text = kMaskedTitle;
  if (prefs.GetString(keys::kStep) == kGetRole) {
    // Moving the step on makes this branch run once per "GetRole"; a later showing, as after a
    // change of role, just puts the card away.
    prefs.SetString(keys::kStep, kInGame);
    revealed_ = true;
    if (prefs.GetInt(keys::kIsFriendly) != 1 && !start_requested_) {
      start_requested_ = true;
      StartRoutine(StartRequest());
    }
  }
  if (refs_.playing) refs_.playing->SetActive(true);
  if (refs_.card) refs_.card->SetActive(false);
}

engine::Routine TitleChanger::Welcome() {
  if (!refs_.Vocal || !refs_.welcomeSound) co_return;
  refs_.Vocal->clip = refs_.welcomeSound;
  refs_.Vocal->Play();
  co_await engine::seconds(refs_.welcomeSound->length);
}

engine::Routine TitleChanger::HideLater() {
  co_await engine::seconds(kCardSeconds);
  // Playing this state does not deactivate the card itself; Hide does so when the state ends,
  // through the listener set in ListenToCard.
  if (auto* animator = object()->Get<engine::Animator>()) animator->Play(kHideState);
}

engine::Routine TitleChanger::StartRequest() {
  auto& prefs = *context_.app.store;
  // Leftovers of an earlier game go before the request; a kept kSilenced would still bar speaking
  // in SpeakerOrListener.
  prefs.DeleteKey(keys::kSilenced);
  prefs.DeleteKey(keys::kLocked);
  platform::http::Response response = co_await context_.app.http->Send(api_->LobbiesStart(prefs.GetString(keys::kChannel)));
  if (!response.ok()) co_return;
  (void)Models::Response::ParseGeneral(response.body);
  co_await engine::until([&prefs] { return prefs.GetString(keys::kStep) == wire::Name(wire::Step::InGame); });
}

}  // namespace room
