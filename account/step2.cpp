/*
 * Runs the profile panel from scene binding to the saved profile. Start binds the scene, sends an
 * already verified player home and loads the preset pictures. Gender and avatar taps write
 * straight to the store, and Save reads them back from there, so the store is the only record of
 * both choices. When the fields are complete, updateUser sends them, and on acceptance writes the
 * server's answer over the local values before going to the home screen.
 */
#include "account/step2.h"

#include "account/player_reporting.h"
#include "account/sign_in_settings.h"
#include "account/utf8.h"
#include "engine/engine.h"
#include "engine/scene_manager.h"
#include "foundation/api/call.h"
#include "foundation/api/endpoints.h"
#include "foundation/api/picture.h"
#include "foundation/format/store_keys.h"
#include "foundation/scene/change_scene.h"
#include "platform/log/log.h"
#include "platform/prefs/prefs.h"

namespace keys = foundation::keys;

namespace {
constexpr const char* kMissingFieldsText = "همه موارد به درستی تکمیل نشده است!";
constexpr engine::Color kChosenGender = engine::Color::Black();
constexpr engine::Color kChosenAvatar = {0.5f, 0.5f, 0.5f, 1};

// Null for a missing or detached button, which makes Tint do nothing instead of failing.
engine::Image* ImageOf(engine::Button* b) {
  return b && b->object() ? b->object()->Get<engine::Image>() : nullptr;
}
void Tint(engine::Button* b, engine::Color c) {
  if (auto* image = ImageOf(b)) image->color = c;
}
}  // namespace

void Step2::Bind(engine::Binder& b) {
  step2 = b.Obj("Canvas/step2");
  notification = b.Comp<engine::Label>("Canvas/step2/notification");
  name = b.Comp<engine::InputField>("Canvas/step2/name");
  birthdate = b.Comp<engine::InputField>("Canvas/step2/birthdate");
  submit = b.Comp<engine::Button>("Canvas/step2/submit");
  man = b.Comp<engine::Button>("Canvas/step2/man");
  woman = b.Comp<engine::Button>("Canvas/step2/woman");
  // The result is dropped here; Tint fetches the Image again through ImageOf when a choice is
  // painted.
  b.Comp<engine::Image>("Canvas/step2/man");
  b.Comp<engine::Image>("Canvas/step2/woman");
  // Emptied first so that a second Bind does not append another eight entries.
  avatarsArray.clear();
  for (int i = 1; i <= account::kPresetAvatarCount; ++i) {
    std::string path = "Canvas/step2/Avatars/avatar" + std::to_string(i);
    // A button that was not found is still pushed as null, so index i stays preset i + 1; the
    // loops over this array check for null.
    avatarsArray.push_back(b.Comp<engine::Button>(path));
    b.Comp<engine::Image>(path);
  }
  music = b.Comp<engine::AudioSource>("Music");
  loader = b.Obj("Canvas/loader");
  if (!object()) return;
  if (submit) submit->onClick.AddListener([this] { Save(); });
  if (man) man->onClick.AddListener([this] { saveGender("male"); });
  if (woman) woman->onClick.AddListener([this] { saveGender("female"); });
  // The index is captured by value, since i is gone when the click comes. Button 0 saves preset 1.
  for (size_t i = 0; i < avatarsArray.size(); ++i)
    if (avatarsArray[i])
      avatarsArray[i]->onClick.AddListener([this, i] { savePicture(static_cast<int>(i) + 1); });
}

void Step2::Start() {
  engine::Binder binder(engine().scenes());
  Bind(binder);
  for (auto& missing : binder.missing()) platform::log::Error("Authentication scene lacks " + missing);
  // kVerified is written by updateUser after the server accepts, so a player who has it skips this
  // panel.
  if (services_.app.store->HasKey(keys::kVerified)) {
    step2->SetActive(false);
    services_.app.change_scene->ChangeStatic(ChangeScene::kHomepage);
  }
  if (loader) loader->SetActive(false);
  // The presets are the pictures the server shows for the same numbers: one set for both.
  for (size_t i = 0; i < avatarsArray.size(); ++i)
    if (avatarsArray[i])
      StartRoutine(LoadPreset(account::PresetAvatar(services_.base_address(), static_cast<int>(i) + 1),
                              avatarsArray[i]->object()->ref()));
}

// The parameters are taken by value because the coroutine outlives the call in Start, whose
// temporaries would be gone by the time the download resumes it.
engine::Routine Step2::LoadPreset(std::string address, engine::ObjectRef target) {
  auto load = foundation::api::LoadImage(*services_.app.http, std::move(address), std::move(target),
                                         services_.app.crash);
  co_await load;
}

void Step2::Notify(const std::string& text, engine::Color color) {
  notification->text = text;
  notification->color = color;
  engine().MarkDirty();
}

// Stores the choice at once and repaints both buttons, so the earlier choice loses its tint.
void Step2::saveGender(const std::string& gender) {
  services_.app.store->SetString(keys::kGender, gender);
  bool female = gender == "female";
  Tint(woman, female ? kChosenGender : engine::Color::White());
  Tint(man, female ? engine::Color::White() : kChosenGender);
  engine().MarkDirty();
}

// Stores the full address, not the number. With id 3, avatarsArray[2] turns grey and the others
// return to white.
void Step2::savePicture(int id) {
  services_.app.store->SetString(keys::kAvatar, account::PresetAvatar(services_.base_address(), id));
  for (size_t i = 0; i < avatarsArray.size(); ++i)
    Tint(avatarsArray[i], static_cast<int>(i) + 1 == id ? kChosenAvatar : engine::Color::White());
  engine().MarkDirty();
}

void Step2::Save() {
  auto& store = *services_.app.store;
  // The year is measured in characters, not bytes: four Persian digits take 8 bytes but count as
  // 4.
  if (store.HasKey(keys::kAvatar) && store.HasKey(keys::kGender) &&
      account::CharacterCount(birthdate->text) == 4) {
    loader->SetActive(true);
    StartRoutine(updateUser());
  } else {
    Notify(kMissingFieldsText, foundation::api::kFailureColor);
  }
}

engine::Routine Step2::updateUser() {
  auto& store = *services_.app.store;
  Notify(foundation::api::kConnectingText, foundation::api::kConnectingColor);
  // Copied before the wait, so the year stored below is the one that was sent even if the field is
  // edited meanwhile.
  std::string birth = birthdate->text;
  foundation::api::Endpoints api(store, services_.base_address());
  platform::http::Request request =
      api.AuthUpdate(name->text, birth, store.GetString(keys::kAvatar), store.GetString(keys::kGender));
  auto call = foundation::api::Call(*services_.app.http, std::move(request));
  auto result = co_await call;

  if (!result.accepted) {
    // A transport failure too: the player sees it and may save again instead of a panel busy forever.
    Notify(result.text, foundation::api::kFailureColor);
    loader->SetActive(false);
    co_return;
  }
  const Models::Response::Data data = result.general->data.value_or(Models::Response::Data{});
  // Nothing is stored before this point, so a refused save leaves the player unverified and the
  // choices in place for another try.
  store.SetInt(keys::kVerified, 1);
  store.SetInt(keys::kId, data.id);
  // The server's values replace the local choices; a field it leaves out is stored as an empty
  // string.
  store.SetString(keys::kGender, data.gender.value_or(""));
  store.SetString(keys::kAvatar, data.avatar.value_or(""));
  store.SetString(keys::kPromo, data.promo.value_or(""));
  store.SetString(keys::kName, data.name.value_or(""));
  store.SetString(keys::kBirth, birth);
  store.SetInt(keys::kCoins, data.coins);
  store.SetInt(keys::kGems, data.gems.value_or(0));
  store.SetInt(keys::kWins, data.wins.value_or(0));
  account::StartCrashReporterForPlayer(*services_.app.crash, services_.crash_config, data);
  services_.app.change_scene->ChangeStatic(ChangeScene::kHomepage);
  step2->SetActive(false);
}
