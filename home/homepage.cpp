/*
 * Runs the home screen: binds its scene, prepares the session and handles the menu, navigation,
 * support, invitation and notices. Start binds first and then launches StartSequence, which relies
 * on the bound pointers. That routine sends a player without a stored name to authentication;
 * otherwise it shows the stored balances, sets up voice and then checks for unfinished games. The
 * key-value store is the state shared with the other methods of the class, and slow work runs in
 * routines so that the screen stays usable.
 */
#include "home/homepage.h"

#include "engine/engine.h"
#include "engine/scene_manager.h"
#include "foundation/api/picture.h"
#include "foundation/format/android_utility.h"
#include "foundation/format/store_keys.h"
#include "foundation/scene/change_scene.h"
#include "home/push_registration.h"
#include "home/voice_helper.h"
#include "mafia/build_settings.h"
#include "platform/clipboard/clipboard.h"
#include "platform/http/request.h"
#include "platform/log/log.h"
#include "platform/prefs/prefs.h"
#include "platform/screen/screen.h"
#include "platform/url_opener/url_opener.h"
#include "platform/voice/service.h"

namespace keys = foundation::keys;

namespace {
constexpr const char* kMusicTag = "Music";
constexpr float kMusicVolume = 0.8f;
// Lowest balance that opens a ranked game. The friendly lobbies hold a constant of their own with
// the same value, so a new price has to be set in both.
constexpr int32_t kGameCost = 100;
constexpr engine::Color kDisabledGrey = {0.5f, 0.5f, 0.5f, 1};
constexpr const char* kMenuShow = "Menu Show";
constexpr const char* kMenuHide = "Menu Hide";
// Three attempts with pauses of 2 * 1 = 2 and 2 * 2 = 4 seconds between them, so the pauses add 6
// seconds at most.
constexpr int kVoiceAttempts = 3;
constexpr double kVoiceRetrySeconds = 2;
constexpr const char* kVoiceUnavailableText = "اتصال به گفتگوی صوتی برقرار نشد؛ لطفا دوباره تلاش کنید.";
}  // namespace

// Looks up the scene references and attaches the button actions. Listeners are added only when
// this behaviour has an object, so it can also be used just to resolve the paths.
void Homepage::Bind(engine::Binder& b) {
  profilePicture = b.Comp<engine::Image>("Canvas/TopBar/ProfileMask/profilePicture");
  profileName = b.Comp<engine::Label>("Canvas/TopBar/profileName");
  coins = b.Comp<engine::Label>("Canvas/TopBar/Coins/coins");
  gems = b.Comp<engine::Label>("Canvas/TopBar/Gems/gems");
  starts = b.Comp<engine::Label>("Canvas/TopBar/Score/starts");
  scoreGame = b.Comp<engine::Button>("Canvas/bottomPanelObj/scoreGame");
  // StartSequence recolours this image on the ranked game button, so the button's object needs
  // both components.
  b.Comp<engine::Image>("Canvas/bottomPanelObj/scoreGame");
  friendlyGame = b.Comp<engine::Button>("Canvas/bottomPanelObj/friendlyGame");
  bottomPanelObj = b.Comp<engine::Animator>("Canvas/bottomPanelObj");
  menuObj = b.Comp<engine::Animator>("Canvas/menuObj");
  changeNameBox = b.Obj("Canvas/changeNameBox");
  changeName = b.Comp<engine::InputField>("Canvas/changeNameBox/Panel/changeName");
  createLobbyBox = b.Obj("Canvas/createLobbyBox");
  createScenarioBox = b.Obj("Canvas/createScenarioBox");
  passwordBox = b.Obj("Canvas/passwordBox");
  gamesList = b.Obj("Canvas/gamesList");
  sampleContent = b.Obj("Canvas/gamesList/Panel/List/Viewport/Content/sampleContent");
  b.Comp<engine::Image>("Canvas/gamesList/Panel/List/Viewport/Content/sampleContent/Mask/Logo");
  b.Comp<engine::Label>("Canvas/gamesList/Panel/List/Viewport/Content/sampleContent/Name");
  b.Comp<engine::Button>("Canvas/gamesList/Panel/List/Viewport/Content/sampleContent/Button");
  backToGameBox = b.Obj("Canvas/backToGameBox");
  backToGame = b.Comp<engine::Button>("Canvas/backToGameBox/Panel/backToGame");
  deleteGame = b.Comp<engine::Button>("Canvas/backToGameBox/Panel/deleteGame");
  notification = b.Obj("Canvas/notification");
  notificationText = b.Comp<engine::Label>("Canvas/notification/notificationText");
  loader = b.Obj("Canvas/loader");
  // The scene's own colour is read here and later passed to the status bar in StartSequence.
  if (auto* g = b.Comp<engine::Image>("Canvas/grey")) grey = g->color;

  // The lookup comes before the object() test, so the path is resolved even when no listener is
  // added.
  auto wire = [&](const std::string& path, std::function<void()> action) {
    if (auto* button = b.Comp<engine::Button>(path); button && object())
      button->onClick.AddListener(std::move(action));
  };
  wire("Canvas/TopBar/menuButton", [this] { Menu(); });
  const std::string items = "Canvas/menuObj/Items/";
  wire(items + "GoProfile", [this] { GoProfile(); });
  wire(items + "GoRoles", [this] { GoRoles(); });
  wire(items + "GoHistories", [this] { GoHistories(); });
  wire(items + "GoScores", [this] { GoScores(); });
  wire(items + "GoLottery", [this] { GoLottery(); });
  wire(items + "GoEducation", [this] { GoEducation(); });
  wire(items + "GoSupport", [this] { GoSupport(); });
  wire(items + "GoAffiliation", [this] { GoAffiliation(); });
  wire("Canvas/bottomPanelObj/scoreGame", [this] { PlayScoreGame(); });
  wire("Canvas/gamesList/Panel/Close", [this] { CloseGames(); });
  // The four Close buttons share one action, which hides all four boxes whichever was open.
  for (const char* box : {"changeNameBox", "createLobbyBox", "createScenarioBox", "passwordBox"})
    wire(std::string("Canvas/") + box + "/Panel/Close", [this] { CloseSmallBoxes(); });
  BindBoxes(b);
}

void Homepage::BindBoxes(engine::Binder& b) {
  lobbyBox = b.Obj("Canvas/lobbyBox");
  refreshLobbies = b.Comp<engine::Button>("Canvas/lobbyBox/Panel/refreshLobbies");
  const std::string row = "Canvas/lobbyBox/Panel/List/Viewport/Content/lobbiesSampleContent";
  lobbiesSampleContent = b.Obj(row);
  b.Comp<engine::Image>(row + "/Mask/Logo");
  for (const char* child : {"/Name", "/State", "/Owner", "/Game"}) b.Comp<engine::Label>(row + child);
  b.Comp<engine::Button>(row + "/Button");
  b.Comp<engine::InputField>("Canvas/passwordBox/Panel/Name");
  b.Comp<engine::Label>("Canvas/passwordBox/Panel/Result");
  scnarios = b.Comp<engine::Dropdown>("Canvas/createLobbyBox/Panel/Scenario");
  editScenario = b.Comp<engine::Button>("Canvas/createLobbyBox/Panel/Edit");
  for (const char* child : {"Canvas/createLobbyBox/Panel/Name", "Canvas/createLobbyBox/Panel/Password",
                            "Canvas/createScenarioBox/Panel/Name", "Canvas/createScenarioBox/Panel/Password"})
    b.Comp<engine::InputField>(child);
  b.Comp<engine::Label>("Canvas/createLobbyBox/Panel/Result");
  b.Comp<engine::Label>("Canvas/createScenarioBox/Panel/Result");
  changeNameResult = b.Comp<engine::Label>("Canvas/changeNameBox/Panel/changeNameResult");
  promoBox = b.Obj("Canvas/promoBox");
  b.Comp<engine::InputField>("Canvas/promoBox/Panel/Name");
  b.Comp<engine::Label>("Canvas/promoBox/Panel/Name/Text Area/Text");
  b.Comp<engine::Label>("Canvas/promoBox/Panel/Result");
  logoutObj = b.Obj("Canvas/logoutObj");
  // Everything below only attaches listeners, which need a running scene. The references above are
  // already set by then.
  if (!object()) return;

  auto wire = [&](const std::string& path, std::function<void()> action) {
    if (auto* button = b.Comp<engine::Button>(path)) button->onClick.AddListener(std::move(action));
  };
  // Hands the pressed button to its action, so that a submit handler can disable it during the
  // request and enable it again afterwards. Button and action are captured by value because the
  // listener outlives this function.
  auto wire_self = [&](const std::string& path, std::function<void(engine::Button*)> action) {
    if (auto* button = b.Comp<engine::Button>(path))
      button->onClick.AddListener([button, action] { action(button); });
  };
  wire("Canvas/bottomPanelObj/friendlyGame", [this] { PlayFriendlyGame(); });
  wire("Canvas/lobbyBox/Panel/Close", [this] { CloseLobby(); });
  wire("Canvas/lobbyBox/Panel/refreshLobbies", [this] { RefreshLobbies(); });
  wire("Canvas/lobbyBox/Panel/CreateLobby", [this] { OpenCreateLobbyBox(); });
  wire("Canvas/passwordBox/Panel/Submit", [this] { SubmitPassword(); });
  wire_self("Canvas/createLobbyBox/Panel/Submit", [this](engine::Button* button) { SubmitNewLobby(button); });
  wire_self("Canvas/createScenarioBox/Panel/Submit",
            [this](engine::Button* button) { SubmitNewScenario(button); });
  // The new index is ignored; the handler receives the edit button instead.
  if (scnarios) scnarios->onValueChanged.AddListener([this](int) { ScenarioChanged(editScenario); });
  wire_self("Canvas/changeNameBox/Panel/Submit", [this](engine::Button* button) { SubmitNewName(button); });
  wire("Canvas/promoBox/Panel/Close", [this] { ClosePromo(); });
  wire_self("Canvas/promoBox/Panel/Submit", [this](engine::Button* button) { SendPromotions(button); });
  wire("Canvas/logoutObj/Panel/Yes", [this] { Logout(); });
  wire("Canvas/logoutObj/Panel/No", [this] { HideLogout(); });
  wire("Canvas/logoutObj/Panel/Close", [this] { HideLogout(); });
  // The X keeps the unfinished game for later and lets the player use the home screen meanwhile.
  wire("Canvas/backToGameBox/Panel/Close", [this] {
    backToGameBox->SetActive(false);
    ShowPlayButtons();
  });
  // Menu items close the menu as they open their box.
  const std::string items = "Canvas/menuObj/Items/";
  // Menu is a toggle, so it is called only while the menu is open; calling it on a closed menu
  // would open it. The action is copied into the listener, which lives longer than this call.
  auto from_menu = [this](std::function<void()> action) {
    return [this, action] {
      if (_menuOpened) Menu();
      action();
    };
  };
  wire(items + "ChangeName", from_menu([this] { ChangeName(); }));
  wire(items + "GoPromotions", from_menu([this] { GoPromotions(); }));
  wire(items + "CreateScenario", from_menu([this] { OpenCreateScenario(); }));
  wire(items + "ShowLogout", from_menu([this] { ShowLogout(); }));
}

// Missing scene objects are logged and do not stop the start. Binding has to come before
// StartSequence, which uses the bound pointers directly.
void Homepage::Start() {
  engine::Binder binder(engine().scenes());
  Bind(binder);
  for (auto& missing : binder.missing()) platform::log::Error("Homepage scene lacks " + missing);
  StartRoutine(StartSequence());
}

engine::Routine Homepage::StartSequence() {
  auto& store = *services_.app.store;
  auto& scenes = engine().scenes();

  services_.screen->SetFullScreen(false);
  foundation::AndroidUtility::ShowStatusBar(grey);
  InitializePush();
  for (auto key : keys::kHomeStartRemovals) store.DeleteKey(key);

  auto tagged = scenes.FindAllWithTag(kMusicTag);
  // A single music object gets its volume set. When there are more, the second one found is
  // destroyed and the volumes are left alone.
  if (tagged.size() == 1) {
    if (auto* source = tagged[0]->Get<engine::AudioSource>()) source->volume = kMusicVolume;
  } else if (tagged.size() > 1) {
    scenes.Destroy(tagged[1]);
  }

  // The flag is static and outlives a screen. If a lobby fetch was cut short by leaving, a flag
  // still set would make GetLobbies return at once on the new screen.
  IsGetting = false;
  _menuOpened = false;
  scoreGame->interactable = false;
  friendlyGame->interactable = false;

  // A missing name is taken as no signed-in player. The rest of the store is wiped before leaving,
  // and the early return keeps voice and the open game check from starting.
  if (!store.HasKey(keys::kName)) {
    store.DeleteAll();
    services_.app.change_scene->ChangeStatic(ChangeScene::kAuthentication);
    co_return;
  }

  auto* score_image = scoreGame->object()->Get<engine::Image>();
  // The balance comes from the store: 100 coins enable the button, 99 leave it disabled and grey.
  if (store.GetInt(keys::kCoins) >= kGameCost) {
    scoreGame->interactable = true;
    score_image->color = engine::Color::White();
  } else {
    score_image->color = kDisabledGrey;
  }

  ShowBalances();
  changeName->text = store.GetString(keys::kName);
  // Started without waiting, so a slow picture does not hold up the voice set-up.
  StartRoutine(LoadImage());

  auto voice_ready = EnsureVoice();
  // The result is not used: the check for open games follows the voice set-up whether it worked or
  // not. EnsureVoice has already told the player about a failure.
  co_await voice_ready;
  StartRoutine(CheckOpenGames());
}

// Tries again until the service is both initialised and signed in. The notice appears only after
// the last attempt, so a failure that a retry cures stays silent.
engine::Task<bool> Homepage::EnsureVoice() {
  auto& store = *services_.app.store;
  voice::Service* voice = services_.voice;
  for (int attempt = 0; attempt < kVoiceAttempts; ++attempt) {
    if (attempt > 0) {
      // The first attempt has no pause; the wait then grows with the attempt number, 2 seconds
      // before the second and 4 before the third.
      auto pause = engine::seconds(kVoiceRetrySeconds * attempt);
      co_await pause;
    }
    // Another routine may be initialising it: wait for that outcome rather than racing it; a sign-in
    // under way is joined by CheckInit.
    auto settled = engine::until([voice] { return voice->init_state() != voice::InitState::kInitialising; });
    co_await settled;
    Models::Response::Data profile;
    profile.name = store.GetString(keys::kName);
    // Name and token are read anew on each attempt, so a value that changed during the pause is
    // used.
    auto ready = VoiceHelper::CheckInit(*voice, services_.voice_settings, store.GetString(keys::kToken),
                                        std::move(profile), services_.app.crash);
    co_await ready;
    // Both conditions count: a service that is initialised but not signed in leads to another
    // attempt.
    if (voice->init_state() == voice::InitState::kInitialised && voice->signed_in()) co_return true;
  }
  SendNotification(kVoiceUnavailableText);
  co_return false;
}

// Push registration is optional; without it the screen simply starts without a push channel.
void Homepage::InitializePush() {
  if (services_.push_registration)
    services_.push_registration->InitializePush(*services_.app.store, services_.app.crash);
}

void Homepage::Menu() {
  // The animation is chosen from the state before the flip: an open menu plays Hide and is then
  // marked closed.
  menuObj->Play(_menuOpened ? kMenuHide : kMenuShow);
  _menuOpened = !_menuOpened;
}

void Homepage::Go(const char* scene) { services_.app.change_scene->ChangeStatic(scene); }
void Homepage::GoProfile() { Go(ChangeScene::kProfile); }
void Homepage::GoRoles() { Go(ChangeScene::kRoles); }
void Homepage::GoHistories() { Go(ChangeScene::kHistories); }
void Homepage::GoScores() { Go(ChangeScene::kScores); }
void Homepage::GoLottery() { Go(ChangeScene::kLottery); }
void Homepage::GoEducation() { Go(ChangeScene::kEducation); }
// The argument becomes the tag at the start of the support message, here "#Homepage".
void Homepage::GoSupport() { Call("Homepage"); }

// Builds a Telegram link with a prefilled message. From GoSupport the text begins "#Homepage -
// Username: `", followed by the escaped name and number; an "&" in the name becomes "%26" and so
// does not end the text parameter.
std::string Homepage::SupportLink(const std::string& problem) {
  auto& store = *services_.app.store;
  // The name and the number are both escaped: either may hold characters that end the query.
  return std::string("tg://resolve?domain=") + mafia::build::kSupportAccount + "&text=#" + problem +
         " - Username: `" + platform::http::PercentEncode(store.GetString(keys::kName)) +
         "` - Phone Number: `" + platform::http::PercentEncode(store.GetString(keys::kPhone)) + "`";
}

void Homepage::Call(const std::string& problem) { services_.url_opener->OpenURL(SupportLink(problem)); }

// The last line is the player's own code from the store, which the text asks the invited person to
// enter in the menu.
std::string Homepage::InvitationText() {
  return std::string("از شما دعوت میکنم به مافیا تارولو ملحق شوید!\n") +
         "اینجا بهترین بازیکنان مافیا حضور دارند. میتوانید برنامه را از لینک زیر دانلود کنید:\n" +
         mafia::build::kDownloadUrl + "\n" +
         "لطفا پس از ثبت نام کد زیر را در منو و در بخش 'ثبت کد' وارد کنید:\n" +
         services_.app.store->GetString(keys::kPromo);
}

// Only the clipboard is filled; the notice that follows does not set a text.
void Homepage::GoAffiliation() {
  services_.clipboard->SetText(InvitationText());
  ShowNotification();
}

// The message is taken by value because the routine is still running after the caller's string has
// gone. With set_text false the label keeps the text it has and the message is ignored.
engine::Routine Homepage::Notify(std::string message, double seconds, bool set_text) {
  if (set_text) notificationText->text = message;
  notification->SetActive(true);
  engine().MarkDirty();
  // Overlapping notices share the box: the first timer to end hides it.
  co_await engine::seconds(seconds);
  notification->SetActive(false);
  engine().MarkDirty();
}

void Homepage::SendNotification(const std::string& message) { StartRoutine(Notify(message, 5, true)); }
void Homepage::ShowNotification() { StartRoutine(Notify({}, 2, false)); }

void Homepage::CloseSmallBoxes() {
  for (auto* box : {changeNameBox, createLobbyBox, createScenarioBox, passwordBox})
    if (box) box->SetActive(false);
}

// Wraps the picture loader in a routine that can be started without waiting, as the lobby list
// does for each logo. The target is a reference, not a pointer, since the row may be destroyed
// while the picture loads.
engine::Routine Homepage::LoadInto(std::optional<std::string> address, engine::ObjectRef target) {
  auto load = foundation::api::LoadImage(*services_.app.http, std::move(address), std::move(target),
                                         services_.app.crash);
  co_await load;
}

engine::Routine Homepage::LoadImage() {
  auto& store = *services_.app.store;
  std::optional<std::string> address;
  // A missing key and an empty value are treated alike: the address stays unset, and the loader is
  // still called with it.
  if (store.HasKey(keys::kAvatar) && !store.GetString(keys::kAvatar).empty())
    address = store.GetString(keys::kAvatar);
  engine::ObjectRef target = profilePicture->object()->ref();
  auto load = foundation::api::LoadImage(*services_.app.http, std::move(address), std::move(target),
                                         services_.app.crash);
  co_await load;
}
