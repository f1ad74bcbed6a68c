/*
 * Connects the room to the realtime broker and turns its messages into room state.
 * InitializeRealtime builds the options, registers the state listener and takes the channel before
 * connecting; the Connected state then enters presence and subscribes to the room events. The
 * server's kinds pass an origin check before their handlers run under Guarded, which logs a
 * failure. The handlers read the parsed record, then start roster routines, set the mute flags
 * with their stored keys, or recolour seats. The flags _subscribed and presence_subscribed_ keep a
 * reconnection on the same client from subscribing twice.
 */
#include "engine/engine.h"
#include "foundation/format/store_keys.h"
#include "foundation/records/json_mapping.h"
#include "platform/crash/reporter.h"
#include "platform/log/log.h"
#include "platform/realtime/message_check.h"
#include "platform/prefs/prefs.h"
#include "room/room_controller.h"

namespace room {

namespace keys = foundation::keys;
using realtime::ConnectionState;
using realtime::Message;

namespace {

// The record the client read on arrival (read once for all handlers).
std::shared_ptr<const General> ParseMessage(const Message& message) { return realtime::RecordOf(message); }

// A handler that fails ends for that message only.
template <class F>
void Guarded(const Message& message, F&& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    platform::log::Error("\"" + message.name + "\" handler: " + e.what());
  }
}

}  // namespace

void LoadingRoom::InitializeRealtime() {
  try {
    auto& prefs = store();
    _clientOptions = realtime::ClientOptions{};
    _clientOptions.key = _apiKey;
    _clientOptions.client_id = std::to_string(prefs.GetInt(keys::kId));
    _clientOptions.automatic_network_state_monitoring = false;
    // The broker knows the account by its id and its bearer token.
    _clientOptions.username = _clientOptions.client_id;
    _clientOptions.password = prefs.GetString(keys::kToken);
    _clientOptions.host = context_.realtime_host;
    _clientOptions.port = context_.realtime_port;
    // Checked before DropRealtime, so a build without a factory throws while the earlier client is
    // still in place.
    if (!context_.make_realtime) throw std::logic_error("no realtime client in this build");
    DropRealtime();
    _realtime = context_.make_realtime(_clientOptions);
    // The listener is registered and _channel assigned before Connect, because the Connected case
    // of OnConnectionStateChanged uses _channel straight away.
    realtime_listener_ = _realtime->OnStateChange(
        [this](const realtime::StateChange& change) { OnConnectionStateChanged(change.current); });
    // A new client brings a new channel, so the presence subscription made on the earlier one no
    // longer counts.
    presence_subscribed_ = false;
    _channel = &_realtime->GetChannel(prefs.GetString(keys::kChannel));
    _realtime->Connect();
  } catch (const std::exception& e) {
    Report(e);
  }
}

// White stands for the states other than Connecting and Connected. at() throws for a stored seat
// outside the list, a negative one included, since the cast turns it into a huge index;
// OnConnectionStateChanged catches that.
void LoadingRoom::ColourOwnSeat(ConnectionState state) {
  engine::Color colour = engine::Color::Bytes(255, 255, 255);
  if (state == ConnectionState::Connecting) colour = engine::Color::Bytes(0, 138, 183);
  if (state == ConnectionState::Connected) colour = engine::Color::Bytes(12, 190, 255);
  players.at(static_cast<size_t>(store().GetInt(keys::kCurrentPlayer)))->color = colour;
}

void LoadingRoom::OnPresenceDone() { StartRoutine(CheckMe()); }

void LoadingRoom::SubscribeRoomEvents() {
  // The server-only kinds are honoured only when the server sent them.
  auto server_only = [this](void (LoadingRoom::*handler)(const Message&)) {
    return [this, handler](const Message& m) {
      if (!IsFromServer(m)) {
        platform::log::Warning("ignored a \"" + m.name + "\" message from client " + m.client_id);
        return;
      }
      Guarded(m, [&] { (this->*handler)(m); });
    };
  };
  _channel->Subscribe("connected", server_only(&LoadingRoom::OnConnectedMessage));
  _channel->Subscribe("states", server_only(&LoadingRoom::OnStatesMessage));
  _channel->Subscribe("speakers", server_only(&LoadingRoom::OnSpeakersMessage));
  _channel->Subscribe("listeners", server_only(&LoadingRoom::OnListenersMessage));
  // Both ends publish activities; the feed tells the server's kinds from the players' gestures.
  _channel->Subscribe("activities", [this](const Message& m) { Guarded(m, [&] { OnActivityMessage(m); }); });
  _channel->Subscribe("disconnected", server_only(&LoadingRoom::OnDisconnectedMessage));
  std::string side = store().GetString(keys::kSide);
  // The dark side's channel; a change of role later turns it on or off (room_role_card.cpp).
  if (side == "2" || side == "dark") ListenToDarks(true);
}

void LoadingRoom::OnConnectionStateChanged(ConnectionState state) {
  try {
    if (!_initialized) {
      WireActionButtons();
      _initialized = true;
    }
    auto& prefs = store();
    switch (state) {
      case ConnectionState::Initialized:
      case ConnectionState::Connecting:
        ColourOwnSeat(state);
        break;
      case ConnectionState::Connected: {
        // A client whose step is still "Joined" fetches the roster again on each connection, with
        // _listsChecked cleared first; at any other step the fetch is skipped.
        if (prefs.GetString(keys::kStep) == "Joined") {
          _listsChecked = false;
          StartRoutine(GetList());
        }
        _connected = true;
        // Presence answers can arrive after the room is gone. The callbacks hold a weak pointer
        // and touch this only while the flag exists and is true.
        std::weak_ptr<bool> alive = alive_;
        auto checkme = [this, alive](const realtime::Result&) {
          if (auto a = alive.lock(); a && *a) OnPresenceDone();
        };
        _channel->PresenceEnter("Entered", checkme);
        _channel->PresenceUpdate("Updated", checkme);
        // One presence subscription per visit: a reconnection must not double the checks.
        if (!presence_subscribed_) {
          _channel->PresenceSubscribe([this, alive](const realtime::PresenceMessage&) {
            if (auto a = alive.lock(); a && *a) OnPresenceDone();
          });
          presence_subscribed_ = true;
        }
        // Guards against a second set of handlers, which would run each message twice after a
        // reconnection.
        if (!_subscribed) {
          SubscribeRoomEvents();
          _subscribed = true;
        }
        ColourOwnSeat(state);
        break;
      }
      case ConnectionState::Disconnected:
      case ConnectionState::Suspended:
        // A dropped or suspended connection is treated as temporary: _isJoined and the voice
        // session are kept while ReconnectRealtime tries again.
        _disconnected = true;
        _connected = false;
        StartRoutine(ReconnectRealtime());
        break;
      case ConnectionState::Closing:
      case ConnectionState::Closed:
      case ConnectionState::Failed:
        // These states are treated as final: no reconnection is started, the joined flag is
        // cleared and voice is left before Back runs.
        _isJoined = false;
        LeaveVoice();
        Back();
        _disconnected = true;
        _connected = false;
        break;
    }
  } catch (const realtime::Error& e) {
    platform::log::Error(e.what());
    if (context_.app.crash) context_.app.crash->NotifyError(e.what(), "", "RealtimeException");
  } catch (const std::exception& e) {
    platform::log::Error(std::string("Connection exception: ") + e.what());
    if (context_.app.crash) context_.app.crash->Notify(e);
  }
}

// Asks once for a connection and then waits. The wait also ends when the client pointer is
// cleared; otherwise the lambda would read a client that no longer exists.
engine::Routine LoadingRoom::ReconnectRealtime() {
  if (!_realtime) co_return;
  _realtime->Connect();
  co_await engine::until([this] { return !_realtime || _realtime->state() == ConnectionState::Connected; });
}

bool LoadingRoom::IsFromServer(const Message& message) { return message.sender == realtime::Sender::Server; }

// An out-of-range seat, an empty slot and a seat without an occupant all give an empty string, so
// callers must not take two empty values for a match.
std::string LoadingRoom::SeatOccupantOf(int32_t seat) const {
  if (seat < 0 || static_cast<size_t>(seat) >= playersObjects.size() || !playersObjects[seat]) return {};
  auto* occupant = playersObjects[static_cast<size_t>(seat)]->Get<SeatOccupant>();
  return occupant ? occupant->connection : std::string();
}

bool LoadingRoom::IsFromSeatOccupant(const Message& message, int32_t seat) const {
  // An empty client id is refused first, because an unoccupied seat also yields an empty string
  // and the comparison below would accept it.
  if (message.sender != realtime::Sender::Client || message.client_id.empty()) return false;
  return SeatOccupantOf(seat) == message.client_id;
}

void LoadingRoom::Publish(const std::string& event, const General& record) {
  if (_channel) _channel->Publish(event, Models::Response::ToJson(record));
}

// ---- the server's kinds ------------------------------------------------------------------------

void LoadingRoom::OnConnectedMessage(const Message& message) {
  std::string step = store().GetString(keys::kStep);
  if (step != "Joined" && step != "Start") return;
  General answer = *ParseMessage(message);
  allowRunManager = true;
  if (store().GetInt(keys::kIsFriendly) == 1)
    StartRoutine(UpdateFriendlyPlayers(std::move(answer)));
  else
    StartRoutine(UpdatePlayers(std::move(answer)));
}

// Decides whether this client may speak or hear. The tests run in order: "All" allows, "None"
// forbids, "Darks" allows side "2" except Nostra, a missing player list forbids, and otherwise the
// own connection is looked up in the list. For a client of side "1", "Darks" falls through to the
// list tests. Flag and stored key change together through allow.
void LoadingRoom::SpeakerOrListener(const Message& message, bool speaker) {
  bool& mute = speaker ? _inputIsMute : _outputIsMute;
  try {
    auto& prefs = store();
    auto key = speaker ? keys::kIsSpeaker : keys::kIsListener;
    const auto record = ParseMessage(message);
    const General& g = *record;
    if (!g.data) throw std::runtime_error("\"" + message.name + "\" without data");
    const Data& d = *g.data;
    auto allow = [&](bool yes) {
      prefs.SetInt(key, yes ? 1 : 0);
      mute = !yes;
    };
    if (d.response == "All") {
      allow(true);
    } else if (d.response == "None") {
      allow(false);
    } else if (d.response == "Darks" && prefs.GetString(keys::kSide) == "2" &&
               prefs.GetString(keys::kRoleName) != "Nostra") {
      allow(true);
    } else if (!d.players) {
      allow(false);
    } else if (!d.players->empty()) {
      // An empty list never reaches this block, so it leaves the stored permission and the mute
      // flag as they were.
      bool listed = false;
      if (prefs.HasKey(keys::kConnection)) {
        std::string own = prefs.GetString(keys::kConnection);
        for (const Players& p : *d.players)
          if (p.connection && *p.connection == own) listed = true;
      }
      // Silencing affects speaking alone: a listed client with kSilenced set gets 0 for speaker
      // and 1 for listener. "All" is decided earlier and does not look at kSilenced.
      allow(listed && !(speaker && prefs.HasKey(keys::kSilenced)));
    }
  } catch (const std::exception& e) {
    // On failure the flag falls back to muted, while the stored key is not rewritten here.
    mute = true;
    Report(e);
  }
}

void LoadingRoom::OnSpeakersMessage(const Message& message) { SpeakerOrListener(message, true); }
void LoadingRoom::OnListenersMessage(const Message& message) { SpeakerOrListener(message, false); }

void LoadingRoom::OnDisconnectedMessage(const Message& message) {
  const auto record = ParseMessage(message);
  const Data& d = record->data.value();
  std::optional<int32_t> seat = ParseSeatNumber(d.response);
  if (!d.players || !seat) return;
  size_t n = static_cast<size_t>(*seat);
  for (const Players& p : *d.players) {
    for (engine::Label* label : playersName) {
      // The name on a label decides whether a listed player counts as shown; the seat that is
      // recoloured is n, taken from the message's response.
      if (!label || !p.name || label->text != *p.name) continue;
      players.at(n)->color = engine::Color::Bytes(255, 255, 255);
      playersAvatar.at(n)->color = engine::Color::Bytes(255, 0, 0);
      playersFrames.at(n)->color = engine::Color::Bytes(0, 0, 0);
    }
  }
}

void LoadingRoom::OnDarksMessage(const Message&) {}

}  // namespace room
