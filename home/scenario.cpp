/*
 * Loads one scenario for editing and sends each change to the server as it is made. Start shows
 * the stored name and player number; GetRoles replaces them with the server's, builds the card
 * rows and, after a second request, the role rows. Clicks on a role pass the local limits in
 * AddRule or RemoveRule before ChangeRole sends them, while card clicks go straight to ChangeCard.
 * counts_ and totalCount start from the loaded scenario, follow accepted changes, and feed both
 * the labels and the limit checks.
 */
#include "home/scenario.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/scene_manager.h"
#include "foundation/api/call.h"
#include "foundation/format/store_keys.h"
#include "foundation/records/json_mapping.h"
#include "foundation/scene/change_scene.h"
#include "platform/http/client.h"
#include "platform/log/log.h"
#include "platform/prefs/prefs.h"

namespace keys = foundation::keys;
using Models::Response::Role;

namespace {
// Maps channels of 0 to 255 onto 0 to 1 at full opacity: 170 becomes about 0.67. The f suffix
// matters, as integer division would give 0 for every value below 255.
constexpr engine::Color Rgb(int r, int g, int b) { return {r / 255.0f, g / 255.0f, b / 255.0f, 1}; }
constexpr engine::Color kCardSelected = Rgb(170, 220, 100);
constexpr engine::Color kCardUnselected = Rgb(220, 170, 100);
constexpr engine::Color kCitizen = Rgb(43, 43, 43);
constexpr engine::Color kMafia = Rgb(175, 57, 58);
constexpr engine::Color kIndependent = Rgb(58, 57, 175);
// An inactive role's picture, dimmed.
constexpr engine::Color kInactive{1, 1, 1, 150 / 255.0f};
constexpr const char* kFailedText = "خطایی رخ داده است";

// Folds a failed request and an unreadable body into one empty result. An exception let through
// here would end GetRoles before its Busy(false).
std::optional<Models::Response::General> Parse(const platform::http::Response& response) {
  if (!response.ok()) return std::nullopt;
  try {
    return Models::Response::ParseGeneral(response.body);
  } catch (const std::exception& e) {
    platform::log::Debug(std::string("Scenario answer not readable: ") + e.what());
    return std::nullopt;
  }
}
}  // namespace

// A card's name is also its key: GetRoles compares it with the scenario's chosen cards and
// ChangeCard sends it to the server, so a changed spelling breaks both.
const std::vector<std::pair<std::string, std::string>>& Scenario::lastCards() {
  static const std::vector<std::pair<std::string, std::string>> cards = {
      {"تغییر چهره", "با انتخاب یک بازیکن نقش خود را به او سپرده و نقش او را با خود از بازی خارج کنید."},
      {"ذهن زیبا", "در صورت حدس درست مستقل بازی شما به بازی بر میگردید و او از بازی خارج میشود."},
      {"سکوت بره ها", "در هنگام خروج با انتخاب دو بازیکن به مدت یک روز سکوت اجباری میگیرند."},
      {"دست بند", "در هنگام خروج با انتخاب یک بازیکن به مدت یک شب توانایی او غیرفعال میشود."},
      {"افشا هویت", "در هنگام خروج هویت دقیق بازیکن برای همه افشا میشود."}};
  return cards;
}

void Scenario::Bind(engine::Binder& b) {
  BindCommon(b);
  roleParent = b.Obj("Canvas/roleRoot/List/Viewport/roleParent");
  cardParent = b.Obj("Canvas/cardRoot/List/Viewport/cardParent");
  roleBox = b.Obj("Canvas/roleRoot/List/Viewport/roleParent/roleBox");
  cardBox = b.Obj("Canvas/cardRoot/List/Viewport/cardParent/cardBox");
  for (const char* child : {"RoleFa", "RoleEn", "Count", "Side"})
    b.Comp<engine::Label>(std::string("Canvas/roleRoot/List/Viewport/roleParent/roleBox/") + child);
  b.Comp<engine::Image>("Canvas/roleRoot/List/Viewport/roleParent/roleBox/Mask/Avatar");
  b.Comp<engine::Image>("Canvas/roleRoot/List/Viewport/roleParent/roleBox/Card");
  b.Comp<engine::Button>("Canvas/roleRoot/List/Viewport/roleParent/roleBox/Add");
  b.Comp<engine::Button>("Canvas/roleRoot/List/Viewport/roleParent/roleBox/Remove");
  for (const char* child : {"RoleFa", "RoleEn", "Side"})
    b.Comp<engine::Label>(std::string("Canvas/cardRoot/List/Viewport/cardParent/cardBox/") + child);
  b.Comp<engine::Image>("Canvas/cardRoot/List/Viewport/cardParent/cardBox/Card");
  b.Comp<engine::Button>("Canvas/cardRoot/List/Viewport/cardParent/cardBox");
  roleRoot = b.Obj("Canvas/roleRoot");
  cardRoot = b.Obj("Canvas/cardRoot");
  roleButton = b.Comp<engine::Button>("Canvas/Tabs/Roles");
  cardButton = b.Comp<engine::Button>("Canvas/Tabs/Cards");
  selected = b.SpriteNamed("selected");
  unselected = b.SpriteNamed("unselected");
  blocker = b.Obj("Canvas/blocker");
  notification = b.Obj("Canvas/notification");
  notificationText = b.Comp<engine::Label>("Canvas/notification/notificationText");
  title = b.Comp<engine::Label>("Canvas/TopBar/title");
  players = b.Comp<engine::Label>("Canvas/players");
  // The listeners capture this screen, so they are added only when it sits on an object; otherwise
  // Bind just fills the fields.
  if (!object()) return;
  if (roleButton) roleButton->onClick.AddListener([this] { ToggleBoxes(roleButton); });
  if (cardButton) cardButton->onClick.AddListener([this] { ToggleBoxes(cardButton); });
  if (auto* del = b.Comp<engine::Button>("Canvas/delete")) del->onClick.AddListener([this] { Delete(); });
}

void Scenario::Start() {
  engine::Binder binder(engine().scenes());
  Bind(binder);
  for (auto& missing : binder.missing()) platform::log::Error("Scenario scene lacks " + missing);
  auto& store = *services_.app.store;
  title->text = store.GetString(keys::kScenarioName);
  // Stands in until the answer comes: a stored 10 reads 10/0.
  players->text = Digits(std::to_string(store.GetInt(keys::kScenarioPlayers)) + "/0");
  StartRoutine(GetRoles());
}

// Empty until GetRoles has stored a scenario. AddRule uses this number as the upper limit on
// placed roles, despite its name.
std::optional<int32_t> Scenario::minimum() const {
  if (!gameData || !gameData->data || !gameData->data->game) return std::nullopt;
  return gameData->data->game->minimum;
}

// Falls back to the stored id, the same one GetRoles asks for, while no scenario is loaded.
int32_t Scenario::scenario_id() const {
  if (!gameData || !gameData->data || !gameData->data->game) return services_.app.store->GetInt(keys::kScenarioId);
  return gameData->data->game->id;
}

// A minimum of 10 with three roles placed reads 10/3; without a minimum it reads /3.
void Scenario::ShowPlayers() {
  auto m = minimum();
  players->text = Digits((m ? std::to_string(*m) : std::string()) + "/" + std::to_string(totalCount));
  engine().MarkDirty();
}

engine::Routine Scenario::GetRoles() {
  auto& scenes = engine().scenes();
  auto send = services_.app.http->Send(Api().GamesScenario(services_.app.store->GetInt(keys::kScenarioId)));
  platform::http::Response response = co_await send;
  auto general = Parse(response);
  if (!general || !general->data || !general->data->game) {
    platform::log::Debug("Scenario fetch failed: " + response.error);
    // Sound form of an endless loader: the player is told and may go back.
    Busy(false);
    SendNotification(kFailedText);
    co_return;
  }
  // The answer goes into the member before game refers to it, because game is read again after the
  // second co_await. Replacing gameData during that wait would leave the reference dangling.
  gameData = general;
  const Models::Response::Games& game = *gameData->data->game;
  auto m = game.minimum;
  players->text = Digits((m ? std::to_string(*m) : std::string()) + "/0");
  title->text = "سناریوی " + game.name.value_or("");
  const std::string chosen[] = {game.card0.value_or(""), game.card1.value_or(""), game.card2.value_or(""),
                                game.card3.value_or(""), game.card4.value_or("")};
  int32_t id = game.id;
  for (const auto& [name, description] : lastCards()) {
    engine::Object* row = scenes.Instantiate(*cardBox, cardParent);
    row->set_name(name);
    row->Find<engine::Label>("RoleFa")->text = name;
    row->Find<engine::Label>("RoleEn")->text = description;
    bool on = std::find(std::begin(chosen), std::end(chosen), name) != std::end(chosen);
    row->Find<engine::Image>("Card")->color = on ? kCardSelected : kCardUnselected;
    row->Find<engine::Label>("Side")->text = on ? "انتخاب شده" : "";
    engine::ObjectRef ref = row->ref();
    std::string card = name;
    // The listener holds its own copies, since these locals are gone by the time of a click.
    row->Get<engine::Button>()->onClick.AddListener([this, id, card, ref] { StartRoutine(ChangeCard(id, card, ref)); });
    row->SetActive(true);
  }

  // The card rows are finished before this request, so a failed role list leaves them in place and
  // merely adds no role rows.
  auto roles_send = services_.app.http->Send(Api().RolesUnique());
  platform::http::Response roles_response = co_await roles_send;
  auto roles = Parse(roles_response);
  if (roles && roles->data && roles->data->roles && !roles->data->roles->empty()) {
    for (const Role& role : *roles->data->roles) {
      engine::Object* row = scenes.Instantiate(*roleBox, roleParent);
      std::string name = role.name.value_or("");
      row->set_name(name);
      StartRoutine(LoadImage(role.icon, row->Find("Mask/Avatar")->ref(), false));
      row->Find<engine::Label>("RoleFa")->text = role.in_game.value_or("");
      row->Find<engine::Label>("RoleEn")->text = name;
      // Each entry with the same name adds 1, so three Citizen entries give 3. The name, not an
      // id, is the key here and in counts_.
      int32_t count = 0;
      if (game.roles)
        for (const Role& placed : *game.roles) count += placed.name.value_or("") == name;
      counts_[name] = count;
      row->Find<engine::Label>("Count")->text = Digits(count);
      // Inactive roles are included in the total too, although their rows show no number.
      totalCount += count;
      ShowPlayers();
      std::string side = role.side.value_or("");
      auto* card = row->Find<engine::Image>("Card");
      auto* side_label = row->Find<engine::Label>("Side");
      // Any side other than 1 or 2, a missing one included, is shown as independent.
      if (side == "1") {
        side_label->text = "شهروند";
        card->color = kCitizen;
      } else if (side == "2") {
        side_label->text = "مافیا";
        card->color = kMafia;
      } else {
        side_label->text = "مستقل";
        card->color = kIndependent;
      }
      if (role.status && *role.status == 1) {
        engine::Object* raw = row;
        row->Find<engine::Button>("Add")->onClick.AddListener([this, role, raw] { AddRule(role, raw); });
        row->Find<engine::Button>("Remove")->onClick.AddListener([this, role, raw] { RemoveRule(role, raw); });
      } else {
        // A missing status counts as inactive as well. Such a row gets no listeners, so its count
        // cannot be changed from here.
        row->Find<engine::Image>("Mask/Avatar")->color = kInactive;
        row->Find("Add")->SetActive(false);
        row->Find("Remove")->SetActive(false);
        row->Find<engine::Label>("Count")->text = "غیرفعال";
      }
      row->SetActive(true);
    }
  }
  Busy(false);
}

// Allows an add only while the total is below the minimum: with 10, a total of 9 passes and a
// total of 10 is refused. Citizen and Mafia may repeat; any other role can be placed once. A
// missing minimum refuses the add.
void Scenario::AddRule(const Role& role, engine::Object* row) {
  auto m = minimum();
  std::string name = role.name.value_or("");
  if (m && totalCount < *m) {
    if (name == "Citizen" || name == "Mafia" || counts_[name] == 0)
      StartRoutine(AddRole(scenario_id(), role, row->ref()));
    else
      SendNotification("آستانه این نقش یک نفر میباشد!");
  } else {
    SendNotification("آستانه بازیکنان این سناریو " + Digits(m.value_or(0)) + " نفر میباشد!");
  }
}

// Refuses before a request is sent, which keeps the counts from going below zero.
void Scenario::RemoveRule(const Role& role, engine::Object* row) {
  if (counts_[role.name.value_or("")] <= 0)
    SendNotification("منفی کردن تعداد امکان پذیر نیست!");
  else
    StartRoutine(RemoveRole(scenario_id(), role, row->ref()));
}

engine::Routine Scenario::AddRole(int32_t gameID, Role role, engine::ObjectRef row) {
  return ChangeRole(true, gameID, std::move(role), std::move(row));
}

engine::Routine Scenario::RemoveRole(int32_t gameID, Role role, engine::ObjectRef row) {
  return ChangeRole(false, gameID, std::move(role), std::move(row));
}

// Takes the role by value because the routine outlives the click that started it, and the row as a
// reference because it may be gone when the answer comes. Counts move only after the server
// accepts, so a refusal needs no rollback.
engine::Routine Scenario::ChangeRole(bool add, int32_t gameID, Role role, engine::ObjectRef row_ref) {
  Busy(true);
  std::string name = role.name.value_or("");
  auto request = add ? Api().RolesAdd(gameID, name) : Api().RolesRemove(gameID, name);
  auto call = foundation::api::Call(*services_.app.http, std::move(request));
  foundation::api::CallResult answer = co_await call;
  auto row = row_ref.lock();
  if (answer.accepted && row) {
    SendNotification("تغییرات نقش " + role.in_game.value_or("") + " انجام شد!");
    // The role's count and the total must move together: removing one of 3 Citizens from a total
    // of 9 leaves 2 and 8.
    int32_t step = add ? 1 : -1;
    counts_[name] += step;
    totalCount += step;
    row->Find<engine::Label>("Count")->text = Digits(counts_[name]);
    ShowPlayers();
  } else {
    // A refusal inside a successful answer leaves the row as it was and says why.
    SendNotification(answer.transport_ok ? answer.text : kFailedText);
  }
  Busy(false);
}

// The same request selects and deselects a card. The server's word, Added or Removed, decides how
// the row looks, so no local flag can drift from the server's state.
engine::Routine Scenario::ChangeCard(int32_t gameID, std::string card, engine::ObjectRef row_ref) {
  Busy(true);
  auto call = foundation::api::Call(*services_.app.http, Api().GamesCards(gameID, card));
  foundation::api::CallResult answer = co_await call;
  auto row = row_ref.lock();
  if (answer.transport_ok && row) {
    const auto& data = answer.general->data;
    std::string said = data && data->response ? *data->response : "";
    if (answer.accepted && said == "Added") {
      SendNotification("تغییرات کارت " + card + " انجام شد!");
      row->Find<engine::Image>("Card")->color = kCardSelected;
      row->Find<engine::Label>("Side")->text = "انتخاب شده";
    } else if (answer.accepted && said == "Removed") {
      SendNotification("تغییرات کارت " + card + " انجام شد!");
      row->Find<engine::Image>("Card")->color = kCardUnselected;
      row->Find<engine::Label>("Side")->text = "";
    } else {
      // Reached by a refusal and also by an accepted answer with neither word; the row keeps its
      // look.
      SendNotification("افزودن این کارت امکان پذیر نیست!");
    }
  } else if (!answer.transport_ok) {
    SendNotification(kFailedText);
  }
  Busy(false);
}

// Tells the tabs apart by object name, the last part of the path in Bind. Anything but Roles, null
// included, opens the cards. Both tab buttons must be bound, as they are read without a check.
void Scenario::ToggleBoxes(engine::Button* clicked) {
  bool roles = clicked && clicked->object()->name() == "Roles";
  if (auto* image = roleButton->object()->Get<engine::Image>()) image->sprite = roles ? selected : unselected;
  if (auto* image = cardButton->object()->Get<engine::Image>()) image->sprite = roles ? unselected : selected;
  Show(roleRoot, roles);
  Show(cardRoot, !roles);
}

void Scenario::Delete() {
  Show(loader, true);
  StartRoutine(DeleteScenario());
}

// Works from the stored id, so it does not depend on gameData having loaded.
engine::Routine Scenario::DeleteScenario() {
  auto call = foundation::api::Call(*services_.app.http,
                                    Api().GamesScenarioDelete(services_.app.store->GetInt(keys::kScenarioId)));
  foundation::api::CallResult answer = co_await call;
  Show(loader, false);
  if (answer.accepted) {
    SendNotification("سناریو با موفقیت حذف شد!");
    services_.app.change_scene->ChangeStatic(ChangeScene::kHomepage);
  } else {
    platform::log::Debug("Scenario delete failed: " + answer.response.error);
    SendNotification(answer.transport_ok ? answer.text : kFailedText);
  }
}

// Each path through GetRoles, ChangeRole and ChangeCard has to end with false, or the loader and
// blocker stay up.
void Scenario::Busy(bool busy) {
  Show(loader, busy);
  Show(blocker, busy);
}

void Scenario::SendNotification(const std::string& message) { StartRoutine(Notify(message)); }

// The text is taken by value so that the routine owns it and callers may pass temporaries.
// SendNotification does not wait for the five seconds to pass.
engine::Routine Scenario::Notify(std::string message) {
  notificationText->text = message;
  Show(notification, true);
  auto pause = engine::seconds(5);
  co_await pause;
  Show(notification, false);
}
