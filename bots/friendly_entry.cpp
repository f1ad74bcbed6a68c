// A friendly lobby through the home screen's lobby box, as a player's fingers would: the owner opens
// the box, presses "create", picks the scenario, types the name and the password and submits; the
// others open the box, look for the lobby by its name (refreshing the list until it is there), press
// its row and, for a protected lobby, type the password. A god presses the row once the lobby is full
// and waits for the room to take it as the game's master.
#include <algorithm>

#include "bots/player_script.h"
#include "engine/components.h"
#include "engine/object.h"
#include "foundation/api/texts.h"
#include "foundation/format/store_keys.h"
#include "home/homepage.h"
#include "platform/prefs/prefs.h"
#include "services/client_services.h"

namespace bots {

namespace keys = foundation::keys;

namespace {
constexpr const char* kHome = "Homepage";
constexpr const char* kRoom = "LoadingRoom";
constexpr const char* kFriendly = "Canvas/bottomPanelObj/friendlyGame";
constexpr const char* kLobbyBox = "Canvas/lobbyBox";
constexpr const char* kRefresh = "Canvas/lobbyBox/Panel/refreshLobbies";
constexpr const char* kCreate = "Canvas/lobbyBox/Panel/CreateLobby";
constexpr const char* kRows = "Canvas/lobbyBox/Panel/List/Viewport/Content";
constexpr const char* kScenario = "Canvas/createLobbyBox/Panel/Scenario";
constexpr const char* kNewName = "Canvas/createLobbyBox/Panel/Name";
constexpr const char* kNewPassword = "Canvas/createLobbyBox/Panel/Password";
constexpr const char* kNewSubmit = "Canvas/createLobbyBox/Panel/Submit";
constexpr const char* kNewResult = "Canvas/createLobbyBox/Panel/Result";
constexpr const char* kPasswordBox = "Canvas/passwordBox";
constexpr const char* kPassword = "Canvas/passwordBox/Panel/Name";
constexpr const char* kPasswordSubmit = "Canvas/passwordBox/Panel/Submit";
constexpr const char* kPasswordResult = "Canvas/passwordBox/Panel/Result";
// A god tries again this often (engine clock) until the room takes it.
constexpr double kGodRetry = 2.0;
constexpr int kGodTries = 20;

// "۳ از ۴": the present and the needed count, in the list's Persian digits.
bool FullText(const std::string& state) {
  const std::string sep = " از ";
  auto at = state.find(sep);
  return at != std::string::npos && state.substr(0, at) == state.substr(at + sep.size());
}
}  // namespace

std::string PlayerScript::LobbyRow(bool* full) const {
  engine::Object* rows = driver_.Find(kRows);
  if (!rows) return {};
  for (auto& row : rows->children()) {
    if (!row->active_self()) continue;  // the row template
    auto* name = row->Find<engine::Label>("Name");
    if (!name || name->text.rfind(options_.lobby_name, 0) != 0) continue;
    auto* state = row->Find<engine::Label>("State");
    if (full) *full = state && FullText(state->text);
    return std::string(kRows) + "/" + row->name();
  }
  return {};
}

engine::Task<> PlayerScript::ShowLobbyList() {
  driver_.Click(driver_.Shown(kLobbyBox) ? kRefresh : kFriendly);
  auto listed = driver_.Await(
      [this] { return driver_.Shown(kLobbyBox) && !Homepage::IsGetting && services_.http.in_flight() == 0; },
      "the friendly lobby list");
  co_await listed;
}

engine::Task<> PlayerScript::CreateFriendlyLobby() {
  auto list = ShowLobbyList();
  co_await list;
  driver_.Click(kCreate);
  auto scenarios = driver_.Await(
      [this] {
        auto* d = driver_.Get<engine::Dropdown>(kScenario);
        return d && std::find(d->options.begin(), d->options.end(), options_.friendly_scenario) != d->options.end();
      },
      "the scenario \"" + options_.friendly_scenario + "\" in the lobby box");
  co_await scenarios;
  driver_.Choose(kScenario, options_.friendly_scenario);
  driver_.Type(kNewName, options_.lobby_name);
  if (!options_.lobby_password.empty()) driver_.Type(kNewPassword, options_.lobby_password);
  Shoot("home-create-lobby");
  driver_.Click(kNewSubmit);
  auto answered = driver_.Await(
      [this] {
        auto* result = driver_.Get<engine::Label>(kNewResult);
        return driver_.Scene() == kRoom ||
               (result && !result->text.empty() && result->color == foundation::api::kFailureColor);
      },
      "the new lobby");
  co_await answered;
  if (driver_.Scene() != kRoom)
    throw ScriptFailure("the lobby was not created: " + driver_.Get<engine::Label>(kNewResult)->text);
  Say("home: friendly lobby \"" + options_.lobby_name + "\" created (" + options_.friendly_scenario + "), game " +
      std::to_string(services_.store.GetInt(keys::kGameId)));
}

engine::Task<bool> PlayerScript::JoinFriendlyLobby() {
  const bool god = options_.entry == ScriptOptions::Entry::kFriendlyGod;
  std::string row;
  for (;;) {
    auto list = ShowLobbyList();
    co_await list;
    bool full = false;
    row = LobbyRow(&full);
    if (!row.empty() && (!god || full)) break;
    auto again = driver_.Pause(1.0);
    co_await again;
  }
  driver_.Click(row + "/Button");
  Say("home: lobby \"" + options_.lobby_name + "\" pressed in the list" + (god ? " (full: as its god)" : ""));
  auto opened = driver_.Await([this] { return driver_.Scene() == kRoom || driver_.Shown(kPasswordBox); },
                              "the room or the password box");
  co_await opened;
  if (driver_.Shown(kPasswordBox)) {
    driver_.Type(kPassword, options_.lobby_password);
    driver_.Click(kPasswordSubmit);
    auto checked = driver_.Await(
        [this] {
          auto* result = driver_.Get<engine::Label>(kPasswordResult);
          return driver_.Scene() == kRoom ||
                 (result && !result->text.empty() && result->color == foundation::api::kFailureColor);
        },
        "the password check");
    co_await checked;
    if (driver_.Scene() != kRoom)
      throw ScriptFailure("the password was refused: " + driver_.Get<engine::Label>(kPasswordResult)->text);
    Say("home: the lobby's password accepted");
  }
  if (!god) co_return true;
  // The room takes a god only into a game under way; before that it answers "full" and goes home.
  auto taken = driver_.Await(
      [this] { return driver_.Scene() == kHome || services_.store.GetInt(keys::kIsWatcher) == 1; },
      "the room to take its god");
  co_await taken;
  co_return driver_.Scene() != kHome;
}

engine::Task<> PlayerScript::EnterFriendlyLobby() {
  auto ready = HomeReady();
  co_await ready;
  auto voice = driver_.Await([this] { return services_.voice.signed_in() && services_.http.in_flight() == 0; },
                             "the voice sign-in and the home screen's checks");
  co_await voice;
  if (options_.entry == ScriptOptions::Entry::kFriendlyOwner) {
    auto create = CreateFriendlyLobby();
    co_await create;
  } else {
    for (int tries = 1;; ++tries) {
      auto join = JoinFriendlyLobby();
      if (co_await join) break;
      if (tries >= kGodTries) throw ScriptFailure("the room never took its god");
      Say("home: not yet under way; trying again");
      auto home = HomeReady();
      co_await home;
      auto wait = driver_.Pause(kGodRetry);
      co_await wait;
    }
  }
  auto room = driver_.Await([this] { return driver_.Scene() == kRoom; }, "the room");
  co_await room;
  Say("room: entered");
}

}  // namespace bots
