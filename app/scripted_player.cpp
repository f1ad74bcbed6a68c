#include "app/scripted_player.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>

#include "app/client_app.h"
#include "app/client_services.h"
#include "engine/components.h"
#include "engine/engine.h"
#include "engine/object.h"
#include "engine/scene_manager.h"
#include "engine/scheduler.h"
#include "foundation/api/texts.h"
#include "foundation/format/store_keys.h"
#include "home/homepage.h"
#include "platform/log/log.h"
#include "room/room_controller.h"

namespace app {

namespace keys = foundation::keys;

namespace {

constexpr const char* kSignIn = "Authentication";
constexpr const char* kHome = "Homepage";
constexpr const char* kRoom = "LoadingRoom";

struct ScriptFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace

ScriptedPlayer::ScriptedPlayer(ClientServices& services, ScriptOptions options, std::ostream& out)
    : services_(services), options_(std::move(options)), out_(out) {
  if (options_.phone.empty()) options_.phone = FreshPhone();
}

ScriptedPlayer::~ScriptedPlayer() { services_.engine.routines().StopOwnedBy(this); }

std::string ScriptedPlayer::FreshPhone() {
  auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  unsigned long mix =
      static_cast<unsigned long>(seconds) * 7919UL + static_cast<unsigned long>(getpid()) * 104729UL;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0912%07lu", mix % 10000000UL);
  return buffer;
}

ScriptedPlayer::OutboxEntry ScriptedPlayer::ReadOutbox(const std::string& path, const std::string& phone) {
  OutboxEntry entry;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    auto json = nlohmann::json::parse(line, nullptr, false);
    if (!json.is_object() || json.value("phone", "") != phone) continue;
    ++entry.count;
    entry.last_code = json.value("code", "");
  }
  return entry;
}

void ScriptedPlayer::Start(ClientHost& host) {
  host_ = &host;
  deadline_ = services_.engine.now() + options_.timeout;
  Say("player " + options_.phone + " against " + services_.base_address);
  services_.engine.routines().Start(Play(), this);
}

engine::Routine ScriptedPlayer::Play() {
  try {
    auto sign_in = SignIn();
    co_await sign_in;
    auto tour = VisitScreens();
    co_await tour;
    auto game = PickRankedGame();
    co_await game;
    auto seat = TakeSeat();
    co_await seat;
    Finish(0);
  } catch (const std::exception& e) {
    Say(std::string("FAILED: ") + e.what());
    Say("the client's log: " + platform::log::LogFileIn(services_.data_dir));
    Shoot("failure");
    Finish(1);
  }
}

// ---- sign-in --------------------------------------------------------------------------------------

engine::Task<> ScriptedPlayer::SignIn() {
  auto on_screen = Await([this] { return Scene() == kSignIn; }, "the sign-in screen");
  co_await on_screen;
  auto started = Settle();
  co_await started;
  if (Shown("Canvas/privacy")) {
    Shoot("sign-in-terms");
    Click("Canvas/privacy/accept");
    Say("sign-in: terms accepted");
  }
  if (services_.store.HasKey(keys::kVerified)) {
    Say("sign-in: a stored player, the screen refreshes the account");
  } else {
    auto stages = EnterNumberAndCode();
    co_await stages;
  }
  auto home = Await([this] { return Scene() == kHome; }, "the home screen");
  co_await home;
  Say("home: signed in as " + services_.store.GetString(keys::kName) + " (account " +
      std::to_string(services_.store.GetInt(keys::kId)) + ")");
}

engine::Task<> ScriptedPlayer::EnterNumberAndCode() {
  auto step1 = Await([this] { return Shown("Canvas/step1/phone"); }, "the mobile number field");
  co_await step1;
  Type("Canvas/step1/phone", options_.phone);
  Shoot("sign-in-number");
  const int codes_before = ReadOutbox(options_.outbox, options_.phone).count;
  Click("Canvas/step1/submit");
  Say("sign-in: number " + options_.phone + " sent");
  auto sent = Await([this] { return Shown("Canvas/step1/token") || !SignInFailure().empty(); },
                    "the code field (the server's answer to the number)");
  co_await sent;
  if (!SignInFailure().empty()) throw ScriptFailure("the number was not taken: " + SignInFailure());

  auto outbox =
      Await([this, codes_before] { return ReadOutbox(options_.outbox, options_.phone).count > codes_before; },
            "a code in " + options_.outbox);
  co_await outbox;
  const std::string code = ReadOutbox(options_.outbox, options_.phone).last_code;
  Say("sign-in: code read from the server's outbox");
  auto closing = Pause(1.1);  // the number stage's own closing wait
  co_await closing;

  Type("Canvas/step1/token", code);
  Shoot("sign-in-code");
  Click("Canvas/step1/submit");
  auto verified = Await(
      [this] {
        return Shown("Canvas/step2") || !Shown("Canvas/step1") ||
               (Shown("Canvas/step1/token") && !Shown("Canvas/loader"));
      },
      "the answer to the code");
  co_await verified;
  if (Shown("Canvas/step2")) {
    Say("sign-in: code accepted, a new account");
    auto profile = CompleteProfile();
    co_await profile;
  } else if (!Shown("Canvas/step1")) {
    Say("sign-in: code accepted, an existing account is refreshed");
  } else {
    throw ScriptFailure("the code was refused: " + ResponseLine());
  }
}

engine::Task<> ScriptedPlayer::CompleteProfile() {
  auto started = Settle();
  co_await started;
  Click("Canvas/step2/man");
  Click("Canvas/step2/Avatars/avatar" + std::to_string(options_.avatar));
  Type("Canvas/step2/name", options_.player_name);
  Type("Canvas/step2/birthdate", std::to_string(options_.birth_year));
  auto drawn = Settle();
  co_await drawn;
  auto presets = Await([this] { return services_.http.in_flight() == 0; }, "the preset pictures");
  co_await presets;
  auto decoded = Settle();
  co_await decoded;
  Shoot("sign-in-profile");
  Click("Canvas/step2/submit");
  Say("profile: " + options_.player_name + ", born " + std::to_string(options_.birth_year) + ", avatar " +
      std::to_string(options_.avatar));
  auto saved = Await(
      [this] {
        if (Scene() != kSignIn) return true;
        auto* note = Get<engine::Label>("Canvas/step2/notification");
        return note && !note->text.empty() && note->color == foundation::api::kFailureColor;
      },
      "the profile to be saved");
  co_await saved;
  if (Scene() == kSignIn)
    throw ScriptFailure("the profile was refused: " + Get<engine::Label>("Canvas/step2/notification")->text);
}

// ---- home screen ----------------------------------------------------------------------------------

engine::Task<> ScriptedPlayer::PickRankedGame() {
  auto started = Settle();
  co_await started;
  // The home screen checks for an unfinished game once the voice service is signed in.
  auto checked = Await([this] { return services_.voice.signed_in() && services_.http.in_flight() == 0; },
                       "the voice sign-in and the home screen's checks");
  co_await checked;
  auto shown = Pause(1.2);
  co_await shown;
  Shoot("home");
  if (Shown("Canvas/backToGameBox")) {
    Say("home: an unfinished game is offered; going back to it");
    Click("Canvas/backToGameBox/Panel/backToGame");
  } else {
    auto ranked = Await(
        [this] {
          auto* b = Get<engine::Button>("Canvas/bottomPanelObj/scoreGame");
          return b && b->interactable;
        },
        "the ranked game button (100 coins needed)");
    co_await ranked;
    Click("Canvas/bottomPanelObj/scoreGame");
    const std::string row = "Canvas/gamesList/Panel/List/Viewport/Content/" + std::to_string(options_.game);
    auto listed = Await([this, row] { return Find(row + "/Button") != nullptr; },
                        "ranked game " + std::to_string(options_.game) + " in the list");
    co_await listed;
    auto* name = Get<engine::Label>(row + "/Name");
    Say("home: ranked game \"" + (name ? name->text : std::string("?")) + "\" picked");
    auto voice = Await([this] { return services_.voice.init_state() == voice::InitState::kInitialised; },
                       "the voice service to be initialised");
    co_await voice;
    Say("home: voice ready (" + services_.voice.signed_in_name() + ")");
    auto icons = Pause(0.8);
    co_await icons;
    Shoot("home-ranked-games");
    Click(row + "/Button");
  }
  auto room = Await([this] { return Scene() == kRoom; }, "the room");
  co_await room;
  Say("room: entered");
}

// ---- the side screens -----------------------------------------------------------------------------

engine::Task<> ScriptedPlayer::HomeReady() {
  auto home = Await([this] { return Scene() == kHome; }, "the home screen");
  co_await home;
  auto started = Settle();
  co_await started;
  auto checked = Await(
      [this] {
        auto* b = Get<engine::Button>("Canvas/bottomPanelObj/friendlyGame");
        return services_.http.in_flight() == 0 && (Shown("Canvas/backToGameBox") || (b && b->interactable));
      },
      "the home screen's checks");
  co_await checked;
}

engine::Task<> ScriptedPlayer::ScreenReady(std::string scene) {
  auto on_screen = Await([this, scene] { return Scene() == scene; }, "the screen " + scene);
  co_await on_screen;
  auto started = Settle();
  co_await started;
  auto loaded = Await([this] { return services_.http.in_flight() == 0 && !Shown("Canvas/loader"); },
                      scene + " to load");
  co_await loaded;
  auto pictures = Pause(0.8);  // pictures decoded and drawn
  co_await pictures;
}

engine::Task<> ScriptedPlayer::VisitScreens() {
  auto ready = HomeReady();
  co_await ready;
  if (Shown("Canvas/backToGameBox")) co_return;  // an unfinished game first: the tour waits
  struct Stop {
    const char* item;
    const char* scene;
    const char* shot;
  };
  const Stop stops[] = {{"GoProfile", "Profile", "profile-screen"}, {"GoRoles", "Roles", "roles"},
                        {"GoHistories", "Histories", "histories"},   {"GoScores", "Scores", "scores"},
                        {"GoLottery", "Lottery", "lottery"},         {"GoEducation", "Education", "education"}};
  bool menu_shot = false;
  for (const Stop& stop : stops) {
    Click("Canvas/TopBar/menuButton");
    auto sliding = Pause(0.6);
    co_await sliding;
    if (!menu_shot) {
      Shoot("home-menu");
      menu_shot = true;
    }
    Click(std::string("Canvas/menuObj/Items/") + stop.item);
    auto screen = ScreenReady(stop.scene);
    co_await screen;
    Shoot(stop.shot);
    Say(std::string("screen: ") + stop.scene + " shown");
    Click("Canvas/TopBar/back");
    auto back = HomeReady();
    co_await back;
  }

  // The friendly lobbies box, then a new scenario in its editor.
  Click("Canvas/bottomPanelObj/friendlyGame");
  auto listed = Await([this] { return services_.http.in_flight() == 0 && !Homepage::IsGetting; },
                      "the friendly lobby list");
  co_await listed;
  Shoot("home-friendly-lobbies");
  Say("home: friendly lobbies listed");
  Click("Canvas/lobbyBox/Panel/Close");
  Click("Canvas/TopBar/menuButton");
  auto sliding = Pause(0.6);
  co_await sliding;
  Click("Canvas/menuObj/Items/CreateScenario");
  Type("Canvas/createScenarioBox/Panel/Name", "سناریوی " + options_.player_name);
  Type("Canvas/createScenarioBox/Panel/Password", "6");
  Click("Canvas/createScenarioBox/Panel/Submit");
  auto editor = ScreenReady("Scenario");
  co_await editor;
  Shoot("scenario");
  Say("screen: Scenario shown");
  Click("Canvas/TopBar/back");
  auto back = HomeReady();
  co_await back;
}

// ---- room -----------------------------------------------------------------------------------------

engine::Task<> ScriptedPlayer::TakeSeat() {
  auto seated = Await(
      [this] {
        return Scene() != kRoom || (services_.store.GetString(keys::kStep) == "Joined" &&
                                    services_.store.HasKey(keys::kCurrentPlayer));
      },
      "a seat in the room");
  co_await seated;
  if (Scene() != kRoom) throw ScriptFailure("the room sent the player to " + Scene());
  auto pictures = Pause(1.5);  // the seats' names and pictures come in
  co_await pictures;
  Shoot("room");
  const int seat = services_.store.GetInt(keys::kCurrentPlayer);
  const int present = services_.store.GetInt(keys::kCurrentPlayers);
  const size_t seats = room::LoadingRoom::instance ? room::LoadingRoom::instance->playersObjects.size() : 0;
  Say("seated: seat " + std::to_string(seat + 1) + " of " + std::to_string(seats) + " in room " +
      services_.store.GetString(keys::kChannel) + ", " + std::to_string(present) + " present");
}

// ---- helpers --------------------------------------------------------------------------------------

engine::Task<> ScriptedPlayer::Await(std::function<bool()> done, std::string what) {
  auto* self = this;
  auto wait =
      engine::until([self, done] { return done() || self->services_.engine.now() > self->deadline_; });
  co_await wait;
  if (!done()) {
    std::string line = ResponseLine();
    throw ScriptFailure("timed out after " + std::to_string(static_cast<int>(options_.timeout)) +
                        " s waiting for " + what + " (screen " + Scene() +
                        (line.empty() ? std::string() : ", response \"" + line + "\"") + ", " +
                        std::to_string(services_.http.in_flight()) + " requests in flight, voice " +
                        (services_.voice.signed_in() ? "signed in" : "not signed in") + ")");
  }
}

engine::Task<> ScriptedPlayer::Pause(double seconds) {
  auto wait = engine::seconds(seconds);
  co_await wait;
}

engine::Task<> ScriptedPlayer::Settle(int frames) {
  for (int i = 0; i < frames; ++i) {
    auto frame = engine::next_frame();
    co_await frame;
  }
}

engine::Object* ScriptedPlayer::Find(const std::string& path) const {
  return services_.engine.scenes().Find(path);
}

bool ScriptedPlayer::Shown(const std::string& path) const {
  engine::Object* o = Find(path);
  return o && o->active_in_hierarchy();
}

template <class C>
C* ScriptedPlayer::Get(const std::string& path) const {
  engine::Object* o = Find(path);
  return o ? o->Get<C>() : nullptr;
}

void ScriptedPlayer::Type(const std::string& field, const std::string& text) {
  auto* input = Get<engine::InputField>(field);
  if (!input || !Shown(field)) throw ScriptFailure("no input field to type into at " + field);
  input->SetTextFromUser(text);
  services_.engine.MarkDirty();
}

void ScriptedPlayer::Click(const std::string& path) {
  auto* button = Get<engine::Button>(path);
  if (!button || !button->Click())
    throw ScriptFailure("cannot press " + path + " (missing, hidden or disabled)");
  services_.engine.MarkDirty();
}

std::string ScriptedPlayer::Scene() const { return services_.engine.scenes().active_scene(); }

std::string ScriptedPlayer::ResponseLine() const {
  if (Scene() != kSignIn) return {};
  auto* response = Get<engine::Label>("Canvas/response");
  return response ? response->text : std::string();
}

std::string ScriptedPlayer::SignInFailure() const {
  if (Scene() != kSignIn) return {};
  auto* response = Get<engine::Label>("Canvas/response");
  if (!response || response->text.empty() || !(response->color == foundation::api::kFailureColor)) return {};
  return response->text;
}

void ScriptedPlayer::Say(const std::string& line) {
  out_ << "[play] " << line << std::endl;
  platform::log::Info("[play] " + line);
}

void ScriptedPlayer::Shoot(const std::string& name) {
  if (!host_) return;
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%02d-", ++shots_);
  std::string path = host_->Screenshot(prefix + name);
  if (!path.empty()) out_ << "[play] screenshot " << path << std::endl;
}

void ScriptedPlayer::Finish(int code) {
  if (finished_) return;
  finished_ = true;
  exit_code_ = code;
  if (host_) host_->Quit(code);
}

}  // namespace app
