/*
 * Shows the player's profile and lets the avatar be changed. Start binds the scene and launches
 * Opening, which loads the preset pictures, starts GetData and waits for the name label to fill
 * before it settles the buttons. A preset goes through savePicture to updateUser, and an own
 * picture through the uploader, which reports back by the callbacks set in Bind. The avatar
 * address lives in the shared store, and LoadProfileImage draws whatever is stored there, so a
 * change has to be stored before the picture is reloaded.
 */
#include "account/profile.h"

#include <cmath>
#include <ctime>

#include "account/sign_in_settings.h"
#include "engine/engine.h"
#include "foundation/api/call.h"
#include "foundation/api/picture.h"
#include "foundation/format/solar_hijri.h"
#include "foundation/format/store_keys.h"
#include "foundation/records/json_mapping.h"
#include "foundation/scene/change_scene.h"
#include "platform/http/client.h"
#include "platform/log/log.h"
#include "platform/prefs/prefs.h"

namespace keys = foundation::keys;

namespace {
constexpr int32_t kUploadGems = 30;
constexpr const char* kUpdatedText = "نمایه شما با موفقیت بروزرسانی شد!";
constexpr const char* kErrorText = "خطایی رخ داده است!";
// The profile could not be fetched: said once, and Back stays usable.
constexpr const char* kLoadFailedText = "دریافت نمایه ممکن نشد! دوباره تلاش کنید.";
constexpr engine::Color kChosen{0.5f, 0.5f, 0.5f, 1};

// Presets 2, 3, 7 and 8 belong to "female", the others to every other value, an empty one
// included. So 7 is refused for "male", and 1 is allowed when no gender is stored.
bool AllowedFor(const std::string& gender, int id) {
  bool female_preset = id == 2 || id == 3 || id == 7 || id == 8;
  return gender == "female" ? female_preset : !female_preset;
}
}  // namespace

void Profile::Bind(engine::Binder& b) {
  BindCommon(b);
  profilePicture = b.Comp<engine::Image>("Canvas/Head/Picture/profilePicture");
  pictureButton = b.Comp<engine::Button>("Canvas/Head/Picture");
  profileName = b.Comp<engine::Label>("Canvas/Head/profileName");
  male = b.Obj("Canvas/Head/male");
  female = b.Obj("Canvas/Head/female");
  newAvatar = b.Comp<engine::Button>("Canvas/Head/newAvatar");
  score = b.Comp<engine::Label>("Canvas/Stats/score");
  age = b.Comp<engine::Label>("Canvas/Stats/age");
  totalMatches = b.Comp<engine::Label>("Canvas/Stats/totalMatches");
  darkWin = b.Comp<engine::Label>("Canvas/Stats/darkWin");
  whiteWin = b.Comp<engine::Label>("Canvas/Stats/whiteWin");
  independentWin = b.Comp<engine::Label>("Canvas/Stats/independentWin");
  winningRate = b.Comp<engine::Label>("Canvas/Stats/winningRate");
  notification = b.Obj("Canvas/notification");
  notificationText = b.Comp<engine::Label>("Canvas/notification/notificationText");
  avatarBox = b.Obj("Canvas/avatarBox");
  cover = b.Obj("Canvas/cover");
  // Emptied first, so that a second Bind does not double the list. Index i holds preset i + 1, an
  // offset the loops below rely on.
  avatarsArray.clear();
  for (int i = 1; i <= account::kPresetAvatarCount; ++i)
    avatarsArray.push_back(b.Comp<engine::Button>("Canvas/avatarBox/Avatars/avatar" + std::to_string(i)));

  // Wired before the check for a scene object, so the uploader has its callbacks after any Bind.
  // It is a member of this screen, so the captured this lives as long as the uploader does.
  uploader_.profilePicture = pictureButton;
  uploader_.SendNotification = [this](const std::string& m) { SendNotification(m); };
  uploader_.CloseAvatarBox = [this] { CloseAvatarBox(); };
  uploader_.StartRoutine = [this](engine::Routine r) { StartRoutine(std::move(r)); };
  if (!object()) return;
  if (pictureButton) pictureButton->onClick.AddListener([this] { OpenAvatarsBox(); });
  if (newAvatar) newAvatar->onClick.AddListener([this] { uploader_.OpenGallery(); });
  if (auto* close = b.Comp<engine::Button>("Canvas/avatarBox/Close"))
    close->onClick.AddListener([this] { CloseAvatarBox(); });
  for (size_t i = 0; i < avatarsArray.size(); ++i)
    if (avatarsArray[i]) avatarsArray[i]->onClick.AddListener([this, i] { savePicture(static_cast<int>(i) + 1); });
}

void Profile::Start() {
  engine::Binder binder(engine().scenes());
  Bind(binder);
  for (auto& missing : binder.missing()) platform::log::Error("Profile scene lacks " + missing);
  StartRoutine(Opening());
}

engine::Routine Profile::Opening() {
  auto& store = *services_.app.store;
  ShowStatusBar();
  // The button needs the full price: 29 gems disable it, 30 do not.
  if (store.GetInt(keys::kGems) < kUploadGems) newAvatar->interactable = false;
  // The presets shown are the server's pictures for those numbers.
  for (size_t i = 0; i < avatarsArray.size(); ++i)
    StartRoutine(LoadImage(account::PresetAvatar(services_.base_address(), static_cast<int>(i) + 1),
                           avatarsArray[i]->object()->ref(), false));
  StartRoutine(GetData());
  // GetData puts a form of address before the name, so the label fills even when the profile has
  // no name. If the fetch fails the label stays as it was and this wait goes on; ShowError hides
  // the loader in that case.
  auto arrived = engine::until([this] { return !profileName->text.empty(); });
  co_await arrived;
  // A picture request is pending: neither the presets nor an upload can be opened.
  if (store.HasKey(keys::kNewProfileRequested)) {
    pictureButton->interactable = false;
    newAvatar->interactable = false;
  }
  Show(loader, false);
}

engine::Routine Profile::GetData() {
  auto& store = *services_.app.store;
  auto request = Api().AuthView(foundation::api::AcceptJson::No);
  auto send = services_.app.http->Send(std::move(request));
  platform::http::Response response = co_await send;
  std::optional<Models::Response::General> general;
  if (response.ok()) {
    try {
      // A parsing error leaves general empty, so an unreadable body ends in the same message as a
      // failed request.
      general = Models::Response::ParseGeneral(response.body);
    } catch (const std::exception& e) {
      platform::log::Debug(std::string("Profile not readable: ") + e.what());
    }
  }
  if (!general) {
    ShowError();
    co_return;
  }
  // A readable answer with a false status signs the player out. Emptying the store also removes
  // the verified mark, so the sign-in screen starts with the number. A fetch that merely failed,
  // handled above, leaves the store alone.
  if (!general->status) {
    store.DeleteAll();
    services_.app.change_scene->ChangeStatic(ChangeScene::kAuthentication);
    co_return;
  }
  const auto data = general->data.value_or(Models::Response::Data{});
  bool is_male = data.gender == "male";
  Show(male, is_male);
  Show(female, !is_male);
  std::string name = data.name.value_or("");
  profileName->text = (is_male ? "آقای " : "خانم ") + name;
  score->text = "امتیاز: " + Digits(data.score.value_or(0));
  int year_now = foundation::SolarHijriToday(std::time(nullptr)).year;
  int born = data.birthdate.value_or(0);
  // Both years are Solar Hijri and months are not considered: born 1370, in 1403 the label says
  // 33. An absent or zero year shows 0 instead of the current year.
  age->text = "سن: " + Digits(born > 0 ? year_now - born : 0) + " سال";
  totalMatches->text = "کل بازی ها: " + Digits(data.plays.value_or(0)) + " بازی";
  darkWin->text = "برد مافیا: " + Digits(data.dark_wins.value_or(0)) + " بار";
  whiteWin->text = "برد شهروند: " + Digits(data.white_wins.value_or(0)) + " بار";
  independentWin->text = "برد مستقل: " + Digits(data.independent_wins.value_or(0)) + " بار";
  // Rounded: "33.33333" says no more than 33.
  long rate = std::lround(data.win_percent.value_or(0.0f));
  winningRate->text = "درصد برد: %" + Digits(rate);
  engine().MarkDirty();
  StartRoutine(LoadProfileImage());
}

void Profile::ShowError() {
  SendNotification(kLoadFailedText);
  Show(loader, false);
}

engine::Routine Profile::LoadProfileImage() {
  auto& store = *services_.app.store;
  std::optional<std::string> address;
  if (!store.GetString(keys::kAvatar).empty()) address = store.GetString(keys::kAvatar);
  auto load = foundation::api::LoadImage(*services_.app.http, std::move(address), profilePicture->object()->ref(),
                                         services_.app.crash);
  co_await load;
}

void Profile::OpenAvatarsBox() {
  std::string gender = services_.app.store->GetString(keys::kGender);
  // Applied at each opening, because updateUser enables all the presets again when it finishes.
  for (size_t i = 0; i < avatarsArray.size(); ++i)
    avatarsArray[i]->interactable = AllowedFor(gender, static_cast<int>(i) + 1);
  Show(cover, true);
  Show(avatarBox, true);
}

void Profile::CloseAvatarBox() {
  Show(cover, false);
  Show(avatarBox, false);
}

void Profile::savePicture(int id) {
  for (size_t i = 0; i < avatarsArray.size(); ++i) {
    if (auto* image = avatarsArray[i]->object()->Get<engine::Image>())
      image->color = static_cast<int>(i) + 1 == id ? kChosen : engine::Color::White();
    // All presets are locked until updateUser ends, so a second choice cannot overlap the one
    // being sent.
    avatarsArray[i]->interactable = false;
  }
  StartRoutine(updateUser(id));
}

engine::Routine Profile::updateUser(int id) {
  auto& store = *services_.app.store;
  Show(loader, true);
  std::string chosen = account::PresetAvatar(services_.base_address(), id);
  auto call = foundation::api::Call(*services_.app.http, Api().AuthProfileUpdate(chosen));
  foundation::api::CallResult answer = co_await call;
  if (answer.transport_ok) {
    // Stored only once the server took it, so a refused change does not show the new picture.
    if (answer.accepted) store.SetString(keys::kAvatar, chosen);
    SendNotification(answer.accepted ? kUpdatedText : kErrorText);
  }
  Show(loader, false);
  for (auto* button : avatarsArray) {
    button->interactable = true;
    if (auto* image = button->object()->Get<engine::Image>()) image->color = engine::Color::White();
  }
  // Reloads from the store: the new picture if the server accepted it, otherwise the previous one.
  StartRoutine(LoadProfileImage());
  CloseAvatarBox();
}

void Profile::SendNotification(const std::string& message) { StartRoutine(Notify(message)); }

// Takes the message by value, since the routine can outlast the string its caller passed.
engine::Routine Profile::Notify(std::string message) {
  notificationText->text = message;
  Show(notification, true);
  auto pause = engine::seconds(5);
  co_await pause;
  Show(notification, false);
}
