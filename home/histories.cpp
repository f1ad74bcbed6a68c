/*
 * Builds the list of past games from one request and then fills in details card by card. Start
 * binds the scene and launches GetHistories, which clones a template card for each entry of the
 * answer. Each card shows its outcome at once, while GetRoleDetails and GetGameDetails run as
 * separate routines that add the picture, scenario and roles when their answers arrive. Those
 * routines meet in roles_ and games_, keyed by id, so cards with the same id wait for one request.
 * Cards are passed on as ObjectRef because they can be gone before an answer comes.
 */
#include "home/histories.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/scene_manager.h"
#include "foundation/records/json_mapping.h"
#include "platform/http/client.h"
#include "platform/log/log.h"

namespace {
constexpr const char* kWonText = "پیروزی";
constexpr const char* kLostText = "شکست";
// The figures the game pays today: a win gives 20 coins, a loss costs the 100 of the entry. The
// left-to-right mark keeps the sign in front of the number inside right-to-left text.
constexpr const char* kWonCoins = "\u200E+۲۰";
constexpr const char* kLostCoins = "\u200E-۱۰۰";
constexpr const char* kNoGamesText = "هنوز بازی‌ای ثبت نشده است.";
constexpr const char* kListFailedText = "دریافت تاریخچه ممکن نشد!";

// Folds a failed request and an unreadable body into the same empty result, so callers need a
// single test and no exception leaves a routine.
std::optional<Models::Response::General> Parse(const platform::http::Response& response) {
  if (!response.ok()) return std::nullopt;
  try {
    return Models::Response::ParseGeneral(response.body);
  } catch (const std::exception& e) {
    platform::log::Debug(std::string("History answer not readable: ") + e.what());
    return std::nullopt;
  }
}
}  // namespace

void Histories::Bind(engine::Binder& b) {
  BindCommon(b);
  parent = b.Obj("Canvas/List/Viewport/parent");
  const std::string card = "Canvas/List/Viewport/parent/gameBox";
  gameBox = b.Obj(card);
  // These paths repeat, relative to the card, the ones the routines look up on each clone; a child
  // renamed here has to be renamed there too.
  for (const char* label : {"/Mask/Coins/Change", "/State Box/State", "/Mask/Role/Name", "/Mask/Scenario"})
    b.Comp<engine::Label>(card + label);
  b.Comp<engine::Image>(card + "/Mask/Role/Avatar Mask/Avatar");
  b.Obj(card + "/Mask/Roles/Viewport/Content");
  rolesObject = b.Obj("Canvas/Templates/rolesObject");
  b.Comp<engine::Image>("Canvas/Templates/rolesObject/Avatar Mask/Avatar");
  empty = b.Comp<engine::Label>("Canvas/empty");
}

void Histories::Start() {
  engine::Binder binder(engine().scenes());
  Bind(binder);
  for (auto& missing : binder.missing()) platform::log::Error("Histories scene lacks " + missing);
  StartRoutine(GetHistories());
}

engine::Routine Histories::GetHistories() {
  auto send = services_.app.http->Send(Api().LobbiesHistories());
  platform::http::Response response = co_await send;
  auto general = Parse(response);
  // An answer without a history counts as a failure; an answer with an empty history passes and
  // ends in kNoGamesText.
  if (!general || !general->data || !general->data->history) {
    if (empty) empty->text = kListFailedText;
    Show(loader, false);
    co_return;
  }
  auto history = *general->data->history;
  // The last entry of the answer becomes the first card, since clones are added in loop order.
  std::reverse(history.begin(), history.end());
  auto& scenes = engine().scenes();
  for (const Models::Response::History& entry : history) {
    engine::Object* card = scenes.Instantiate(*gameBox, parent);
    // Any state other than "won" is shown as a loss, with the -100 figure.
    bool won = entry.state == "won";
    card->Find<engine::Label>("Mask/Coins/Change")->text = won ? kWonCoins : kLostCoins;
    card->Find<engine::Label>("State Box/State")->text = won ? kWonText : kLostText;
    if (entry.role)
      StartRoutine(GetRoleDetails(*entry.role, card->Find("Mask/Role/Avatar Mask/Avatar")->ref()));
    if (entry.lobbies && entry.lobbies->game_id)
      StartRoutine(GetGameDetails(*entry.lobbies->game_id, card->ref(), entry.role_name.value_or("")));
    card->SetActive(true);
  }
  if (empty) empty->text = history.empty() ? kNoGamesText : "";
  Show(loader, false);
}

engine::Routine Histories::GetRoleDetails(int32_t id, engine::ObjectRef image) {
  // The map entry is filled before the first wait, so a second card asking for the same id finds
  // it and takes the waiting branch. With three cards of role 4, one sends the request and two
  // wait.
  auto& shared = roles_[id];
  if (!shared) {
    shared = std::make_shared<Shared<Models::Response::Role>>();
    auto keep = shared;
    auto send = services_.app.http->Send(Api().RolesDetails(id));
    platform::http::Response response = co_await send;
    auto general = Parse(response);
    if (general && general->data && general->data->role) keep->value = *general->data->role;
    // Set after a failure as well, otherwise the waiting cards would never continue. The value
    // then stays empty, and this screen does not ask for that id again.
    keep->done = true;
  } else {
    auto keep = shared;
    auto ready = engine::until([keep] { return keep->done; });
    co_await ready;
  }
  auto role = roles_[id]->value;
  if (role) {
    auto load = LoadImage(role->icon, image, false);
    StartRoutine(std::move(load));
  }
}

// Works like GetRoleDetails with games_. The name is taken by value because the routine outlives
// the call that started it.
engine::Routine Histories::GetGameDetails(int32_t id, engine::ObjectRef card_ref, std::string roleName) {
  auto& shared = games_[id];
  if (!shared) {
    shared = std::make_shared<Shared<Models::Response::Games>>();
    auto keep = shared;
    auto send = services_.app.http->Send(Api().GamesDetails(id));
    platform::http::Response response = co_await send;
    auto general = Parse(response);
    if (general && general->data && general->data->game) keep->value = *general->data->game;
    keep->done = true;
  } else {
    auto keep = shared;
    auto ready = engine::until([keep] { return keep->done; });
    co_await ready;
  }
  auto game = games_[id]->value;
  // The card is looked up again only after the wait; if it has gone, there is nothing to fill.
  auto card = card_ref.lock();
  if (!game || !card) co_return;
  card->Find<engine::Label>("Mask/Scenario")->text = game->name.value_or("");
  engine::Object* icons = card->Find("Mask/Roles/Viewport/Content");
  if (game->roles) {
    auto& scenes = engine().scenes();
    for (const Models::Response::Role& role : *game->roles) {
      // The player's own role supplies the name label and is left out of the icon row, which holds
      // the other roles.
      if (role.name.value_or("") == roleName) {
        card->Find<engine::Label>("Mask/Role/Name")->text = role.in_game.value_or("");
        continue;
      }
      engine::Object* icon = scenes.Instantiate(*rolesObject, icons);
      StartRoutine(LoadImage(role.icon, icon->Find("Avatar Mask/Avatar")->ref(), false));
      icon->SetActive(true);
    }
  }
  engine().MarkDirty();
}
