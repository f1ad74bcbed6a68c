/*
 * Builds and tears down the room controller, and holds the class-wide resets and small helpers
 * that the room's other methods lean on. Register gives the scene a setup that finds or makes the
 * holder object and adds a controller to it. The constructor settles the base address before
 * building the endpoints from it, then hooks the table so that each new seat can pass on a
 * challenge. Much of the state is static and outlives a controller, so only the resets bring it
 * back.
 */
#include "room/room_controller.h"

#include <charconv>

#include "engine/engine.h"
#include "engine/scene_manager.h"
#include "foundation/api/endpoints.h"
#include "foundation/format/env.h"
#include "platform/crash/reporter.h"
#include "platform/log/log.h"
#include "platform/voice/service.h"

namespace room {

LoadingRoom::LoadingRoom(RoomContext context)
    : table_(SeatTable::Verbosity::Quiet), context_(std::move(context)) {
  if (context_.base_address.empty()) context_.base_address = foundation::Env::Domain();
  if (context_.app.store)
    api_ = std::make_unique<foundation::api::Endpoints>(*context_.app.store, context_.base_address);
  // Every new seat's "Challenge" button links the challenge of that seat.
  table_.on_seat_created = [this](engine::Object& seat, int index) {
    seat.Add<SeatOccupant>();
    if (auto* challenge = seat.TryFind("Challenge"))
      if (auto* b = challenge->Get<engine::Button>())
        b->onClick.AddListener([this, index] { LinkChallenges(index); });
  };
}

LoadingRoom::~LoadingRoom() {
  *alive_ = false;
  DetachVoiceHandlers();
  DropRealtime();
  // A newer controller may already have taken `instance`, and its pointer must survive this one's
  // end.
  if (instance == this) instance = nullptr;
}

void LoadingRoom::Register(engine::SceneManager& scenes, RoomContext context) {
  scenes.Register(kSceneName, [context](engine::SceneManager& s) {
    engine::Object* holder = s.Find(kControllerObject);
    if (!holder) holder = s.Add(engine::Object::Create(kControllerObject));
    holder->Add<LoadingRoom>(context);
  });
}

// Sets the fields that ResetOnEntry leaves alone, then calls it for the rest. A new static field
// belongs in one of the two: here if it should last across visits, there if not.
void LoadingRoom::ResetClassState() {
  instance = nullptr;
  _apiKey = mafia::build::kRealtimeKey;
  _remainAbilities = 0;
  _currentOnSelf = 0;
  _maxCharacters = 0;
  _inputIsMute = true;
  _outputIsMute = true;
  _foreverMuted = false;
  _heartClosed = true;
  _isReady = false;
  _shouldShow = false;
  clickedPlayer = 0;
  cards = {};
  lastCardsDesc = {};
  ResetOnEntry();
}

void LoadingRoom::ResetOnEntry() {
  _usageAmount = 0;
  _abilities = 0;
  _currentAvailableAmount = 0;
  _temporaryAmount = 0;
  _temporarySelfAmount = 0;
  _onSelfAmount = 0;
  _perNightAmount = 0;
  _currentRound = 0;
  _unableAfter = 1000;
  _unableBefore = 0;
  _selectedPlayer = 0;
  _perDayAmount = 0;
  _inGame = false;
  _canLike = _canDislike = _canVote = _canNext = _canChallenge = _canInquiry = _isInChaos = false;
  _canUseAbility = false;
  _initialized = false;
  _realtimeInitialized = false;
  _subscribed = false;
  _connected = false;
  _disconnected = false;
  _listsChecked = true;
  _voted = false;
  _loaded = false;
  _abilityUsed = false;
  _canCount = false;
  _stop = false;
  _listenersAdded = false;
  _hasSidedAbility = false;
  _finished = false;
}

// These accessors dereference without a check, so the context must carry a store and an http
// client; without a store, api_ is never made either.
platform::prefs::Prefs& LoadingRoom::store() const { return *context_.app.store; }
platform::http::Client& LoadingRoom::http() const { return *context_.app.http; }
foundation::api::Endpoints& LoadingRoom::api() const { return *api_; }

void LoadingRoom::Report(const std::exception& e) const {
  if (context_.app.crash) context_.app.crash->Notify(e);
  platform::log::Error(e.what());
}

void LoadingRoom::ReportError(const std::string& message) const {
  if (context_.app.crash) context_.app.crash->NotifyError(message);
  platform::log::Error(message);
}

void LoadingRoom::SetOccupant(engine::Object* seat, const Text& connection) {
  if (!seat) return;
  auto* occupant = seat->Get<SeatOccupant>();
  if (!occupant) occupant = &seat->Add<SeatOccupant>();
  occupant->connection = connection.value_or("");
}

// Fails in one way, by out_of_range: for a missing seat object, a missing child or a bad index. A
// seat of -1 becomes a huge size_t, so at() throws for it too.
engine::Object* LoadingRoom::SeatChild(int32_t seat, const char* path) const {
  engine::Object* o = playersObjects.at(static_cast<size_t>(seat));
  if (!o) throw std::out_of_range("no seat object");
  engine::Object* child = o->Find(path);
  if (!child) throw std::out_of_range(std::string("seat without ") + path);
  return child;
}

std::string SideDigit(const Text& side) {
  if (side == "white") return "1";
  if (side == "dark") return "2";
  return "3";
}

// The whole text must be the number: "12" gives 12 and "-3" gives -3, while "12a", " 12", "+12"
// and a value beyond int32_t, such as "2147483648", give nothing.
std::optional<int32_t> ParseSeatNumber(const Text& text) {
  if (!text || text->empty()) return std::nullopt;
  int32_t value = 0;
  const char* first = text->data();
  const char* last = first + text->size();
  auto [end, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || end != last) return std::nullopt;
  return value;
}

}  // namespace room
