// Friendly lobbies: the list of open lobbies, joining one (with the password check where needed) and
// creating a new one from a scenario.
#include "engine/engine.h"
#include "engine/scene_manager.h"
#include "foundation/api/call.h"
#include "foundation/api/endpoints.h"
#include "foundation/format/internal_helper.h"
#include "foundation/format/store_keys.h"
#include "foundation/records/json_mapping.h"
#include "home/homepage.h"
#include "platform/http/client.h"
#include "platform/log/log.h"
#include "platform/prefs/prefs.h"

namespace keys = foundation::keys;
using foundation::InternalHelper;
using Models::Response::Games;

namespace {
// Coins needed to open the lobby list or join a lobby. The ranked game compares against a separate
// constant of the same value in the home screen's main source, so the two have to change together.
constexpr int32_t kGameCost = 100;
constexpr const char* kRaiseBalanceText = "لطفا ابتدا موجودی خود را افزایش دهید.";
constexpr const char* kNotEnoughCoinsText = "سکه کافی برای ورود به بازی ندارید!";
// A Persian mark instead of an English word inside the Persian list.
constexpr const char* kPrivateMark = " (خصوصی)";
constexpr const char* kEmptyLobbyNameText = "نام لابی نباید خالی باشد!";
constexpr const char* kCreateFailedText = "ساخت لابی با خطا مواجه شد!";

// A missing number gives an empty string, not a zero, so an unknown count is left blank in the
// row.
std::string Number(const std::optional<int32_t>& n) {
  return n ? InternalHelper::ConvertToPersianNumber(std::to_string(*n)) : std::string();
}
}  // namespace

// Checks the stored balance before the box opens: 100 coins are enough, 99 bring the notice and
// send no request.
void Homepage::PlayFriendlyGame() {
  if (services_.app.store->GetInt(keys::kCoins) < kGameCost) {
    SendNotification(kRaiseBalanceText);
    return;
  }
  lobbyBox->SetActive(true);
  engine().MarkDirty();
  StartRoutine(GetLobbies());
}

void Homepage::RefreshLobbies() { StartRoutine(GetLobbies()); }

// Only hides the box. A fetch under way goes on and fills the hidden list.
void Homepage::CloseLobby() {
  lobbyBox->SetActive(false);
  engine().MarkDirty();
}

// Rebuilds the list from a fresh answer. The old rows go before the request, so a failed or
// unreadable answer leaves an empty list.
engine::Routine Homepage::GetLobbies() {
  // One fetch at a time: opening the box, the refresh button and a newly created lobby can all
  // start this routine, and two running together would add the rows twice.
  if (IsGetting) co_return;
  IsGetting = true;
  refreshLobbies->interactable = false;
  auto& scenes = engine().scenes();
  engine::Object* container = lobbiesSampleContent->parent();
  for (auto& row : container->children())
    if (row->active_self()) scenes.Destroy(row.get());
  engine().MarkDirty();

  foundation::api::Endpoints api(*services_.app.store, services_.base_address());
  platform::http::Request request = api.LobbiesListFriendly();
  auto send = services_.app.http->Send(std::move(request));
  platform::http::Response response = co_await send;
  std::optional<Models::Response::General> general;
  if (response.ok()) {
    try {
      general = Models::Response::ParseGeneral(response.body);
    } catch (const std::exception& e) {
      platform::log::Debug(std::string("Lobby list not readable: ") + e.what());
    }
  }
  if (general && general->data && general->data->games) {
    co_await engine::seconds(1);
    for (const Games& lobby : *general->data->games) {
      engine::Object* row = nullptr;
      // Each row has its own guard, so one that cannot be built is removed and the remaining
      // lobbies still appear.
      try {
        row = scenes.Instantiate(*lobbiesSampleContent, container);
        row->rect.scale_x = row->rect.scale_y = 1;
        engine::Object* logo = row->Find("Mask/Logo");
        auto* name = row->Find<engine::Label>("Name");
        auto* state = row->Find<engine::Label>("State");
        auto* owner = row->Find<engine::Label>("Owner");
        auto* game = row->Find<engine::Label>("Game");
        auto* button = row->Find<engine::Button>("Button");
        // All the children are checked before the first is used, so a half-filled row is never
        // shown.
        if (!logo || !name || !state || !owner || !game || !button)
          throw std::runtime_error("lobby row lacks a child");
        StartRoutine(LoadInto(lobby.icon, logo->ref()));
        name->text = lobby.name.value_or("") + (lobby.password ? kPrivateMark : "");
        // With 3 players and a minimum of 10 this reads "۳ از ۱۰".
        state->text = Number(lobby.count) + " از " + Number(lobby.minimum);
        owner->text = lobby.owner.value_or("");
        // Three cases: 0 gives the words for "none yet", 2 gives "۲", and a missing count leaves
        // the place blank.
        std::string gods = lobby.gods_count && *lobby.gods_count == 0 ? "فعلا بدون" : Number(lobby.gods_count);
        game->text = lobby.game.value_or("") + " (" + gods + " گاد)";
        // The lobby is captured by value because the parsed answer is gone by the time the player
        // taps the row.
        button->onClick.AddListener([this, lobby, button] { JoinLobby(lobby, button); });
        row->set_name(std::to_string(lobby.id));
        // Shown only when complete. Being active also marks the row for removal at the next
        // refresh.
        row->SetActive(true);
      } catch (const std::exception& e) {
        platform::log::Debug(std::string("Lobby row skipped: ") + e.what());
        if (row) scenes.Destroy(row);
      }
    }
  }
  // Reached after a failed request or an unreadable body too, since parse errors are caught above.
  // If the flag stayed set, later refreshes would return at once.
  refreshLobbies->interactable = true;
  IsGetting = false;
  engine().MarkDirty();
}

// Records the chosen lobby in the store and then either starts the game or asks for the password
// first. CheckPassword takes the lobby id from these keys, so they are written before the box
// opens.
void Homepage::JoinLobby(const Games& lobby, engine::Button* button) {
  auto& store = *services_.app.store;
  button->interactable = false;
  engine().MarkDirty();
  if (store.GetInt(keys::kCoins) < kGameCost) {
    SendNotification(kNotEnoughCoinsText);
    return;
  }
  store.SetInt(keys::kGameId, lobby.id);
  store.SetInt(keys::kScenarioId, lobby.game_id);
  if (lobby.owner_id && *lobby.owner_id == store.GetInt(keys::kId))
    store.SetInt(keys::kIsOwner, 1);
  else
    store.DeleteKey(keys::kIsOwner);
  store.SetInt(keys::kIsFriendly, 1);
  if (lobby.password) {
    if (auto* result = passwordBox->Find<engine::Label>("Panel/Result")) result->text.clear();
    passwordBox->SetActive(true);
    // The game is not started here; CheckPassword does that once the password is accepted.
    return;
  }
  // A password stored for an earlier lobby must not go along with one that has none.
  store.DeleteKey(keys::kLobbyPassword);
  StartRoutine(StartGame());
}

void Homepage::SubmitPassword() {
  auto* input = passwordBox->Find<engine::InputField>("Panel/Name");
  // CheckPassword reads the password back from the store, so it is written before that routine
  // starts.
  services_.app.store->SetString(keys::kLobbyPassword, input ? input->text : std::string());
  StartRoutine(CheckPassword());
}

engine::Routine Homepage::CheckPassword() {
  auto& store = *services_.app.store;
  auto* result = passwordBox->Find<engine::Label>("Panel/Result");
  SetLine(result, foundation::api::kConnectingText, foundation::api::kConnectingColor);
  loader->SetActive(true);
  foundation::api::Endpoints api(store, services_.base_address());
  platform::http::Request request =
      api.LobbiesCheckPassword(store.GetInt(keys::kGameId), store.GetString(keys::kLobbyPassword));
  foundation::api::CallOptions options;
  options.Body(foundation::api::ErrorBody::Read).ReportFailureTo(services_.app.crash);
  auto call = foundation::api::Call(*services_.app.http, std::move(request), options);
  foundation::api::CallResult answer = co_await call;
  if (answer.accepted) {
    // Only an accepted password leads into the game. After a refusal the box stays open with the
    // answer's text, so another try is possible.
    StartRoutine(StartGame());
  } else {
    SetLine(result, answer.text, foundation::api::kFailureColor);
  }
  loader->SetActive(false);
  engine().MarkDirty();
  co_await engine::seconds(1);
}

void Homepage::OpenCreateLobbyBox() {
  // The box opens without waiting for the scenarios, so the dropdown may be filled a moment later.
  StartRoutine(GetScenarios());
  if (auto* result = createLobbyBox->Find<engine::Label>("Panel/Result")) result->text.clear();
  createLobbyBox->SetActive(true);
  engine().MarkDirty();
}

void Homepage::SubmitNewLobby(engine::Button* button) {
  button->interactable = false;
  loader->SetActive(true);
  engine().MarkDirty();
  StartRoutine(SubmitLobby(button));
}

// Takes over the disabled button and visible loader from SubmitNewLobby. A created lobby leads
// straight into its game; the other paths release both and show a line in the box.
engine::Routine Homepage::SubmitLobby(engine::Button* button) {
  auto& store = *services_.app.store;
  auto* result = createLobbyBox->Find<engine::Label>("Panel/Result");
  auto* name_input = createLobbyBox->Find<engine::InputField>("Panel/Name");
  auto* password_input = createLobbyBox->Find<engine::InputField>("Panel/Password");
  SetLine(result, "", result->color);
  std::string scenario = scnarios ? scnarios->selected_text() : std::string();
  std::string name = name_input ? name_input->text : std::string();
  // An empty name is refused without a request, so the button and loader are released here before
  // the early return.
  if (name.empty()) {
    button->interactable = true;
    loader->SetActive(false);
    SetLine(result, kEmptyLobbyNameText, foundation::api::kFailureColor);
    co_return;
  }
  foundation::api::Endpoints api(store, services_.base_address());
  platform::http::Request request =
      api.LobbiesCreateFriendly(scenario, name, password_input ? password_input->text : std::string());
  foundation::api::CallOptions options("لابی " + name + " با موفقیت ایجاد گردید!");
  options.Failure(kCreateFailedText);
  auto call = foundation::api::Call(*services_.app.http, std::move(request), options);
  foundation::api::CallResult answer = co_await call;
  // The conditional yields a new optional, a copy of the data or an empty one, and binding it to a
  // const reference keeps it alive to the end of the routine.
  const auto& data = answer.general ? answer.general->data : std::nullopt;
  // Acceptance alone is not enough: without a game in the answer there is no id to enter, so an
  // empty list takes the failure path.
  if (answer.accepted && data && data->games && !data->games->empty()) {
    loader->SetActive(false);
    StartRoutine(GetLobbies());
    SetLine(result, answer.text, answer.color);
    const Games& created = data->games->front();
    // Writes the same keys as JoinLobby, so StartGame finds a created lobby recorded like a joined
    // one, with the player as its owner.
    store.SetInt(keys::kGameId, created.id);
    store.SetInt(keys::kScenarioId, created.game_id);
    store.SetInt(keys::kIsOwner, 1);
    store.SetInt(keys::kIsFriendly, 1);
    // The owner passes without a password; an older one is not kept.
    store.DeleteKey(keys::kLobbyPassword);
    StartRoutine(StartGame());
    co_return;
  }
  // Success has returned above with the button still disabled, so a second tap cannot create
  // another lobby while the game starts.
  button->interactable = true;
  loader->SetActive(false);
  // A refusal that reached us shows the server's own message, or a blank line if it has none. A
  // failed connection, or an accepted answer without a game, gets the fixed text.
  if (answer.transport_ok && !answer.accepted) {
    const auto& error = answer.general->error;
    SetLine(result, error && error->message ? *error->message : "", foundation::api::kFailureColor);
  } else {
    SetLine(result, kCreateFailedText, foundation::api::kFailureColor);
  }
}

// A null line is ignored, so callers can pass the result of a lookup unchecked. Being static, it
// reaches the engine through the label's object and skips the redraw mark when there is none.
void Homepage::SetLine(engine::Label* line, const std::string& text, engine::Color color) {
  if (!line) return;
  line->text = text;
  line->color = color;
  if (auto* owner = line->object(); owner && owner->engine()) owner->engine()->MarkDirty();
}
