/*
 * Brings the room controller to life and runs its clock. Start binds the scene objects and wires
 * the handlers, then EntryReset clears what an earlier room left in the store, prepares sounds and
 * labels, and sends the visit down the friendly or the ranked path. From then on Update runs the
 * timer and rechecks the night voice when the store has been written to. The clock shares one
 * counter between two uses: it runs down during a counted game phase and up otherwise in a ranked
 * room.
 */
#include <stdexcept>

#include "engine/binder.h"
#include "engine/engine.h"
#include "engine/scene_manager.h"
#include "foundation/format/android_utility.h"
#include "foundation/format/internal_helper.h"
#include "foundation/format/store_keys.h"
#include "platform/log/log.h"
#include "platform/prefs/prefs.h"
#include "room/room_controller.h"

namespace room {

namespace keys = foundation::keys;

void LoadingRoom::Start() {
  engine::Binder binder(engine().scenes());
  Bind(binder);
  // Missing scene objects are gathered into one log entry and do not stop the start; an exception
  // from EntryReset further down is reported in the same spirit, leaving the controller in place.
  if (!binder.complete()) {
    std::string list;
    for (auto& m : binder.missing()) list += (list.empty() ? "" : ", ") + m;
    platform::log::Error("LoadingRoom: the scene lacks " + list);
  }
  WireSceneHandlers();
  try {
    EntryReset();
  } catch (const std::exception& e) {
    Report(e);
  }
}

void LoadingRoom::FillTables() {
  // Assigning the whole table replaces the old rows, so running this on each entry adds no
  // duplicates.
  lastCardsDescription = {
      {"تغییر چهره", "با انتخاب یک بازیکن نقش خود را به او سپرده و نقش او را با خود از بازی خارج کنید."},
      {"ذهن زیبا", "در صورت حدس درست مستقل بازی شما به بازی بر میگردید و او از بازی خارج میشود."},
      {"سکوت بره ها", "در هنگام خروج با انتخاب دو بازیکن به مدت یک روز سکوت اجباری میگیرند."},
      {"دست بند", "در هنگام خروج با انتخاب یک بازیکن به مدت یک شب توانایی او غیرفعال میشود."},
      {"افشا هویت", "در هنگام خروج هویت دقیق بازیکن برای همه افشا میشود."},
      {"مسیر سبز", "این کارت در مقابل هر شخص قرار بگیرد در روز بعد برای او رای گیری انجام نمیشود."},
      {"فرش قرمز", "این کارت در مقابل هر شخص قرار بگیرد در روز بعد بدون رای گیری به دفاعیه میرود."},
      {"شلیک نهایی", "امشب شما به جایی مافیا شلیک میکنید و مافیا حق شلیک و حس ششم ندارد."},
      {"بی خوابی", "امشب شب نداریم و مستقیم به روز بعدی میرویم."},
  };
}

void LoadingRoom::EntryReset() {
  auto& prefs = store();
  // 1. Out of full screen, status bar in the room's grey.
  foundation::AndroidUtility::ShowStatusBar(grey);
  // 2.
  FillTables();
  // 3. The per-room keys, in the catalogue's order.
  for (auto key : keys::kRoomStartRemovals) prefs.DeleteKey(key);
  // Ability values exist under the bare key and under numbered ones, 0 up to kAbilitySlots - 1.
  // Both forms have to go, or an ability from the last room would show up in this one.
  for (auto key : keys::kAbilityKeys) prefs.DeleteKey(key);
  for (int32_t n = 0; n < keys::kAbilitySlots; ++n)
    for (auto key : keys::kAbilityKeys) prefs.DeleteKey(keys::Numbered(key, n));
  // 4.
  prefs.SetString(keys::kStep, "Start");
  prefs.SetString(keys::kTime, "Start");
  // The friendly roster push only ever sets this to 1, so without the removal a former watcher
  // would enter the next room as a watcher.
  prefs.DeleteKey(keys::kIsWatcher);
  // 5.
  ResetOnEntry();
  _isJoined = false;
  // 6. One live controller: a second one in the same scene removes itself.
  if (!instance) {
    instance = this;
  } else if (instance != this) {
    engine().scenes().Destroy(object());
  }
  // 7.
  roleClips = {{"Nostra", nostraAsk},
               {"Kane", kaneAsk},
               {"Constantine", constantineAsk},
               {"Leon", loenAsk},
               {"Guard", guardAsk},
               {"Gunner", gunnerAsk},
               {"Commander", commanderAsk},
               {"Reporter", reporterAsk},
               {"Natasha", natashaAsk},
               {"Strongman", strongmanAsk},
               {"Keeper", keeperAsk},
               {"Sherlock", sherlockAsk},
               {"Detective", detectiveAsk},
               {"Lawyer", lawyerAsk},
               {"Hunter", hunterAsk},
               {"Jack", jackAsk},
               {"Pro", proAsk},
               {"Ocean", oceanAsk},
               {"Bodyguard", bodyguardAsk},
               {"Doctor", doctorAsk},
               {"DarksShot", darksShot},
               {"DarksBuy", darksBuy},
               {"DarksSixSense", darksSixSense}};
  // 8. A music object carried over from the home screen is the second one found.
  _musics = engine().scenes().FindAllWithTag("Music");
  bool friendly = prefs.GetInt(keys::kIsFriendly) == 1;
  friendly_ = friendly;
  // Volume and clip are set only when exactly one music object exists. A friendly room silences it
  // with volume 0 but still gives it a clip if it has none; with two or more, just the second is
  // destroyed.
  if (_musics.size() != 1) {
    if (_musics.size() > 1) engine().scenes().Destroy(_musics[1]);
  } else if (auto* source = _musics[0]->Get<engine::AudioSource>()) {
    source->volume = friendly ? 0.0f : 0.8f;
    if (!source->clip && mainMusic) {
      source->clip = mainMusic;
      source->Play();
    }
  }
  // 9.
  StartRoutine(GetRoles());
  // 10.
  _spentTime = 0;
  spentTime->text = foundation::InternalHelper::SpentTime(_spentTime);
  time->text = foundation::InternalHelper::SpentTime(_spentTime);
  _day->object()->SetActive(true);
  // 11.
  if (friendly) {
    searching->SetActive(false);
    card->SetActive(false);
    playing->SetActive(true);
    StartRoutine(JoinFriendlyRoom());
  } else {
    StartRoutine(LoadBannerImage(adLayer));
    mainPanel->SetActive(true);
    StartRoutine(FindRoom());
  }
  // 12.
  if (!canvas) {
    // Leaves before canvasRect and the seat checks, which need the canvas. The join or search
    // routine has already been started by then and is not called off.
    platform::log::Error(SeatTable::kNoCanvas);
    return;
  }
  canvasRect = canvas->rect;
  if (!playersParent)
    platform::log::Error(SeatTable::kNoPlayersParent);
  else if (!table_.TemplatesPresent())
    platform::log::Error(SeatTable::kNoTemplate);
}

double LoadingRoom::FrameDelta() {
  double now = engine().now();
  // A negative last_update_ means no frame has been measured, so the first step is 0 instead of
  // the whole time since the engine started. Calls at 5.00 and 5.02 give 0.02. Each call moves the
  // mark, so a second call within a frame would take time away from Update.
  double dt = last_update_ < 0 ? 0 : now - last_update_;
  last_update_ = now;
  return dt;
}

void LoadingRoom::Update() {
  float dt = static_cast<float>(FrameDelta());
  // A role card turned dark joins at once; the role lives in the store, read again only after a write.
  if (store().writes() != night_voice_checked_at_) {
    // The count is noted before the call, so any write made inside FollowNightVoice is picked up
    // on the next frame rather than missed.
    night_voice_checked_at_ = store().writes();
    FollowNightVoice(false);
  }
  try {
    // In a counted game phase 30 seconds become 29.5 after a half-second frame. Otherwise a ranked
    // room counts up into the other label, and a friendly room's counter stands still.
    if (_inGame && _canCount) {
      _spentTime -= dt;
      spentTime->text = foundation::InternalHelper::SpentTime(_spentTime);
    } else if (!friendly_) {
      _spentTime += dt;
      time->text = foundation::InternalHelper::FormatTime(_spentTime);
    }
  } catch (const std::exception& e) {
    // The counter restarts from 0 after a failure, so a value that could not be shown is not tried
    // again on every frame.
    _spentTime = 0;
    platform::log::Error(e.what());
  }
}

}  // namespace room
