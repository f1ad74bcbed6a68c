/*
 * Connects the room to the voice service: it joins and leaves the room's channel, keeps a second,
 * night channel in step with the player's side and role, and turns voice events into changes on
 * the seats. JoinVoice attaches the event handlers and records that voice is wanted;
 * FollowNightVoice reads that wish and moves night_voice_ through out, joining, in and refused.
 * Outcomes arrive later through callbacks, which check the shared alive_ flag before they touch
 * the controller. DetachVoiceHandlers has to run before the controller goes, because the event
 * handlers hold a plain pointer to it.
 */
#include "engine/engine.h"
#include "foundation/format/store_keys.h"
#include "platform/log/log.h"
#include "platform/prefs/prefs.h"
#include "platform/voice/service.h"
#include "room/room_controller.h"

namespace room {

namespace keys = foundation::keys;

// Voice events reach the live controller exactly once: attached at the first join of this room's
// controller, detached when it goes.
void LoadingRoom::AttachVoiceHandlers() {
  // The flag makes repeated joins harmless, and without a service it stays false so that a later
  // join can still attach.
  if (voice_handlers_attached_ || !voice()) return;
  voice::Service& v = *voice();
  v.on_channel_left = [this](const std::string& name) { OnChannelLeft(name); };
  v.on_channel_joined = [this](const std::string& name) { OnJoined(name); };
  v.on_participant_removed = [this](const voice::Participant& p) { OnRemoved(p); };
  v.on_participant_added = [this](const voice::Participant& p) { OnAdded(p); };
  v.on_connection_recovered = [this] { OnRecovered(); };
  voice_handlers_attached_ = true;
}

void LoadingRoom::DetachVoiceHandlers() {
  if (!voice_handlers_attached_ || !voice()) return;
  voice::Service& v = *voice();
  v.on_channel_left = nullptr;
  v.on_channel_joined = nullptr;
  v.on_participant_removed = nullptr;
  v.on_participant_added = nullptr;
  v.on_connection_recovered = nullptr;
  voice_handlers_attached_ = false;
}

void LoadingRoom::JoinVoice() {
  try {
    if (!voice()) throw std::logic_error("no voice service");
    // Attached before the join is requested, so that the joined event finds its handler.
    AttachVoiceHandlers();
    voice()->JoinChannel(store().GetString(keys::kChannel), nullptr);
    // Set as soon as the request is made, not when the channel confirms. An exception from the
    // lines above skips both flags and is reported.
    _isJoined = true;
    voice_wanted_ = true;
    FollowNightVoice(true);
  } catch (const std::exception& e) {
    Report(e);
  }
}

void LoadingRoom::LeaveVoice() {
  try {
    if (!voice()) throw std::logic_error("no voice service");
    // The wish is withdrawn before the leave is requested, so a call to FollowNightVoice in the
    // meantime does not join the night channel again.
    voice_wanted_ = false;
    night_voice_ = NightVoice::kOut;  // the leave below takes the night channel too
    std::weak_ptr<bool> alive = alive_;
    voice()->LeaveAllChannels([this, alive](const voice::Outcome& outcome) {
      // The service may answer after the controller is gone. The flag is checked through a weak
      // pointer first, and the members are touched only when it still holds true.
      auto a = alive.lock();
      if (!a || !*a) return;
      if (outcome.ok) {
        _isJoined = false;
      } else {
        ReportError("Leaving voice failed: " + outcome.error);
      }
    });
  } catch (const std::exception& e) {
    Report(e);
  }
}

// Can be called repeatedly: it compares what is wanted with the current state and acts on a
// difference. new_step says that the game has moved on, which allows another try after a refusal.
void LoadingRoom::FollowNightVoice(bool new_step) {
  voice::Service* v = voice();
  if (!v || !v->has_night_voice()) return;
  // The dark team: the dark side but the Nostra, who is dark and not of the team.
  std::string role = store().GetString(keys::kRoleName);
  // The role may be stored under either of two keys, and the second is read when the first gives
  // an empty text.
  if (role.empty()) role = store().GetString(keys::kRole_name);
  const bool wanted = voice_wanted_ && store().GetString(keys::kSide) == "2" && role != "Nostra";
  if (!wanted) {
    if (night_voice_ != NightVoice::kOut) {
      night_voice_ = NightVoice::kOut;
      v->LeaveNightChannel(nullptr);
    }
    return;
  }
  // Joined, but the server let us go (kicked, or the connection gave up): like a refusal.
  if (night_voice_ == NightVoice::kIn && !v->night_channel_joined()) night_voice_ = NightVoice::kRefused;
  // A join under way or already done needs nothing more; asking again would start a second join.
  if (night_voice_ == NightVoice::kJoining || night_voice_ == NightVoice::kIn) return;
  // The server learns of a new dark-team member at the step it publishes next.
  if (night_voice_ == NightVoice::kRefused && !new_step) return;
  // Set before the request, because the callback ignores an outcome that arrives in any other
  // state.
  night_voice_ = NightVoice::kJoining;
  std::weak_ptr<bool> alive = alive_;
  v->JoinNightChannel(store().GetString(keys::kChannel), [this, alive](const voice::Outcome& outcome) {
    auto a = alive.lock();
    // If the player left while the join was pending, the state is already kOut and a late success
    // must not turn it back to kIn.
    if (!a || !*a || night_voice_ != NightVoice::kJoining) return;
    night_voice_ = outcome.ok ? NightVoice::kIn : NightVoice::kRefused;
    if (!outcome.ok) platform::log::Warning("Night voice: " + outcome.error);
  });
}

// Sets up a fresh channel: the microphone starts muted, and incoming sound is muted too unless the
// stored friendly flag is 1. ChangeMic lifts both later.
void LoadingRoom::OnJoined(const std::string& channelName) {
  voice::Service& v = *voice();
  v.SetTransmissionMode(channelName, voice::TransmissionMode::kVoiceActivity);
  v.MuteInput(true);
  v.MuteOutput(store().GetInt(keys::kIsFriendly) != 1);
  v.EnableAutomaticVoiceActivityDetection();
  v.SetVoiceActivityProperties({.hangover_ms = 2000, .noise_floor = 576, .sensitivity = 43});
}

void LoadingRoom::OnChannelLeft(const std::string&) {
  voice()->LeaveChannel(store().GetString(keys::kChannel), nullptr);
}

void LoadingRoom::OnAdded(const voice::Participant& participant) {
  try {
    for (size_t i = 0; i < playersObjects.size(); ++i) {
      int32_t seat = static_cast<int32_t>(i);
      // An empty id is skipped because it would match a seat whose stored id is empty as well.
      if (participant.player_id.empty() || store().GetString(keys::PlayerId(seat)) != participant.player_id)
        continue;
      SeatChild(seat, "Disconnect")->SetActive(false);
    }
  } catch (const std::exception& e) {
    platform::log::Error(e.what());
  }
}

// The mirror of OnAdded: the "Disconnect" mark goes on for the seat with this player's id. A
// participant that matches no seat changes nothing.
void LoadingRoom::OnRemoved(const voice::Participant& participant) {
  try {
    for (size_t i = 0; i < playersObjects.size(); ++i) {
      int32_t seat = static_cast<int32_t>(i);
      if (participant.player_id.empty() || store().GetString(keys::PlayerId(seat)) != participant.player_id)
        continue;
      SeatChild(seat, "Disconnect")->SetActive(true);
    }
  } catch (const std::exception& e) {
    Report(e);
  }
}

// Tells the room that this player is back by publishing a "Connected" state with the own seat. The
// nested data and activity are optional, so they are created before being filled.
void LoadingRoom::OnRecovered() {
  General g;
  g.status = true;
  g.data.emplace();
  g.data->state = "Connected";
  g.data->activity.emplace();
  g.data->activity->player = store().GetInt(keys::kCurrentPlayer);
  Publish("activities", g);
}

// Toggles the microphone from _inputIsMute and tints the button to match: the disabled colour
// while the microphone is live, the normal one while it is muted.
void LoadingRoom::ChangeMic(engine::Object* button) {
  if (!button || !voice()) return;
  auto* b = button->Get<engine::Button>();
  auto* image = button->Get<engine::Image>();
  if (_inputIsMute) {
    voice()->MuteInput(false);
    if (image && b) image->color = b->disabled_color;
  } else {
    voice()->MuteInput(true);
    if (image && b) image->color = b->normal_color;
  }
  // Pressing the button turns incoming sound on in both directions of the toggle, even when the
  // microphone is being muted.
  voice()->MuteOutput(false);
  _inputIsMute = !_inputIsMute;
}

}  // namespace room
