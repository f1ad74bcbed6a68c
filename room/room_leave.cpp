/*
 * Takes the player out of the room through Back, application quit or destruction of the room.
 * OnLeft clears the stored room keys and closes the connection, but goes to the homepage only if
 * Back has raised _back. OnDestroy then lets DropRealtime release the client.
 */
#include "engine/engine.h"
#include "foundation/format/store_keys.h"
#include "foundation/scene/change_scene.h"
#include "platform/log/log.h"
#include "platform/prefs/prefs.h"
#include "platform/voice/service.h"
#include "room/room_controller.h"

namespace room {

namespace keys = foundation::keys;

void LoadingRoom::Back() {
  // Must be set before OnLeft, which reads it to decide on the scene change.
  _back = true;
  try {
    OnLeft();
  } catch (const std::exception& e) {
    Report(e);
    context_.app.change_scene->ChangeStatic(ChangeScene::kHomepage);
  }
}

void LoadingRoom::OnLeft() {
  for (auto key : keys::kRoomExitRemovals) store().DeleteKey(key);
  if (voice() && voice()->active_channel_count() >= 1) {
    if (_channel) _channel->Unsubscribe();
    LeaveVoice();
  }
  // Our own close must not come back as a lost connection and leave a second time.
  if (_realtime) {
    if (realtime_listener_) _realtime->RemoveStateListener(realtime_listener_);
    realtime_listener_ = 0;
    _realtime->Close();
  }
  if (_back) {
    try {
      context_.app.change_scene->ChangeStatic(ChangeScene::kHomepage);
    } catch (const std::exception& e) {
      Report(e);
      context_.app.change_scene->ChangeStatic(ChangeScene::kHomepage);
    }
  }
}

void LoadingRoom::OnApplicationQuit() {
  try {
    for (auto key : keys::kRoomExitRemovals) store().DeleteKey(key);
    if (_realtime) {
      if (realtime_listener_) _realtime->RemoveStateListener(realtime_listener_);
      realtime_listener_ = 0;
      _realtime->Close();
    }
    LeaveVoice();
  } catch (const std::exception& e) {
    platform::log::Error(e.what());
  }
}

void LoadingRoom::OnDestroy() {
  *alive_ = false;
  DetachVoiceHandlers();
  DropRealtime();
  // Another room may already have taken the pointer; it is cleared only if it is still ours.
  if (instance == this) instance = nullptr;
}

// The visit's client goes with the room: no handler of ours may run after it.
void LoadingRoom::DropRealtime() {
  if (!_realtime) return;
  if (realtime_listener_) _realtime->RemoveStateListener(realtime_listener_);
  realtime_listener_ = 0;
  if (_channel) _channel->Unsubscribe();
  _channel = nullptr;
  // OnLeft may have closed the connection already, so it is not closed twice.
  if (_realtime->state() != realtime::ConnectionState::Closed) _realtime->Close();
  _realtime.reset();
}

}  // namespace room
