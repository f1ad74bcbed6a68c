// Scenarios on the home screen: the scenario list of the lobby creation box, opening one's own
// scenario for editing, and creating a new scenario.
#include <charconv>
#include <optional>

#include "engine/engine.h"
#include "engine/scene_manager.h"
#include "foundation/api/call.h"
#include "foundation/api/endpoints.h"
#include "foundation/api/picture.h"
#include "foundation/api/texts.h"
#include "foundation/format/store_keys.h"
#include "foundation/records/json_mapping.h"
#include "foundation/scene/change_scene.h"
#include "home/homepage.h"
#include "platform/http/client.h"
#include "platform/crash/reporter.h"
#include "platform/log/log.h"
#include "platform/prefs/prefs.h"

namespace keys = foundation::keys;
using Models::Response::Games;

namespace {
constexpr const char* kNotEditableText = "این سناریو قابل ویرایش نیست!";
constexpr const char* kEmptyScenarioNameText = "نام سناریو نباید خالی باشد!";
constexpr const char* kScenarioFailedText = "ساخت سناریو با خطا مواجه شد!";

// Accepts the text only if all of it is one integer in range: "12" gives 12, while "", "12a", "
// 12" and "99999999999" give nothing. A minus sign is accepted, a plus sign is not.
std::optional<int32_t> ReadCount(const std::string& text) {
  int32_t n = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}
}  // namespace

// Works in two passes: the names go into the dropdown first, then the pictures follow one by one,
// so the list can be used while they download.
engine::Routine Homepage::GetScenarios() {
  foundation::api::Endpoints api(*services_.app.store, services_.base_address());
  platform::http::Request request = api.GamesScenarios();
  auto send = services_.app.http->Send(std::move(request));
  platform::http::Response response = co_await send;
  if (!response.ok()) co_return;
  Models::Response::General general = Models::Response::ParseGeneral(response.body);
  if (!general.data || !general.data->games) co_return;

  // Every scenario is listed by name, whether its icon loads or not; the own ones are remembered in
  // memory (not in the device store, where they would go stale after a delete).
  std::vector<std::string> options;
  // The map is keyed by name because EditScenario has only the selected text to look up. Of two
  // own scenarios with the same name, the later one is kept.
  own_scenarios_.clear();
  for (const Games& scenario : *general.data->games) {
    std::string name = scenario.name.value_or("");
    options.push_back(name);
    if (!scenario.by_admin) own_scenarios_[name] = OwnScenario{scenario.id, scenario.minimum.value_or(0)};
  }
  // A scenario without an icon still gets an empty entry, so that index i means the same scenario
  // here and in the options.
  std::vector<std::optional<std::string>> icons;
  for (const Games& scenario : *general.data->games) icons.push_back(scenario.icon);
  if (!scnarios) co_return;
  scnarios->options = std::move(options);
  scnarios->images.clear();
  scnarios->value = 0;
  // The event is raised by hand so that listeners learn of the new first entry even if the
  // selection was already 0.
  scnarios->onValueChanged.Invoke(0);
  engine().MarkDirty();

  // Each option's picture, in order; a scenario whose picture fails stays listed by its name alone,
  // so a player can still open a lobby of it.
  engine::ObjectRef list = scnarios->object()->ref();
  // The scene can be left during any download. After each wait the dropdown is therefore reached
  // through the reference taken above, and this count tells whether its list still has the
  // expected length.
  const size_t count = scnarios->options.size();
  for (size_t i = 0; i < icons.size(); ++i) {
    if (!icons[i]) continue;
    foundation::api::PictureResult picture =
        co_await foundation::api::DownloadPicture(*services_.app.http, icons[i]);
    auto still = list.lock();
    auto* dropdown = still ? still->Get<engine::Dropdown>() : nullptr;
    if (!dropdown || dropdown->options.size() != count) co_return;  // gone, or a newer list replaced it
    if (!picture.ok()) {
      // Two failures are told apart: the server answered but no usable picture came of it, or the
      // request itself failed.
      std::string why = picture.response.ok() ? "Downloaded texture is null!"
                                              : std::string(foundation::api::kImageFailurePrefix) + picture.error;
      if (services_.app.crash) services_.app.crash->NotifyError(why);
      platform::log::Error(why);
      continue;
    }
    // Grown to full length at the first success, so later indexes fit. With 5 options and only
    // picture 2 loaded, there are 5 entries and the other four are blank.
    if (dropdown->images.size() < count) dropdown->images.resize(count);
    dropdown->images[i] = picture.sprite;
    engine().MarkDirty();
  }
}

// Shows the edit button for every selection; whether the scenario may be edited is decided only on
// the press, in EditScenario.
void Homepage::ScenarioChanged(engine::Button* editButton) {
  if (!editButton) return;
  editButton->object()->SetActive(true);
  // One handler, however often the selection changes.
  if (!edit_bound_) {
    editButton->onClick.AddListener([this] { EditScenario(); });
    edit_bound_ = true;
  }
  engine().MarkDirty();
}

// GetScenarios leaves scenarios made by an admin out of the map, so a name not found there is
// answered with a notification. For a known one, the keys are stored before the scene changes.
void Homepage::EditScenario() {
  std::string name = scnarios ? scnarios->selected_text() : std::string();
  auto it = own_scenarios_.find(name);
  if (it == own_scenarios_.end()) {
    SendNotification(kNotEditableText);
    return;
  }
  auto& store = *services_.app.store;
  store.SetInt(keys::kScenarioId, it->second.id);
  store.SetString(keys::kScenarioName, name);
  store.SetInt(keys::kScenarioPlayers, it->second.players);
  services_.app.change_scene->ChangeStatic(ChangeScene::kScenario);
}

void Homepage::OpenCreateScenario() {
  // Removes the message of the previous attempt, which would otherwise greet the player on
  // reopening.
  if (auto* result = createScenarioBox->Find<engine::Label>("Panel/Result")) result->text.clear();
  createScenarioBox->SetActive(true);
  engine().MarkDirty();
}

// Locks the button and shows the loader before the routine starts. SubmitScenario has to undo both
// wherever it fails; on success the scene changes and the button stays locked.
void Homepage::SubmitNewScenario(engine::Button* button) {
  button->interactable = false;
  loader->SetActive(true);
  engine().MarkDirty();
  StartRoutine(SubmitScenario(button));
}

engine::Routine Homepage::SubmitScenario(engine::Button* button) {
  auto& store = *services_.app.store;
  auto* result = createScenarioBox->Find<engine::Label>("Panel/Result");
  auto* name_input = createScenarioBox->Find<engine::InputField>("Panel/Name");
  // Despite its path, this field holds the player count. It is sent as typed, so only the name is
  // checked on this side.
  auto* count_input = createScenarioBox->Find<engine::InputField>("Panel/Password");
  SetLine(result, "", result->color);
  std::string name = name_input ? name_input->text : std::string();
  std::string count = count_input ? count_input->text : std::string();
  if (name.empty()) {
    button->interactable = true;
    loader->SetActive(false);
    SetLine(result, kEmptyScenarioNameText, foundation::api::kFailureColor);
    co_return;
  }
  foundation::api::Endpoints api(store, services_.base_address());
  platform::http::Request request = api.GamesCreate(name, count);
  foundation::api::CallOptions options("سناریو " + name + " با موفقیت ایجاد گردید!");
  options.Failure(kScenarioFailedText);
  auto call = foundation::api::Call(*services_.app.http, std::move(request), options);
  foundation::api::CallResult answer = co_await call;
  loader->SetActive(false);
  // The conditional makes a temporary optional, which the const reference keeps alive until the
  // routine ends.
  const auto& data = answer.general ? answer.general->data : std::nullopt;
  // An accepted answer without a game is handled as a failure, since the id is needed to open the
  // editor. For the player count the typed number comes first, then the game's minimum, then 0.
  if (answer.accepted && data && data->game) {
    SetLine(result, answer.text, answer.color);
    store.SetInt(keys::kScenarioId, data->game->id);
    store.SetString(keys::kScenarioName, name);
    // The server refuses counts that are not numbers, so an accepted one reads as an integer.
    store.SetInt(keys::kScenarioPlayers, ReadCount(count).value_or(data->game->minimum.value_or(0)));
    services_.app.change_scene->ChangeStatic(ChangeScene::kScenario);
    co_return;
  }
  button->interactable = true;
  SetLine(result, answer.text, foundation::api::kFailureColor);
}
