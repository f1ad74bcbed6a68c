// Narration, the phase timer and the end-of-phase cleaner. A clip is waited for its own length (the
// clip index fills in the generated audio's); the timer opens voice only when the narration is over.
#include "engine/engine.h"
#include "foundation/format/store_keys.h"
#include "platform/prefs/prefs.h"
#include "platform/voice/service.h"
#include "room/room_controller.h"

namespace room {

namespace keys = foundation::keys;

engine::Routine LoadingRoom::PlaySound(Clip clip, int32_t actionTime, bool callManager, uint64_t step) {
  // A new clip cuts the one playing; a missing clip still cuts it and leaves the phase its timer.
  Vocal->Stop();
  Vocal->clip = clip;
  Vocal->Play();
  co_await engine::seconds(clip ? clip->length : 0);
  if (callManager) StartRoutine(Manager(actionTime, step));
}

engine::Routine LoadingRoom::PlaySound(std::vector<Clip> clips, int32_t actionTime, std::vector<std::string> times,
                                       bool callManager, uint64_t step) {
  for (size_t i = 0; i < clips.size(); ++i) {
    bool day_clip = i < times.size() && times[i] == "day";
    _day->object()->SetActive(day_clip);
    _night->object()->SetActive(!day_clip);
    (day_clip ? _day : _night)->Play();
    dayTime->sprite = day_clip ? sun : moon;
    Vocal->Stop();
    Vocal->clip = clips[i];
    Vocal->Play();
    co_await engine::seconds(clips[i] ? clips[i]->length : 0);
    // Citizens and independents hear the night music; the mafia is awake and does not.
    if (store().GetString(keys::kSide) != "2" && dayTime->sprite == moon) {
      if (!backgroundMusic->clip) backgroundMusic->clip = nightMusic;
      backgroundMusic->volume = 0.8f;
      backgroundMusic->Play();
    }
  }
  if (callManager) StartRoutine(Manager(actionTime, step));
}

engine::Routine LoadingRoom::Manager(int32_t actionTime, uint64_t step) {
  auto& prefs = store();
  // 1.
  _spentTime = static_cast<float>(actionTime);
  _canCount = true;
  // 2, 3. Voice opens as the step's "speakers" and "listeners" said.
  if (auto* v = voice()) {
    if (prefs.GetInt(keys::kIsSpeaker) != 1) {
      v->MuteInput(true);
    } else if (v->input_muted()) {
      connection_notificaton->Play();
      v->MuteInput(false);
    }
    if (prefs.GetInt(keys::kIsListener) != 1)
      v->MuteOutput(true);
    else if (v->output_muted())
      v->MuteOutput(false);
  }
  // 4.
  co_await engine::seconds(actionTime);
  auto mute_both = [this] {
    if (auto* v = voice()) {
      v->MuteOutput(true);
      v->MuteInput(true);
    }
  };
  // 5. A drop during the phase: nothing sent with a stale checksum.
  if (_disconnected) {
    mute_both();
    _canCount = false;
    _spentTime = 0;
    prefs.DeleteKey(keys::kChecksum);
    _disconnected = false;
    co_await engine::next_frame();
    co_await engine::until([] { return !_disconnected; });
  } else if (_stop) {
    mute_both();
    _canCount = false;
    _spentTime = 0;
  }
  // 6.
  Cleaner();
  // 7. Spectators' clock runs on from 0.
  if (prefs.GetInt(keys::kAlive) != 1 || prefs.GetInt(keys::kIsWatcher) == 1) {
    _canCount = true;
    _spentTime = 0;
  } else {
    _stop = false;
  }
  // 8. Only the win step's own timer: one of an earlier step may end just after the win arrived,
  // and must not cut the end's narration and timer short.
  if (_finished && step == _endStepNumber) Back();
}

void LoadingRoom::Cleaner() {
  auto& prefs = store();
  // 1. The exiled seat goes to its grave.
  if (prefs.HasKey(keys::kExiled)) {
    int32_t exiled = prefs.GetInt(keys::kExiled);
    SeatChild(exiled, "Grave")->SetActive(true);
    SeatChild(exiled, "Avatar")->SetActive(false);
    SeatChild(exiled, "Role Frame")->SetActive(false);
    SeatChild(exiled, "Ring")->SetActive(false);
    prefs.DeleteKey(keys::kExiled);
    if (prefs.HasKey(keys::kSuspectID) &&
        prefs.GetInt(keys::kSuspectID) == prefs.GetInt(keys::kCurrentPlayer)) {
      _temporaryAmount = 0;
      _inGame = false;
      prefs.SetInt(keys::kAlive, 0);
      prefs.DeleteKey(keys::kSuspectID);
      _stop = true;
    }
  }
  // 2. A night ability left unused in its night is withdrawn.
  if (!_abilityUsed) {
    std::string step = prefs.GetString(keys::kStep);
    std::string side = prefs.GetString(keys::kSide);
    auto withdraw = [&] {
      int32_t abilities = prefs.GetInt(keys::kAbilities);
      if (abilities == 1) {
        StartRoutine(ActionCleaner(prefs.GetString(keys::kAbilityName)));
      } else if (abilities > 1) {
        std::string first = prefs.GetString(keys::AbilityName(0));
        StartRoutine(ActionCleaner(
            first.find("shot") != std::string::npos ? prefs.GetString(keys::AbilityName(1)) : first));
      }
    };
    if (step == "normal_mafia_night" && side == "2") withdraw();
    if (step == "gunup") Gun->object()->SetActive(false);
    if (step == "normal_citizen_night" && side == "1") withdraw();
  }
  // 3.
  counter->SetActive(false);
  if (counter->child_count() > 0)
    if (auto* text = counter->child(0)->Get<engine::Label>()) text->text = "0";
  prefs.SetInt(keys::kVotesFor, 0);
  // 4.
  for (engine::Object* seat : playersObjects) {
    if (!seat) continue;
    if (auto* o = seat->TryFind("Ability")) o->SetActive(false);
    if (auto* o = seat->TryFind("Card")) o->SetActive(false);
    if (auto* o = seat->TryFind("Vote"))
      if (auto* a = o->Get<engine::Animator>()) a->SetBool("Ended", true);
    if (auto* o = seat->TryFind("Challenge")) {
      if (auto* a = o->Get<engine::Animator>()) a->SetBool("Ended", true);
      if (auto* i = o->Get<engine::Image>()) i->color = engine::Color::White();
      o->SetActive(false);
    }
    if (auto* o = seat->TryFind("Speak")) o->SetActive(false);
  }
}

}  // namespace room
