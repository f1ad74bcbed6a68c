// Host and moderator controls of a friendly lobby: the owner's and moderators' seat picks, start,
// pause, continue, close, ready, moderators, exile, the microphone and hearts; and the wiring of
// every host, day-box and form button of the scene.
#include "engine/engine.h"
#include "foundation/api/endpoints.h"
#include "foundation/format/store_keys.h"
#include "foundation/records/json_mapping.h"
#include "foundation/wire/room_wire.h"
#include "platform/http/client.h"
#include "foundation/scene/change_scene.h"
#include "platform/log/log.h"
#include "platform/prefs/prefs.h"
#include "room/room_controller.h"
#include "room/room_reveal.h"

namespace room {

namespace keys = foundation::keys;
using Models::Response::Activity;

namespace {

constexpr const char* kReadyFailed = "خطایی رخ داده است.";

// Transport success and the record's own status (the server's "false" is a refusal).
bool Succeeded(const platform::http::Response& response) {
  // A failed request returns here, so its body is never parsed.
  if (!response.ok()) return false;
  try {
    return Models::Response::ParseGeneral(response.body).status;
  } catch (const std::exception&) {
    // A body that cannot be parsed counts as a refusal, so the callers need no handler of their
    // own.
    return false;
  }
}

// Gives null for a null root, a path that is not found or an object without a button, so callers
// have a single pointer to test.
engine::Button* ButtonAt(engine::Object* root, const char* path) {
  engine::Object* o = root ? root->TryFind(path) : nullptr;
  return o ? o->Get<engine::Button>() : nullptr;
}

// A button that is not found is skipped without a word and the rest still get wired. The handler
// is added to those already on the button and does not replace them.
void OnClick(engine::Object* root, const char* path, std::function<void()> handler) {
  if (engine::Button* b = ButtonAt(root, path)) b->onClick.AddListener(std::move(handler));
}

}  // namespace

// ---- seat picks --------------------------------------------------------------------------------

engine::Routine LoadingRoom::LinkForOwner() {
  // The entry starts the links before it builds the seats: link them once this frame has built them.
  co_await engine::end_of_frame();
  abilityBox->SetActive(false);
  // This key holds a connection id here but a seat index under LinkForAdmin, so an old pick is
  // dropped before the seats can be clicked.
  store().DeleteKey(keys::kOwnerSelected);
  for (size_t j = 0; j < playersObjects.size(); ++j) {
    engine::Object* seat = playersObjects[j];
    auto* button = seat ? seat->Get<engine::Button>() : nullptr;
    if (!button) continue;
    // Clearing first leaves one handler per seat however often the links are made, and removes the
    // one LinkForAdmin may have put there.
    button->onClick.RemoveAllListeners();
    button->interactable = true;
    // The seat's name is the occupant's connection id (set by each roster fill).
    button->onClick.AddListener([this, seat, j] {
      // The name is read at the click, not when linking, so a seat refilled in between yields its
      // present occupant.
      store().SetString(keys::kOwnerSelected, seat->name());
      // The index is kept beside the id because the microphone is given by seat: a click on the
      // third seat leaves 2 here, and OwnerBox/GiveMic publishes 2.
      clickedPlayer = static_cast<int32_t>(j);
      ownerBox->SetActive(true);
    });
  }
  for (engine::Object* god : godsObjects) {
    auto* button = god ? god->Get<engine::Button>() : nullptr;
    if (!button) continue;
    button->onClick.RemoveAllListeners();
    button->interactable = true;
    button->onClick.AddListener([this, god] {
      store().SetString(keys::kOwnerSelected, god->name());
      ownerBox->SetActive(true);
    });
  }
}

// The moderator's counterpart of LinkForOwner, with the same wait for the seats to be built. It
// opens adminBox and stores the pick as a number, so the handlers behind that box have to read it
// with GetInt.
engine::Routine LoadingRoom::LinkForAdmin() {
  co_await engine::end_of_frame();
  abilityBox->SetActive(false);
  ownerBox->SetActive(false);
  for (size_t j = 0; j < playersObjects.size(); ++j) {
    auto* button = playersObjects[j] ? playersObjects[j]->Get<engine::Button>() : nullptr;
    if (!button) continue;
    button->onClick.RemoveAllListeners();
    button->interactable = true;
    button->onClick.AddListener([this, j] {
      // Clicking the fourth seat stores 3; AdminBox/Kill then sends the exile act with 3, and
      // AdminBox/Profile asks for the profile of seat 3.
      store().SetInt(keys::kOwnerSelected, static_cast<int32_t>(j));
      adminBox->SetActive(true);
    });
  }
}

// ---- the owner's and the moderators' choices ---------------------------------------------------

void LoadingRoom::ChangeAdmins() {
  // Both MakeAdmin and RemoveAdmin end here and send the same act with the same connection id; the
  // message does not say which of the two was pressed.
  StartRoutine(Action(std::string(wire::Name(wire::Act::ChangeAdmin)), store().GetString(keys::kOwnerSelected)));
  CloseBoxes();
}

void LoadingRoom::Exile() {
  // Reads the pick as a string, so it fits the owner's box only. AdminExile sends the same act
  // with the moderator's numeric pick; swapping the two would read the key as the wrong type.
  StartRoutine(Action(std::string(wire::Name(wire::Act::Exile)), store().GetString(keys::kOwnerSelected)));
  CloseBoxes();
}

void LoadingRoom::GiveMic() {
  // Serves the moderator's box, where the stored pick is already a seat index. The owner's button
  // calls PublishGiveMic with clickedPlayer instead.
  PublishGiveMic(store().GetInt(keys::kOwnerSelected));
  CloseBoxes();
}

void LoadingRoom::PublishGiveMic(int32_t seat) {
  Activity picked;
  picked.player = seat;
  // A state kind travels in the first argument and a gesture in the second; HeartsOn fills them
  // the other way round.
  PublishActivity(std::string(wire::Name(wire::StateKind::GiveMic)), std::nullopt, picked);
}

void LoadingRoom::AdminExile() {
  StartRoutine(Action(std::string(wire::Name(wire::Act::Exile)), store().GetInt(keys::kOwnerSelected)));
  CloseBoxes();
}

void LoadingRoom::HeartsOn() {
  Activity hearts;
  hearts.action = std::string(wire::Name(wire::Gesture::Hearts));
  PublishActivity(std::nullopt, std::string(wire::Name(wire::Gesture::Hearts)), hearts);
}

void LoadingRoom::CloseBoxes() {
  // Hides whichever box is open, so callers need not know which one it was. The stored pick and
  // clickedPlayer are left as they are.
  for (engine::Object* box : {dayClickBox, infoBox, profileBox, ownerBox, adminBox, closeLobbyBox, ScrollViewParent})
    if (box) box->SetActive(false);
}

// ---- start, pause, continue --------------------------------------------------------------------

void LoadingRoom::StartLobby(engine::Button* button) {
  // Disabled before the request leaves, so a second click cannot send another start while the
  // first is awaited.
  if (button) button->interactable = false;
  StartRoutine(StartLobbyNow(button));
}

engine::Routine LoadingRoom::StartLobbyNow(engine::Button* button) {
  auto& prefs = store();
  // Removed before the request, so values left in these keys do not carry over into the new game.
  for (auto key : {keys::kSilenced, keys::kLocked, keys::kSherlockLocked, keys::kForeverLocked})
    prefs.DeleteKey(key);
  platform::http::Response response = co_await http().Send(api().LobbiesStart(prefs.GetString(keys::kChannel)));
  if (!response.ok()) co_return;  // the button stays disabled
  General answer = Models::Response::ParseGeneral(response.body);
  // An answer without data is treated like one that is not "ok".
  if (answer.data && answer.data->response == "ok") {
    // The start was accepted, so the button stays disabled while the routine waits for the stored
    // step to become InGame.
    co_await engine::until([&prefs] { return prefs.GetString(keys::kStep) == wire::Name(wire::Step::InGame); });
    co_return;
  }
  // Reached when the server answered with something other than "ok"; the owner may then try again.
  if (button) button->interactable = true;
}

// Keeps the three buttons consistent: with paused true, Pause is disabled while Continue and Mic
// are enabled, and with false it is the reverse. A button absent from the panel is skipped.
void LoadingRoom::SetWatcherButtons(bool paused) {
  if (engine::Button* pause = ButtonAt(watcherPanel, "Pause")) pause->interactable = !paused;
  if (engine::Button* go_on = ButtonAt(watcherPanel, "Continue")) go_on->interactable = paused;
  if (engine::Button* mic = ButtonAt(watcherPanel, "Mic")) mic->interactable = paused;
}

void LoadingRoom::PauseLobby(engine::Object* button) {
  SetWatcherButtons(true);
  // The tint goes back to the button's normal colour, which takes both an image and a button on
  // the object; without either, the pause itself still goes ahead.
  if (button)
    if (auto* image = button->Get<engine::Image>())
      if (auto* b = button->Get<engine::Button>()) image->color = b->normal_color;
  _inputIsMute = true;
  PublishActivity(std::string(wire::Name(wire::StateKind::Paused)), std::nullopt, std::nullopt);
  StartRoutine(PauseLobbyNow());
}

// The answer is dropped on purpose: PauseLobby has already switched the panel and published the
// state, and nothing here depends on the result.
engine::Routine LoadingRoom::PauseLobbyNow() {
  auto& prefs = store();
  (void)co_await http().Send(api().LobbiesPause(prefs.GetString(keys::kChannel), prefs.GetString(keys::kChecksum)));
}

void LoadingRoom::ContinueLobby(engine::Object* button) {
  SetWatcherButtons(false);
  if (button)
    if (auto* image = button->Get<engine::Image>())
      if (auto* b = button->Get<engine::Button>()) image->color = b->normal_color;
  _inputIsMute = true;
  PublishActivity(std::string(wire::Name(wire::StateKind::Continue)), std::nullopt, std::nullopt);
  // Started after the Continue state is published; unlike a pause, continuing sends no request of
  // its own from here.
  StartRoutine(GoNext());
}

// ---- close and ready ---------------------------------------------------------------------------

void LoadingRoom::CloseLobby(engine::Object*) { closeLobbyBox->SetActive(true); }

// Runs from the Yes button of the box that CloseLobby opens, so a single click on Close cannot end
// the lobby.
void LoadingRoom::CloseLobbyIsOkay() { StartRoutine(FinishCloseLobby()); }

engine::Routine LoadingRoom::FinishCloseLobby() {
  auto& prefs = store();
  platform::http::Response response =
      co_await http().Send(api().LobbiesCloseFriendly(prefs.GetInt(keys::kGameId), prefs.GetInt(keys::kId)));
  if (!Succeeded(response)) co_return;  // a refused close changes nothing
  // The channel and the voice are let go before the scene changes, and only after the server
  // agreed, so a refused owner still has a working room.
  if (_channel) _channel->Unsubscribe();
  LeaveVoice();
  context_.app.change_scene->ChangeStatic(ChangeScene::kHomepage);
}

void LoadingRoom::ChangeReady(engine::Object*) { StartRoutine(ChangeReadyState()); }

engine::Routine LoadingRoom::ChangeReadyState() {
  auto& prefs = store();
  platform::http::Response response =
      co_await http().Send(api().LobbiesReadyState(prefs.GetInt(keys::kGameId), prefs.GetInt(keys::kId)));
  // Success changes nothing on screen from here; only a failure or a refusal is shown, for five
  // seconds.
  if (!Succeeded(response)) StartRoutine(SendNotification(kReadyFailed, 5));
}

// ---- the scene's buttons -----------------------------------------------------------------------

void LoadingRoom::WireRoleAndHostControls() {
  // Listeners pile up with each call, so this should run once for a scene; a second run would make
  // one click act twice.
  engine::Object* canvas_root = canvas;
  // This helper borrows canvas_root by reference, which is fine as it is used only inside this
  // method. The handlers outlive the method and therefore capture by value.
  auto at = [&](const char* path, std::function<void()> handler) { OnClick(canvas_root, path, std::move(handler)); };

  // Owner, moderators and gods.
  if (engine::Button* start = ButtonAt(canvas_root, "OwnerPanel/Start"))
    start->onClick.AddListener([this, start] { StartLobby(start); });
  // The entries are used without a null check, so the list must hold real buttons.
  for (engine::Button* ready : readyStateButtons)
    ready->onClick.AddListener([this, ready] { ChangeReady(ready->object()); });
  at("OwnerPanel/Hearts", [this] { HeartsOn(); });
  at("OwnerPanel/Close", [this] { CloseLobby(nullptr); });
  // The owner's pick is a connection id; the microphone goes to the seat it was picked on.
  at("OwnerBox/GiveMic", [this] {
    PublishGiveMic(clickedPlayer);
    CloseBoxes();
  });
  at("OwnerBox/MakeAdmin", [this] { ChangeAdmins(); });
  at("OwnerBox/RemoveAdmin", [this] { ChangeAdmins(); });
  at("OwnerBox/Kick", [this] { Exile(); });
  at("OwnerBox/Close", [this] { CloseBoxes(); });
  at("AdminBox/GiveMic", [this] { GiveMic(); });
  at("AdminBox/Profile", [this] {
    // Only the box is hidden; the pick stays stored for the next line. ProfileCard opens the
    // profile box itself once the data has arrived.
    adminBox->SetActive(false);
    StartRoutine(GetData(store().GetInt(keys::kOwnerSelected)));
  });
  at("AdminBox/Kill", [this] { AdminExile(); });
  at("AdminBox/Close", [this] { CloseBoxes(); });
  at("CloseLobbyBox/Yes", [this] { CloseLobbyIsOkay(); });
  // Works because closeLobbyBox is among the boxes CloseBoxes hides.
  at("CloseLobbyBox/No", [this] { CloseBoxes(); });
  // The object is captured as well as wired, because PauseLobby resets the colour of its image.
  if (engine::Object* pause = watcherPanel->TryFind("Pause")) at("WatcherPanel/Pause", [this, pause] { PauseLobby(pause); });
  if (engine::Object* go_on = watcherPanel->TryFind("Continue"))
    at("WatcherPanel/Continue", [this, go_on] { ContinueLobby(go_on); });
  if (engine::Button* show = ButtonAt(watcherPanel, "Show")) show->onClick.AddListener([this, show] { ShowRoles(show); });
  if (engine::Object* mic = watcherPanel->TryFind("Mic")) at("WatcherPanel/Mic", [this, mic] { ChangeMic(mic); });

  // The speaker's day box and the role card.
  for (const char* action : {"Cover", "Target", "Profile", "OwnerProfile", "Report"})
    at((std::string("DayClickBox/") + action).c_str(), [this, a = std::string(action)] { DailyBoxFunction(a); });
  at("Playing/RolesButton", [this] { ShowCard(); });

  // The forms of the night roles.
  auto* letter = canvas_root->Find<engine::InputField>("AdditionalBox/Zodiak/Letter");
  // The field is found once while wiring, but handed over as a pointer, so SendLetter gets the
  // field itself and not a text copied at wiring time.
  at("AdditionalBox/Zodiak/Send", [this, letter] { SendLetter(letter); });
  at("AdditionalBox/Nostra/Choose/Mafia", [this] { PlayWithMafia(); });
  at("AdditionalBox/Nostra/Choose/Citizen", [this] { PlayWithCitizen(); });
  at("AdditionalBox/Keeper/Ask/Yes", [this] { Answer(1); });
  at("AdditionalBox/Keeper/Ask/No", [this] { Answer(0); });
  auto* bomb_code = canvas_root->Find<engine::InputField>("AdditionalBox/Bomber/Code/Input");
  at("AdditionalBox/Bomber/Code/Send", [this, bomb_code] {
    // A code is four digits at most; an empty field sends nothing and keeps the form open.
    if (bomb_code && !bomb_code->text.empty()) SetBombCode(bomb_code->text);
  });
  auto* keeper_code = canvas_root->Find<engine::InputField>("AdditionalBox/Keeper/Code/Input");
  at("AdditionalBox/Keeper/Code/Send", [this, keeper_code] {
    if (!keeper_code) return;
    // Text that does not parse as a number gives an empty optional, and then no answer is sent.
    if (std::optional<int32_t> code = ParseSeatNumber(keeper_code->text)) AnswerCode(*code);
  });

  // The card's reveal runs on the card itself.
  if (card && !card->Get<TitleChanger>()) card->Add<TitleChanger>(TitleChanger::Of(*this), context_).ListenToCard();
}

}  // namespace room
