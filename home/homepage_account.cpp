// Account actions of the home screen: changing the display name, redeeming a promotion code and
// signing out.
#include "engine/engine.h"
#include "foundation/api/call.h"
#include "foundation/api/endpoints.h"
#include "foundation/format/internal_helper.h"
#include "foundation/format/store_keys.h"
#include "foundation/scene/change_scene.h"
#include "home/homepage.h"
#include "home/push_registration.h"
#include "platform/http/client.h"
#include "platform/log/log.h"
#include "platform/prefs/prefs.h"
#include "platform/voice/service.h"

namespace keys = foundation::keys;
using foundation::InternalHelper;

namespace {
// Used only when an accepted name change brings no balance: 40 stored gems then become 25.
constexpr int32_t kNameChangeGems = 15;
// Added locally only when the answer to a code carries no profile.
constexpr int32_t kPromoCoins = 1000;
constexpr const char* kShortNameText = "نام انتخابی میبایست بیش از 2 کارکتر باشد.";
constexpr const char* kPromoDoneText = "عملیات با موفقیت انجام شد!";
constexpr const char* kPromoFailedText = "عملیات انجام نشد!";

// Counts code points, not bytes, so Persian names are measured by their letters: a three-letter
// name takes six bytes and gives 3. Combining marks count separately.
size_t Utf8Length(const std::string& s) {
  size_t n = 0;
  // In UTF-8 the bytes after the first of a character have the top bits 10. For the bytes D8 AF of
  // one Persian letter, D8 masks to C0 and counts, while AF masks to 80 and does not.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}
}  // namespace

// The line of the previous attempt is cleared first, so the box does not open with an old result.
void Homepage::ChangeName() {
  if (changeNameResult) changeNameResult->text.clear();
  changeNameBox->SetActive(true);
  engine().MarkDirty();
}

void Homepage::SubmitNewName(engine::Button* button) {
  // Disabled before the routine starts, so a second tap cannot send the name twice. SubmitName
  // enables it again at its end, on both of its branches.
  button->interactable = false;
  loader->SetActive(true);
  engine().MarkDirty();
  StartRoutine(SubmitName(button));
}

engine::Routine Homepage::SubmitName(engine::Button* button) {
  auto& store = *services_.app.store;
  SetLine(changeNameResult, foundation::api::kConnectingText, foundation::api::kConnectingColor);
  // A copy, because the field can be edited during the request; the name sent is then the same one
  // that is stored.
  std::string name = changeName->text;
  // One letter is refused without a request, two pass. A byte count would let a single Persian
  // letter through, as it takes two bytes.
  if (Utf8Length(name) < 2) {
    SetLine(changeNameResult, kShortNameText, foundation::api::kFailureColor);
  } else {
    foundation::api::Endpoints api(store, services_.base_address());
    platform::http::Request request = api.AuthChangeName(name);
    foundation::api::CallOptions options;
    options.ReportFailureTo(services_.app.crash);
    auto call = foundation::api::Call(*services_.app.http, std::move(request), options);
    foundation::api::CallResult answer = co_await call;
    if (answer.accepted) {
      const auto& data = answer.general->data;
      SetLine(changeNameResult, data && data->response ? *data->response : "", foundation::api::kSuccessColor);
      // The answer carries the profile: its balance is the server's, not a local guess.
      int32_t gems_now = data && data->gems ? *data->gems : store.GetInt(keys::kGems) - kNameChangeGems;
      store.SetInt(keys::kGems, gems_now);
      // Balance and name go into the store before ShowBalances, which reads its values from there.
      store.SetString(keys::kName, name);
      ShowBalances();
    } else {
      SetLine(changeNameResult, answer.text, foundation::api::kFailureColor);
    }
    // Keeps the button disabled and the loader visible for another second after an answer,
    // accepted or not. The local length check skips this pause.
    co_await engine::seconds(1);
  }
  button->interactable = true;
  loader->SetActive(false);
  engine().MarkDirty();
}

void Homepage::GoPromotions() {
  if (auto* result = promoBox->Find<engine::Label>("Panel/Result")) result->text.clear();
  promoBox->SetActive(true);
  engine().MarkDirty();
}

void Homepage::ClosePromo() {
  promoBox->SetActive(false);
  engine().MarkDirty();
}

// Locks the button and shows the loader in the same way as SubmitNewName; SendPromoCode undoes
// both.
void Homepage::SendPromotions(engine::Button* button) {
  button->interactable = false;
  loader->SetActive(true);
  engine().MarkDirty();
  StartRoutine(SendPromoCode(button));
}

engine::Routine Homepage::SendPromoCode(engine::Button* button) {
  auto& store = *services_.app.store;
  auto* shown = promoBox->Find<engine::Label>("Panel/Name/Text Area/Text");
  auto* input = promoBox->Find<engine::InputField>("Panel/Name");
  auto* result = promoBox->Find<engine::Label>("Panel/Result");
  // The code as displayed; the input's own text when the display is empty (typed before the first
  // frame drew it).
  std::string code = shown && !shown->text.empty() ? shown->text : (input ? input->text : std::string());
  foundation::api::Endpoints api(store, services_.base_address());
  platform::http::Request request = api.AuthPromo(code);
  foundation::api::CallOptions options;
  options.Log(foundation::api::LogBody::No);
  auto call = foundation::api::Call(*services_.app.http, std::move(request), options);
  foundation::api::CallResult answer = co_await call;
  if (answer.accepted) {
    const auto& data = answer.general->data;
    // A non-zero id is the sign that the answer carries a profile, and its balance is then taken
    // as it is. Otherwise the reward is added to the stored coins: 250 become 1250.
    int32_t coins_now = data && data->id != 0 ? data->coins : store.GetInt(keys::kCoins) + kPromoCoins;
    store.SetInt(keys::kCoins, coins_now);
    ShowBalances();
    SetLine(result, kPromoDoneText, foundation::api::kSuccessColor);
  } else {
    // Any refusal or failed request gets this one fixed line; the text of the answer is not shown.
    SetLine(result, kPromoFailedText, foundation::api::kFailureColor);
  }
  button->interactable = true;
  loader->SetActive(false);
  engine().MarkDirty();
}

void Homepage::ShowLogout() {
  logoutObj->SetActive(true);
  engine().MarkDirty();
}

void Homepage::HideLogout() {
  logoutObj->SetActive(false);
  engine().MarkDirty();
}

void Homepage::Logout() { StartRoutine(LogoutAction()); }

engine::Routine Homepage::LogoutAction() {
  voice::Service* voice = services_.voice;
  // Shutdown has to wait until a running initialisation has ended, so that the two do not overlap.
  // If none is running the condition already holds.
  auto settled = engine::until([voice] { return voice->init_state() != voice::InitState::kInitialising; });
  co_await settled;
  // Every connection of the account ends here: the voice service forgets the player (the next
  // account signs in afresh) and the push client closes.
  voice->Shutdown();
  if (services_.push_registration) services_.push_registration->SignOut();
  // The store is emptied before the scene changes, so the authentication screen starts without the
  // old account's name, token or balances.
  services_.app.store->DeleteAll();
  services_.app.change_scene->ChangeStatic(ChangeScene::kAuthentication);
}

// Shows what the store holds, so callers write there first. Numbers are turned into Persian
// digits: 1250 is shown as ۱۲۵۰.
void Homepage::ShowBalances() {
  auto& store = *services_.app.store;
  coins->text = InternalHelper::ConvertToPersianNumber(std::to_string(store.GetInt(keys::kCoins)));
  gems->text = InternalHelper::ConvertToPersianNumber(std::to_string(store.GetInt(keys::kGems)));
  starts->text = InternalHelper::ConvertToPersianNumber(std::to_string(store.GetInt(keys::kScore)));
  profileName->text = store.GetString(keys::kName);
  engine().MarkDirty();
}
