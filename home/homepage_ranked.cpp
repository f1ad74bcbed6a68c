// Ranked game entry: the list of game kinds, the pick, the move to the room, and the check for an
// unfinished game with its return and abandon actions.
#include "engine/engine.h"
#include "engine/scene_manager.h"
#include "foundation/api/endpoints.h"
#include "foundation/format/store_keys.h"
#include "foundation/records/json_mapping.h"
#include "foundation/scene/change_scene.h"
#include "home/homepage.h"
#include "platform/http/client.h"
#include "platform/log/log.h"
#include "platform/prefs/prefs.h"
#include "platform/voice/service.h"

namespace keys = foundation::keys;
using Models::Response::Games;

namespace {
// PlayScoreGame and PickGame compare with a strict less-than, so a balance of exactly 100 may
// enter. CloseOpenGames takes the same sum off when a game is abandoned. kAbandonedText spells the
// amount out in its own words, so the two must change together.
constexpr int32_t kGameCost = 100;
constexpr const char* kRaiseBalanceText = "لطفا ابتدا موجودی خود را افزایش دهید.";
constexpr const char* kNotEnoughCoinsText = "سکه کافی برای ورود به بازی ندارید!";
constexpr const char* kAbandonedText = "با این تصمیم ۱۰۰ سکه از دست دادید!";
constexpr const char* kNotAbandonedText = "امیدواریم گاد دیگه ای در بازی باشه!";
constexpr const char* kButtonBoxShow = "Button Box Show";
}  // namespace

// Tests the stored balance before anything is requested. The list opens at once and GetGames fills
// it when the answer comes, so the panel is visible during the wait.
void Homepage::PlayScoreGame() {
  if (services_.app.store->GetInt(keys::kCoins) < kGameCost) {
    SendNotification(kRaiseBalanceText);
    return;
  }
  gamesList->SetActive(true);
  StartRoutine(GetGames());
}

void Homepage::CloseGames() { gamesList->SetActive(false); }

// Fills the list with clones of sampleContent, placed under the template's own parent. A failed
// request or an answer without games ends the routine quietly and leaves the list empty.
engine::Routine Homepage::GetGames() {
  auto& scenes = engine().scenes();
  engine::Object* container = sampleContent->parent();
  // Only active children are removed. The template shares this container and survives as long as
  // it is inactive; the clones made below are activated and therefore go on the next opening.
  for (auto& row : container->children())
    if (row->active_self()) scenes.Destroy(row.get());

  foundation::api::Endpoints api(*services_.app.store, services_.base_address());
  platform::http::Request request = api.Games();
  auto send = services_.app.http->Send(std::move(request));
  platform::http::Response response = co_await send;
  if (!response.ok()) co_return;
  platform::log::Debug(response.body);
  Models::Response::General general = Models::Response::ParseGeneral(response.body);
  if (!general.data || !general.data->games) co_return;

  for (const Games& game : *general.data->games) {
    engine::Object* row = nullptr;
    // Each row has its own try block, so one that lacks a part is logged and destroyed while the
    // remaining games are still listed.
    try {
      row = scenes.Instantiate(*sampleContent, container);
      row->rect.scale_x = row->rect.scale_y = 1;
      engine::Object* logo = row->Find("Mask/Logo");
      if (!logo) throw std::runtime_error("game row without Mask/Logo");
      // The icon loads in a routine of its own and may finish after the row is gone, for instance
      // when the check below throws. It therefore gets a reference to the logo object, not a bare
      // pointer.
      StartRoutine(LoadInto(game.icon, logo->ref()));
      auto* name = row->Find<engine::Label>("Name");
      auto* button = row->Find<engine::Button>("Button");
      if (!name || !button) throw std::runtime_error("game row without Name or Button");
      name->text = game.name.value_or("");
      // The game is captured by value: the parsed answer ends with this routine, while the button
      // can be pressed long afterwards.
      button->onClick.AddListener([this, game] { PickGame(game); });
      row->set_name(std::to_string(game.id));
      row->SetActive(true);
    } catch (const std::exception& e) {
      platform::log::Debug(std::string("Game row skipped: ") + e.what());
      if (row) scenes.Destroy(row);
    }
  }
  engine().MarkDirty();
}

// Reads the balance again, since it may differ from the one PlayScoreGame saw. No coins are taken
// here. Note the two ids: game.id is stored as the game, game.game_id as its scenario.
void Homepage::PickGame(const Games& game) {
  auto& store = *services_.app.store;
  if (store.GetInt(keys::kCoins) < kGameCost) {
    SendNotification(kNotEnoughCoinsText);
    return;
  }
  store.SetInt(keys::kGameId, game.id);
  store.SetInt(keys::kScenarioId, game.game_id);
  // ReturnToGame can have set these marks for an earlier game; left in place, they would be
  // carried into this one.
  store.DeleteKey(keys::kIsFriendly);
  store.DeleteKey(keys::kIsOwner);
  StartRoutine(StartGame());
}

// The shared last step of PickGame and ReturnToGame. Both write the game's keys to the store
// first, because a successful run ends by leaving for the room scene.
engine::Routine Homepage::StartGame() {
  voice::Service* voice = services_.voice;
  if (voice->init_state() != voice::InitState::kInitialised || !voice->signed_in()) {
    // A voice service that failed at the start is tried again here instead of waiting forever.
    auto ready = EnsureVoice();
    bool ok = co_await ready;
    // Without voice the player stays on the home screen. The game keys already stored are not
    // undone; the next pick overwrites them.
    if (!ok) {
      loader->SetActive(false);
      engine().MarkDirty();
      co_return;
    }
  }
  services_.app.store->DeleteKey(keys::kIsWatcher);
  services_.app.change_scene->ChangeStatic(ChangeScene::kLoadingRoom);
}

void Homepage::ShowPlayButtons() {
  loader->SetActive(false);
  bottomPanelObj->Play(kButtonBoxShow);
  scoreGame->interactable = true;
  friendlyGame->interactable = true;
  engine().MarkDirty();
}

// Decides what the home screen offers: the play buttons if the check fails or the answer has no
// games list, otherwise the box to return or abandon. In the latter case ShowPlayButtons is not
// called.
engine::Routine Homepage::CheckOpenGames() {
  foundation::api::Endpoints api(*services_.app.store, services_.base_address());
  platform::http::Request request = api.LobbiesHasOpen();
  auto send = services_.app.http->Send(std::move(request));
  platform::http::Response response = co_await send;
  if (!response.ok()) {
    // A check that could not be made must not leave the play buttons dead: the player may play, and
    // the server still knows of an unfinished game when he joins.
    platform::log::Warning(std::string("Open game check failed: ") + platform::http::OutcomeName(response.outcome) +
                           " " + response.error);
    ShowPlayButtons();
    co_return;
  }
  Models::Response::General general = Models::Response::ParseGeneral(response.body);
  if (!general.data || !general.data->games) {
    ShowPlayButtons();
    co_return;
  }
  co_await engine::seconds(1);
  loader->SetActive(false);
  for (const Games& game : *general.data->games) {
    // The return handler needs its own copy of the game, which outlives this routine. The abandon
    // handler needs none, because the close request names no game.
    backToGame->onClick.AddListener([this, game] { ReturnToGame(game); });
    deleteGame->onClick.AddListener([this] { AbandonGame(); });
  }
  backToGameBox->SetActive(true);
  engine().MarkDirty();
}

void Homepage::ReturnToGame(const Games& game) {
  auto& store = *services_.app.store;
  store.SetInt(keys::kGameId, game.id);
  store.SetInt(keys::kScenarioId, game.game_id);
  // An absent owner counts as not owning. With owner_id 42 and a stored id of 42 the mark becomes
  // 1; with any other id the key is deleted, so no older mark remains.
  if (game.owner_id && *game.owner_id == store.GetInt(keys::kId))
    store.SetInt(keys::kIsOwner, 1);
  else
    store.DeleteKey(keys::kIsOwner);
  if (game.is_friendly)
    store.SetInt(keys::kIsFriendly, 1);
  else
    store.DeleteKey(keys::kIsFriendly);
  if (game.password) {
    passwordBox->SetActive(true);  // the password check starts the game
  } else {
    // A lobby without a password must not inherit the one stored for an earlier lobby.
    store.DeleteKey(keys::kLobbyPassword);
    StartRoutine(StartGame());
  }
  backToGameBox->SetActive(false);
  // Blocks a second press, which would start StartGame twice.
  backToGame->interactable = false;
  engine().MarkDirty();
}

void Homepage::AbandonGame() {
  backToGameBox->SetActive(false);
  deleteGame->interactable = false;
  StartRoutine(CloseOpenGames());
}

engine::Routine Homepage::CloseOpenGames() {
  auto& store = *services_.app.store;
  foundation::api::Endpoints api(store, services_.base_address());
  platform::http::Request request = api.LobbiesCloseOpen();
  auto send = services_.app.http->Send(std::move(request));
  platform::http::Response response = co_await send;
  if (!response.ok()) co_return;
  Models::Response::General general = Models::Response::ParseGeneral(response.body);
  std::string message = kNotAbandonedText;
  // Only the answer "deleted" costs coins: 250 becomes 150, and 40 becomes -60. Any other readable
  // answer leaves the balance alone and shows the other message; the play buttons come back in
  // both cases.
  if (general.data && general.data->response == "deleted") {
    // The stored balance may go below zero; the next profile refresh brings the server's figure.
    store.SetInt(keys::kCoins, store.GetInt(keys::kCoins) - kGameCost);
    ShowBalances();
    message = kAbandonedText;
  }
  ShowPlayButtons();
  SendNotification(message);
}
