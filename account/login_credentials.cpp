/*
 * Drives sign-in as a set of routines steered by keys in the shared store. StartUp sends a
 * verified player to updateLocal and shows everyone else the first step, while CheckAccess deals
 * with permissions and push alongside. Each press of submit runs Register, which picks the number
 * or the code stage by whether a phone is stored. An accepted code stores the token and leads
 * either to updateLocal, which copies the profile into the store and changes scene, or to the
 * second step. Bind has to run before any of this, because the routines use the scene references.
 */
#include "account/login_credentials.h"

#include <random>

#include "account/player_reporting.h"
#include "account/sign_in_settings.h"
#include "account/utf8.h"
#include "engine/engine.h"
#include "engine/scene_manager.h"
#include "foundation/api/call.h"
#include "foundation/api/endpoints.h"
#include "foundation/format/android_utility.h"
#include "foundation/format/store_keys.h"
#include "foundation/scene/change_scene.h"
#include "platform/device/device.h"
#include "platform/http/client.h"
#include "platform/log/log.h"
#include "platform/permissions/permissions.h"
#include "platform/prefs/prefs.h"
#include "platform/screen/screen.h"

namespace keys = foundation::keys;
using foundation::api::CallOptions;
using foundation::api::kConnectingColor;
using foundation::api::kConnectingText;
using foundation::api::kFailureColor;
using foundation::api::kServerErrorText;

namespace {
constexpr const char* kNumberLengthText = "شماره موبایل میبایست 11 رقم باشد.";
constexpr const char* kCodeLengthText = "کد ارسالی میبایست 4 رقم باشد.";
constexpr const char* kChangeNumberText = "شماره موبایل خود را وارد کنید:";
constexpr const char* kRefreshFailedText = "درخواست کامل نشد!";
// Waited before each refresh attempt, the first included.
constexpr double kRefreshSeconds = 5;
constexpr const char* kPushTopic = "push";
constexpr float kMusicVolume = 0.8f;

// A generator supplied through the services takes precedence over the local one. n must be at
// least 1, because the result lies in 0 to n - 1; with a single clip it is 0.
int UniformPick(const ScreenServices& s, int n) {
  if (s.random) return s.random(n);
  static std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, n - 1)(generator);
}
}  // namespace

LoginCredentials::LoginCredentials(ScreenServices services) : services_(std::move(services)) {}

LoginCredentials::~LoginCredentials() { *alive_ = false; }

// The list is static, so the pointers CheckAccess keeps to its elements stay valid while that
// routine is suspended.
const std::vector<std::string>& LoginCredentials::RequiredPermissions() {
  static const std::vector<std::string> list = {platform::permissions::kRecordAudio,
                                                platform::permissions::kPostNotifications,
                                                platform::permissions::kReadExternalStorage};
  return list;
}

void LoginCredentials::Bind(engine::Binder& b) {
  phone = b.Comp<engine::InputField>("Canvas/step1/phone");
  token = b.Comp<engine::InputField>("Canvas/step1/token");
  submit = b.Comp<engine::Button>("Canvas/step1/submit");
  change = b.Comp<engine::Button>("Canvas/step1/change");
  step1 = b.Obj("Canvas/step1");
  step2 = b.Obj("Canvas/step2");
  privacy = b.Obj("Canvas/privacy");
  accept = b.Comp<engine::Button>("Canvas/privacy/accept");
  response = b.Comp<engine::Label>("Canvas/response");
  version = b.Comp<engine::Label>("Canvas/version");
  loader = b.Obj("Canvas/loader");
  // Only the colour is kept, not the image; CheckAccess later passes it to the status bar.
  if (auto* g = b.Comp<engine::Image>("Canvas/grey")) grey = g->color;
  music = b.Comp<engine::AudioSource>("Music");
  clips = b.Clips("TitleMusic", 1);
  if (!object()) return;  // checking a scene file: nothing to wire
  if (submit) submit->onClick.AddListener([this] { RegisterButton(); });
  if (change) change->onClick.AddListener([this] { ChangeButton(); });
  if (accept) accept->onClick.AddListener([this] { AcceptPrivacy(); });
}

void LoginCredentials::Start() {
  engine::Binder binder(engine().scenes());
  Bind(binder);
  for (auto& missing : binder.missing()) platform::log::Error("Authentication scene lacks " + missing);
  StartRoutine(StartUp());
}

void LoginCredentials::OnDestroy() {
  *alive_ = false;
  // The handlers capture this, so they are taken off before the screen goes away. The ids are
  // those CheckAccess stored, and are still 0 if it was waiting for a permission until now.
  if (services_.push) {
    services_.push->RemoveTokenReceived(token_handler_);
    services_.push->RemoveMessageReceived(message_handler_);
  }
}

void LoginCredentials::Show(engine::Object* o, bool shown) {
  if (o) o->SetActive(shown);
}

// Switches the whole object that carries the component, not just the component. A null reference
// is ignored, as in the other overload.
void LoginCredentials::Show(engine::Component* c, bool shown) {
  if (c && c->object()) c->object()->SetActive(shown);
}

// The colour is always assigned; callers that want to keep the present one pass response->color
// back in.
void LoginCredentials::ShowResponse(const std::string& text, engine::Color color) {
  response->text = text;
  response->color = color;
  engine().MarkDirty();
}

engine::Routine LoginCredentials::StartUp() {
  auto& store = *services_.app.store;
  auto& scenes = engine().scenes();

  version->text = services_.device->texts().application_version;

  // One music object lives on across scenes; one brought over from an earlier visit is found second.
  auto tagged = scenes.FindAllWithTag("Music");
  if (tagged.size() == 1)
    scenes.DontDestroyOnLoad(tagged[0]);
  else if (tagged.size() > 1)
    scenes.Destroy(tagged[1]);

  music->clip = clips.at(UniformPick(services_, static_cast<int>(clips.size())));
  music->volume = kMusicVolume;
  music->Play();

  // Has to be read before the DeleteAll below, which clears this key along with the rest.
  Show(privacy, store.GetInt(keys::kPrivacyAccepted) != 1);
  services_.screen->SetSleepTimeout(platform::screen::kNeverSleep);

  // updateLocal writes this key only after an accepted profile. A sign-in left halfway, with a
  // phone stored but no profile fetched, therefore starts again: the store is emptied and Register
  // begins with the number.
  if (store.HasKey(keys::kVerified)) {
    StartRoutine(updateLocal());
  } else {
    store.DeleteAll();
    Show(loader, false);
    Show(step1, true);
  }
  // Runs as a routine of its own, so a permission still waiting for an answer does not hold up the
  // sign-in.
  StartRoutine(CheckAccess());
  co_return;
}

engine::Routine LoginCredentials::CheckAccess() {
  auto* permissions = services_.permissions;
  // No time limit: while one is refused the later ones are not asked and push is not set up.
  // Awaitables are named locals throughout: GCC 12 mishandles temporaries inside co_await expressions.
  for (const std::string& name : RequiredPermissions()) {
    const std::string* p = &name;
    permissions->RequestUserPermission(*p);
    // Suspends until the permission is held, so the next request goes out only after this one is
    // granted. The lambda copies both pointers and depends on nothing in the loop body.
    auto granted = engine::until([permissions, p] { return permissions->HasUserAuthorizedPermission(*p); });
    co_await granted;
  }

  services_.screen->SetFullScreen(false);
  foundation::AndroidUtility::ShowStatusBar(grey);

  auto* push = services_.push;
  // The callback captures push and not this, so it touches no member of the screen if the answer
  // comes late.
  push->CheckAndFixDependenciesAsync([push](platform::push::DependencyStatus status) {
    if (status != platform::push::DependencyStatus::Available) {
      platform::log::Error(std::string("Could not resolve all push service dependencies: ") +
                           platform::push::DependencyStatusName(status));
      return;
    }
    // Kept even when the screen is gone: the instance belongs to the process.
    LoginCredentials::App = push->DefaultInstance();
  });
  // Both handlers are in place before registration is enabled and the topic subscribed below, so
  // an early token or message finds them. The ids are kept for OnDestroy.
  token_handler_ = push->AddTokenReceived(
      [this](platform::push::PushService& s, const platform::push::TokenReceivedEventArgs& a) {
        OnTokenReceived(s, a);
      });
  message_handler_ = push->AddMessageReceived(
      [this](platform::push::PushService& s, const platform::push::MessageReceivedEventArgs& a) {
        OnMessageReceived(s, a);
      });
  push->SetTokenRegistrationOnInitEnabled(true);
  push->SubscribeAsync(kPushTopic);
}

void LoginCredentials::OnTokenReceived(platform::push::PushService&,
                                       const platform::push::TokenReceivedEventArgs&) {
  // The token itself stays out of every log.
  platform::log::Debug("Received a push registration token");
}

void LoginCredentials::OnMessageReceived(platform::push::PushService&,
                                         const platform::push::MessageReceivedEventArgs& args) {
  platform::log::Debug("Received a new message from: " + args.message.From);
}

void LoginCredentials::AcceptPrivacy() {
  Show(privacy, false);
  services_.app.store->SetInt(keys::kPrivacyAccepted, 1);
}

void LoginCredentials::RegisterButton() {
  ShowResponse("", response->color);
  StartRoutine(Register());
}

// The stored phone marks the stage. NumberStage writes it once the server has accepted the number,
// and ChangeButton removes it by emptying the store.
engine::Routine LoginCredentials::Register() {
  if (services_.app.store->HasKey(keys::kPhone))
    co_await CodeStage();
  else
    co_await NumberStage();
}

engine::Task<> LoginCredentials::NumberStage() {
  auto& store = *services_.app.store;
  ShowResponse(kConnectingText, kConnectingColor);
  // Tested before anything is hidden or sent: an entry of 10 characters gets the message and
  // leaves the form as it was.
  if (account::CharacterCount(phone->text) != 11) {
    ShowResponse(kNumberLengthText, kFailureColor);
    co_return;
  }
  Show(phone, false);
  Show(submit, false);
  Show(loader, true);

  const auto& device = services_.device->texts();
  foundation::api::Endpoints api(store, services_.base_address());
  // Copied, so that the number stored after the wait is the one that was sent, whatever the field
  // holds by then.
  std::string number = phone->text;
  platform::http::Request request =
      api.PhoneRegister(number, device.operating_system_family, device.operating_system, device.device_model,
                        account::MarketName());
  CallOptions options = CallOptions().ReportFailureTo(services_.app.crash);
  auto call = foundation::api::Call(*services_.app.http, std::move(request), std::move(options));
  auto result = co_await call;
  if (result.accepted) {
    const auto& data = result.general->data;
    ShowResponse(data && data->response ? *data->response : "", response->color);
    // From here on Register chooses CodeStage. On a refusal or a failed call nothing is stored,
    // and the next press sends a number again.
    store.SetString(keys::kPhone, number);
    Show(phone, false);
    Show(token, true);
    Show(change, true);
  } else {
    ShowResponse(result.text, kFailureColor);
    Show(phone, true);
  }
  Show(submit, true);
  Show(loader, false);
  co_await engine::seconds(1);
}

engine::Task<> LoginCredentials::CodeStage() {
  auto& store = *services_.app.store;
  ShowResponse(kConnectingText, kConnectingColor);
  if (account::CharacterCount(token->text) != 4) {
    ShowResponse(kCodeLengthText, kFailureColor);
    co_return;
  }
  Show(submit, false);
  Show(token, false);
  Show(change, false);
  Show(loader, true);

  foundation::api::Endpoints api(store, services_.base_address());
  platform::http::Request request =
      api.PhoneVerify(store.GetString(keys::kPhone), token->text, account::ClientName());
  auto call = foundation::api::Call(*services_.app.http, std::move(request));
  auto result = co_await call;
  if (result.accepted) {
    const auto& data = result.general->data;
    ShowResponse(data && data->response ? *data->response : "", response->color);
    // Must be stored before updateLocal starts, since that routine builds its request from the
    // same store.
    store.SetString(keys::kToken, data && data->token ? *data->token : "");
    Show(step1, false);
    // An account already registered goes on to the profile refresh; any other answer, one without
    // data included, opens the second step.
    if (data && data->registered) {
      StartRoutine(updateLocal());
    } else {
      ShowResponse("", response->color);
      Show(step2, true);
    }
    co_return;
  }
  // A refusal shows the text of the result, a failed transport the general server message. Either
  // way the phone stays stored, so the player can enter another code or go back through the change
  // button.
  if (result.transport_ok)
    ShowResponse(result.text, response->color);  // the refusal keeps the line's colour
  else
    ShowResponse(kServerErrorText, kFailureColor);
  Show(token, true);
  Show(change, true);
  Show(submit, true);
  Show(loader, false);
}

void LoginCredentials::ChangeButton() {
  Show(loader, true);
  ShowResponse(kConnectingText, kConnectingColor);
  // Removing the stored phone is what sends the next press of submit back to NumberStage; a token
  // kept from before goes with it.
  services_.app.store->DeleteAll();
  Show(phone, true);
  Show(submit, true);
  Show(token, false);
  Show(change, false);
  Show(loader, false);
  ShowResponse(kChangeNumberText, kConnectingColor);
}

engine::Routine LoginCredentials::updateLocal() {
  auto& store = *services_.app.store;
  foundation::api::CallResult result;
  // On the first pass the connecting text appears at once and the request follows after 5 seconds.
  // After a failed pass the failure text stays for those 5 seconds, then the connecting text
  // replaces it and the next request goes out. The request is built anew each time because the
  // call consumes it.
  for (int attempt = 0;; ++attempt) {
    if (attempt == 0) ShowResponse(kConnectingText, kConnectingColor);
    co_await engine::seconds(kRefreshSeconds);
    if (attempt > 0) ShowResponse(kConnectingText, kConnectingColor);

    foundation::api::Endpoints api(store, services_.base_address());
    platform::http::Request request = api.AuthView(foundation::api::AcceptJson::Yes);
    auto call = foundation::api::Call(*services_.app.http, std::move(request));
    result = co_await call;
    // Tested apart from transport_ok: a 401 or 403 reported as a failed transport would otherwise
    // be retried without end.
    bool token_refused = result.response.status == 401 || result.response.status == 403;
    if (result.transport_ok || token_refused) break;
    // The server is away (down, restarting, no network): the player stays signed in and the
    // refresh is tried again; only a refusal of the token signs the player out.
    ShowResponse(kRefreshFailedText, kFailureColor);
  }
  // Reached when the server answered but did not accept, or refused the token. Both empty the
  // store, which removes the verified mark, so the next start begins with the number.
  if (!result.transport_ok || !result.accepted) {
    store.DeleteAll();
    ShowResponse(result.transport_ok ? result.text : kRefreshFailedText, kFailureColor);
    Show(loader, false);
    Show(step1, true);
    co_return;
  }

  // An accepted answer without data gives a default record, and optional fields that are absent
  // are stored below as "" or 0.
  const Models::Response::Data data = result.general->data.value_or(Models::Response::Data{});
  store.SetInt(keys::kVerified, 1);
  store.SetInt(keys::kId, data.id);
  platform::log::Debug("new_profile: " + data.new_profile.value_or("null"));
  // Only a new_profile that is present and empty clears the mark; an absent one and one with text
  // both set it. The key is deleted rather than set to 0 because Profile::Opening asks only
  // whether it exists.
  if (!data.new_profile || !data.new_profile->empty())
    store.SetInt(keys::kNewProfileRequested, 1);
  else
    store.DeleteKey(keys::kNewProfileRequested);
  store.SetString(keys::kGender, data.gender.value_or(""));
  store.SetString(keys::kAvatar, data.avatar.value_or(""));
  store.SetString(keys::kPromo, data.promo.value_or(""));
  store.SetString(keys::kName, data.name.value_or(""));
  store.SetInt(keys::kCoins, data.coins);
  store.SetInt(keys::kGems, data.gems.value_or(0));
  store.SetInt(keys::kWins, data.wins.value_or(0));
  store.SetInt(keys::kScore, data.score.value_or(0));

  account::StartCrashReporterForPlayer(*services_.app.crash, services_.crash_config, data);
  StartRoutine(services_.app.change_scene->Change(ChangeScene::kHomepage, 5));
}
