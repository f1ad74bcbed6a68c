/*
 * Plays one client through its real screens as a chain of coroutines: Start hands Play to the
 * engine's routines, and Play awaits sign-in, an optional tour, the way into a room, the seat and,
 * if asked for, the game itself. A step clicks and types through driver_, then awaits a condition
 * that the screens, the store or the services make true. A step that cannot go on throws, and Play
 * turns that into exit code 1 through Finish. Start sets the time limit for everything up to the
 * seat; PlayGame replaces it with the game's own.
 */
#include "bots/player_script.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>

#include "bots/listening_sink.h"
#include "bots/table_player.h"
#include "engine/components.h"
#include "engine/engine.h"
#include "engine/scheduler.h"
#include "foundation/api/texts.h"
#include "foundation/format/store_keys.h"
#include "home/homepage.h"
#include "platform/log/log.h"
#include "room/room_controller.h"
#include "services/client_services.h"

namespace bots {

namespace keys = foundation::keys;

namespace {
constexpr const char* kSignIn = "Authentication";
constexpr const char* kHome = "Homepage";
constexpr const char* kRoom = "LoadingRoom";
// How often a seated bot looks at the table (engine clock).
constexpr double kLookInterval = 0.2;
}  // namespace

PlayerScript::PlayerScript(services::ClientServices& services, ScriptOptions options, std::ostream& out)
    : services_(services), options_(std::move(options)), out_(out), driver_(services.engine) {
  // The number has to be settled before Start: it is typed on the sign-in screen and is also the
  // key under which ReadOutbox looks for the code.
  if (options_.phone.empty()) options_.phone = FreshPhone();
  // Builds a line such as: response "...", 2 requests in flight, voice not signed in. ResponseLine
  // is empty away from the sign-in screen, and the response part is then left out.
  driver_.describe_screen = [this] {
    std::string line = ResponseLine();
    return (line.empty() ? std::string() : "response \"" + line + "\", ") +
           std::to_string(services_.http.in_flight()) + " requests in flight, voice " +
           (services_.voice.signed_in() ? "signed in" : "not signed in");
  };
}

// Play is a suspended coroutine that uses this object, and it was started with this as its owner.
// Stopping it here keeps it from resuming on a destroyed script, for instance when a signal ends
// main's loop in the middle of a game.
PlayerScript::~PlayerScript() { services_.engine.routines().StopOwnedBy(this); }

// Mixes the time with the process id, so bots started in the same second still get different
// numbers: neighbouring ids land 104729 apart, modulo ten million. With 1000 seconds and process 5
// the sum is 7919000 + 523645 = 8442645, which gives "09128442645". The result is 11 characters,
// so it fits the buffer with its terminator.
std::string PlayerScript::FreshPhone() {
  auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  unsigned long mix =
      static_cast<unsigned long>(seconds) * 7919UL + static_cast<unsigned long>(getpid()) * 104729UL;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0912%07lu", mix % 10000000UL);
  return buffer;
}

// Reads the file from the start on each call and keeps the count and the last code for one phone.
// Parsing runs with exceptions off, so a broken or half-written line becomes a discarded value,
// fails is_object and is skipped. A file that cannot be opened gives count 0 and an empty code.
PlayerScript::OutboxEntry PlayerScript::ReadOutbox(const std::string& path, const std::string& phone) {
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

void PlayerScript::Start() {
  // The first figure is on the engine's clock, the second is the same limit in real seconds. With
  // a limit of 120 s and a time scale of 10, main passes 1200, and 1200 / 10 gives back 120.
  driver_.set_time_limit(options_.timeout, options_.timeout / options_.clock_scale);
  Say("player " + options_.phone + " against " + services_.base_address);
  services_.engine.routines().Start(Play(), this);
}

// Exceptions from the awaited tasks come up through co_await to the one handler here, so the steps
// themselves need no clean-up path to report a failure. Both ways out end in Finish, which is what
// lets main's loop stop.
engine::Routine PlayerScript::Play() {
  try {
    auto sign_in = SignIn();
    co_await sign_in;
    if (options_.visit_screens) {
      auto tour = VisitScreens();
      co_await tour;
    }
    if (options_.entry == ScriptOptions::Entry::kRanked) {
      auto game = PickRankedGame();
      co_await game;
    } else {
      auto lobby = EnterFriendlyLobby();
      co_await lobby;
    }
    auto seat = TakeSeat();
    co_await seat;
    if (options_.until == ScriptOptions::Until::kGameOver) {
      auto played = PlayGame();
      co_await played;
    }
    Finish(0);
  } catch (const std::exception& e) {
    Say(std::string("FAILED: ") + e.what());
    Say("the client's log: " + platform::log::LogFileIn(services_.data_dir));
    Shoot("failure");
    Finish(1);
  }
}

// ---- sign-in --------------------------------------------------------------------------------------

engine::Task<> PlayerScript::SignIn() {
  auto on_screen = driver_.Await([this] { return driver_.Scene() == kSignIn; }, "the sign-in screen");
  co_await on_screen;
  auto started = driver_.Settle();
  co_await started;
  if (driver_.Shown("Canvas/privacy")) {
    Shoot("sign-in-terms");
    driver_.Click("Canvas/privacy/accept");
    Say("sign-in: terms accepted");
  }
  // A store that already holds kVerified needs no number or code. Both branches meet again at the
  // wait for the home screen below.
  if (services_.store.HasKey(keys::kVerified)) {
    Say("sign-in: a stored player, the screen refreshes the account");
  } else {
    auto stages = EnterNumberAndCode();
    co_await stages;
  }
  auto home = driver_.Await([this] { return driver_.Scene() == kHome; }, "the home screen");
  co_await home;
  Say("home: signed in as " + services_.store.GetString(keys::kName) + " (account " +
      std::to_string(services_.store.GetInt(keys::kId)) + ")");
}

engine::Task<> PlayerScript::EnterNumberAndCode() {
  auto step1 = driver_.Await([this] { return driver_.Shown("Canvas/step1/phone"); }, "the mobile number field");
  co_await step1;
  driver_.Type("Canvas/step1/phone", options_.phone);
  Shoot("sign-in-number");
  // Counted before the click, because the outbox may hold codes from earlier sign-ins. With two
  // old codes the later wait ends at the third; counting after the click could include the new
  // code and then wait for one that never comes.
  const int codes_before = ReadOutbox(options_.outbox, options_.phone).count;
  driver_.Click("Canvas/step1/submit");
  Say("sign-in: number " + options_.phone + " sent");
  // Either the code field or a failure text ends the wait, so a refused number is reported at once
  // instead of running into the time limit. The check after it tells the two apart.
  auto sent = driver_.Await([this] { return driver_.Shown("Canvas/step1/token") || !SignInFailure().empty(); },
                            "the code field (the server's answer to the number)");
  co_await sent;
  if (!SignInFailure().empty()) throw ScriptFailure("the number was not taken: " + SignInFailure());

  auto outbox = driver_.Await(
      [this, codes_before] { return ReadOutbox(options_.outbox, options_.phone).count > codes_before; },
      "a code in " + options_.outbox);
  co_await outbox;
  const std::string code = ReadOutbox(options_.outbox, options_.phone).last_code;
  Say("sign-in: code read from the server's outbox");
  auto closing = driver_.Pause(1.1);  // the number stage's own closing wait
  co_await closing;

  driver_.Type("Canvas/step1/token", code);
  Shoot("sign-in-code");
  driver_.Click("Canvas/step1/submit");
  // Three outcomes end this wait: step2 appears for a new account, step1 disappears for an
  // existing one, or the code field is still there with the loader gone, which means a refusal.
  // The branches below test them in that order, so the last else is left with the refusal alone.
  auto verified = driver_.Await(
      [this] {
        return driver_.Shown("Canvas/step2") || !driver_.Shown("Canvas/step1") ||
               (driver_.Shown("Canvas/step1/token") && !driver_.Shown("Canvas/loader"));
      },
      "the answer to the code");
  co_await verified;
  if (driver_.Shown("Canvas/step2")) {
    Say("sign-in: code accepted, a new account");
    auto profile = CompleteProfile();
    co_await profile;
  } else if (!driver_.Shown("Canvas/step1")) {
    Say("sign-in: code accepted, an existing account is refreshed");
  } else {
    throw ScriptFailure("the code was refused: " + ResponseLine());
  }
}

engine::Task<> PlayerScript::CompleteProfile() {
  auto started = driver_.Settle();
  co_await started;
  driver_.Click("Canvas/step2/man");
  driver_.Click("Canvas/step2/Avatars/avatar" + std::to_string(options_.avatar));
  driver_.Type("Canvas/step2/name", options_.player_name);
  driver_.Type("Canvas/step2/birthdate", std::to_string(options_.birth_year));
  auto drawn = driver_.Settle();
  co_await drawn;
  // A count of zero cannot tell finished requests from ones not yet begun, which is why a Settle
  // comes before this wait.
  auto presets = driver_.Await([this] { return services_.http.in_flight() == 0; }, "the preset pictures");
  co_await presets;
  auto decoded = driver_.Settle();
  co_await decoded;
  Shoot("sign-in-profile");
  driver_.Click("Canvas/step2/submit");
  Say("profile: " + options_.player_name + ", born " + std::to_string(options_.birth_year) + ", avatar " +
      std::to_string(options_.avatar));
  // Leaving the sign-in scene means success. The scene is tested first because the notification
  // label belongs to that screen, and text in another colour than the failure colour does not end
  // the wait.
  auto saved = driver_.Await(
      [this] {
        if (driver_.Scene() != kSignIn) return true;
        auto* note = driver_.Get<engine::Label>("Canvas/step2/notification");
        return note && !note->text.empty() && note->color == foundation::api::kFailureColor;
      },
      "the profile to be saved");
  co_await saved;
  // If the scene has not changed, the wait ended through the notification, so the label was found
  // there with a text and can be read without a null check.
  if (driver_.Scene() == kSignIn)
    throw ScriptFailure("the profile was refused: " +
                        driver_.Get<engine::Label>("Canvas/step2/notification")->text);
}

// ---- home screen ----------------------------------------------------------------------------------

engine::Task<> PlayerScript::PickRankedGame() {
  // There are two ways into the room: back to an unfinished game when the box offers it, or
  // through the list of ranked games. Both end at the shared wait for the room scene.
  auto started = driver_.Settle();
  co_await started;
  // The home screen checks for an unfinished game once the voice service is signed in.
  auto checked =
      driver_.Await([this] { return services_.voice.signed_in() && services_.http.in_flight() == 0; },
                    "the voice sign-in and the home screen's checks");
  co_await checked;
  auto shown = driver_.Pause(1.2);
  co_await shown;
  Shoot("home");
  if (driver_.Shown("Canvas/backToGameBox")) {
    Say("home: an unfinished game is offered; going back to it");
    driver_.Click("Canvas/backToGameBox/Panel/backToGame");
  } else {
    auto ranked = driver_.Await(
        [this] {
          auto* b = driver_.Get<engine::Button>("Canvas/bottomPanelObj/scoreGame");
          return b && b->interactable;
        },
        "the ranked game button (100 coins needed)");
    co_await ranked;
    driver_.Click("Canvas/bottomPanelObj/scoreGame");
    // Rows are named after the game's number, so game 3 is looked up under ".../Content/3". The
    // rows are there only after the list has been filled, hence the wait for the row's button
    // before it is pressed.
    const std::string row = "Canvas/gamesList/Panel/List/Viewport/Content/" + std::to_string(options_.game);
    auto listed = driver_.Await([this, row] { return driver_.Find(row + "/Button") != nullptr; },
                                "ranked game " + std::to_string(options_.game) + " in the list");
    co_await listed;
    auto* name = driver_.Get<engine::Label>(row + "/Name");
    Say("home: ranked game \"" + (name ? name->text : std::string("?")) + "\" picked");
    // This is a separate condition from signed_in(), which was awaited earlier. It is awaited only
    // on this branch, not on the way back to an unfinished game.
    auto voice = driver_.Await([this] { return services_.voice.init_state() == voice::InitState::kInitialised; },
                               "the voice service to be initialised");
    co_await voice;
    Say("home: voice ready (" + services_.voice.signed_in_name() + ")");
    auto icons = driver_.Pause(0.8);
    co_await icons;
    Shoot("home-ranked-games");
    driver_.Click(row + "/Button");
  }
  auto room = driver_.Await([this] { return driver_.Scene() == kRoom; }, "the room");
  co_await room;
  Say("room: entered");
}

// ---- the side screens -----------------------------------------------------------------------------

engine::Task<> PlayerScript::HomeReady() {
  auto home = driver_.Await([this] { return driver_.Scene() == kHome; }, "the home screen");
  co_await home;
  auto started = driver_.Settle();
  co_await started;
  // The offer of an unfinished game counts as ready even if the friendly button stays disabled.
  // Callers that need the button therefore have to look for that box themselves, as VisitScreens
  // does.
  auto checked = driver_.Await(
      [this] {
        auto* b = driver_.Get<engine::Button>("Canvas/bottomPanelObj/friendlyGame");
        return services_.http.in_flight() == 0 && (driver_.Shown("Canvas/backToGameBox") || (b && b->interactable));
      },
      "the home screen's checks");
  co_await checked;
}

// The name is taken by value because the task is awaited in a later statement than the call. A
// reference to the temporary string made from stop.scene would dangle by then.
engine::Task<> PlayerScript::ScreenReady(std::string scene) {
  auto on_screen = driver_.Await([this, scene] { return driver_.Scene() == scene; }, "the screen " + scene);
  co_await on_screen;
  auto started = driver_.Settle();
  co_await started;
  auto loaded = driver_.Await([this] { return services_.http.in_flight() == 0 && !driver_.Shown("Canvas/loader"); },
                              scene + " to load");
  co_await loaded;
  auto pictures = driver_.Pause(0.8);  // pictures decoded and drawn
  co_await pictures;
}

// Begins and ends on the home screen, so the entry into a room can follow it directly. Runs only
// when visit_screens is set.
engine::Task<> PlayerScript::VisitScreens() {
  auto ready = HomeReady();
  co_await ready;
  if (driver_.Shown("Canvas/backToGameBox")) co_return;  // an unfinished game first: the tour waits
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
    // The menu slides in, so its items are pressed only after the pause. Each stop returns through
    // HomeReady, because the next round starts from the home screen's menu button.
    driver_.Click("Canvas/TopBar/menuButton");
    auto sliding = driver_.Pause(0.6);
    co_await sliding;
    if (!menu_shot) {
      Shoot("home-menu");
      menu_shot = true;
    }
    driver_.Click(std::string("Canvas/menuObj/Items/") + stop.item);
    auto screen = ScreenReady(stop.scene);
    co_await screen;
    Shoot(stop.shot);
    Say(std::string("screen: ") + stop.scene + " shown");
    driver_.Click("Canvas/TopBar/back");
    auto back = HomeReady();
    co_await back;
  }

  // The friendly lobbies box, then a new scenario in its editor.
  driver_.Click("Canvas/bottomPanelObj/friendlyGame");
  // The box is closed again before the menu is opened for the scenario editor.
  auto listed = driver_.Await([this] { return services_.http.in_flight() == 0 && !Homepage::IsGetting; },
                              "the friendly lobby list");
  co_await listed;
  Shoot("home-friendly-lobbies");
  Say("home: friendly lobbies listed");
  driver_.Click("Canvas/lobbyBox/Panel/Close");
  driver_.Click("Canvas/TopBar/menuButton");
  auto sliding = driver_.Pause(0.6);
  co_await sliding;
  driver_.Click("Canvas/menuObj/Items/CreateScenario");
  driver_.Type("Canvas/createScenarioBox/Panel/Name", "سناریوی " + options_.player_name);
  driver_.Type("Canvas/createScenarioBox/Panel/Password", "6");
  driver_.Click("Canvas/createScenarioBox/Panel/Submit");
  auto editor = ScreenReady("Scenario");
  co_await editor;
  Shoot("scenario");
  Say("screen: Scenario shown");
  driver_.Click("Canvas/TopBar/back");
  auto back = HomeReady();
  co_await back;
}

// ---- room -----------------------------------------------------------------------------------------

engine::Task<> PlayerScript::TakeSeat() {
  // The wait ends when the room is left, when the player is a watcher, or when a seat is stored
  // and either the step is "Joined" or the game is already running. The last case covers a player
  // who comes back to a game in progress and may be past "Joined".
  auto seated = driver_.Await(
      [this] {
        return driver_.Scene() != kRoom ||
               services_.store.GetInt(keys::kIsWatcher) == 1 ||
               (services_.store.HasKey(keys::kCurrentPlayer) &&
                (services_.store.GetString(keys::kStep) == "Joined" || room::LoadingRoom::_inGame));
      },
      "a seat in the room");
  co_await seated;
  // Leaving the room also ends the wait, so this has to be tested before the seat is read from the
  // store.
  if (driver_.Scene() != kRoom) throw ScriptFailure("the room sent the player to " + driver_.Scene());
  auto pictures = driver_.Pause(1.5);  // the seats' names and pictures come in
  co_await pictures;
  Shoot("room");
  // Seats are stored from 0, so a stored 0 is reported as seat 1. The controller's instance may be
  // null, and the number of seats is then given as 0.
  const int seat = services_.store.GetInt(keys::kCurrentPlayer);
  const int present = services_.store.GetInt(keys::kCurrentPlayers);
  const size_t seats = room::LoadingRoom::instance ? room::LoadingRoom::instance->playersObjects.size() : 0;
  // A watcher has no seat to report. Play still goes on to PlayGame after this return.
  if (services_.store.GetInt(keys::kIsWatcher) == 1) {
    Say("watching: a god of room " + services_.store.GetString(keys::kChannel));
    co_return;
  }
  Say("seated: seat " + std::to_string(seat + 1) + " of " + std::to_string(seats) + " in room " +
      services_.store.GetString(keys::kChannel) + ", " + std::to_string(present) + " present");
}

// Acts at the table at each look until the scene is no longer the room, then judges the game by
// whether the table player has a result. The limit counts from here, so time spent on sign-in is
// not taken from the game.
engine::Task<> PlayerScript::PlayGame() {
  driver_.set_time_limit(options_.game_timeout, options_.game_timeout / options_.clock_scale);
  // The bank lives in this coroutine's frame and the table player gets its address, so it has to
  // last through the whole loop. With speech off an empty bank is passed, not a null pointer.
  SpeechBank speech;
  if (options_.speak) speech = SpeechBank::Load(options_.speech_dir.empty() ? SpeechBank::DefaultFolder()
                                                                              : options_.speech_dir);
  table_ = std::make_unique<TablePlayer>(services_, driver_, options_.seed, &speech);
  table_->say = [this](const std::string& line) { Say(line); };
  table_->shoot = [this](const std::string& kind) { Shoot(kind); };
  table_->hosting = options_.entry == ScriptOptions::Entry::kFriendlyOwner;
  // Only a change of scene ends the loop by itself, so the deadline is tested on each pass. The
  // message is in real seconds: 18000 on the engine's clock at a scale of 10 is reported as 1800.
  while (driver_.Scene() == kRoom) {
    if (services_.engine.now() > driver_.deadline())
      throw ScriptFailure("the game did not end within " +
                          std::to_string(static_cast<int>(options_.game_timeout / options_.clock_scale)) +
                          " s (last step " + table_->step() + ")");
    table_->Act();
    auto look = driver_.Pause(kLookInterval);
    co_await look;
  }
  // Copied out before table_ is reset, since the result is needed after the table player is gone.
  // An empty result means the room was left without the game having ended, and that counts as a
  // failure even if the home screen is reached.
  result_ = table_->result();
  const std::string where = driver_.Scene();
  table_.reset();
  if (result_.empty()) throw ScriptFailure("the room sent the player to " + where + " before the game ended");
  auto home = driver_.Await([this] { return driver_.Scene() == kHome; }, "the home screen after the game");
  co_await home;
  auto settle = driver_.Pause(1.0);
  co_await settle;
  Shoot("home-after-game");
  std::string heard;
  // The speaker may be another kind of playback device. The cast then gives null and the final
  // line leaves out the listening time.
  if (auto* ears = dynamic_cast<ListeningSink*>(services_.speaker.get())) {
    char text[64];
    std::snprintf(text, sizeof text, ", heard %.1f s of table talk", ears->heard_seconds());
    heard = text;
  }
  Say("game over: " + result_ + ", back home" + heard);
}

// ---- helpers --------------------------------------------------------------------------------------

std::string PlayerScript::ResponseLine() const {
  if (driver_.Scene() != kSignIn) return {};
  auto* response = driver_.Get<engine::Label>("Canvas/response");
  return response ? response->text : std::string();
}

// An empty answer means no failure. The label also carries other messages, so a text counts only
// in the failure colour, and callers can poll this while the server has not answered.
std::string PlayerScript::SignInFailure() const {
  if (driver_.Scene() != kSignIn) return {};
  auto* response = driver_.Get<engine::Label>("Canvas/response");
  if (!response || response->text.empty() || !(response->color == foundation::api::kFailureColor)) return {};
  return response->text;
}

// std::endl flushes, so someone following the output through a pipe sees each step as it happens.
void PlayerScript::Say(const std::string& line) {
  out_ << "[" << options_.prefix << "] " << line << std::endl;
  platform::log::Info("[" + options_.prefix + "] " + line);
}

// The hook is optional: without one, the calls throughout the script do nothing.
void PlayerScript::Shoot(const std::string& name) {
  if (shoot) shoot(name);
}

// The first call wins, so a later one cannot change the exit code or call on_finish twice. The
// state is stored before the callback runs, so the callback already sees the script as finished.
void PlayerScript::Finish(int code) {
  if (finished_) return;
  finished_ = true;
  exit_code_ = code;
  if (on_finish) on_finish(code);
}

}  // namespace bots
