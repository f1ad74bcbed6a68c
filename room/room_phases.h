// The phase machine's insides, shared by its files: the seat procedures every step may use and the
// three step tables (day, night, game end). Only the room's own files include this.
#pragma once

#include <string>
#include <vector>

#include "foundation/format/store_keys.h"
#include "foundation/wire/room_wire.h"
#include "platform/prefs/prefs.h"
#include "room/room_controller.h"

namespace room {

struct LoadingRoom::Phases {
  LoadingRoom& r;
  const Data& d;

  platform::prefs::Prefs& prefs() const { return r.store(); }
  int32_t Me() const { return prefs().GetInt(foundation::keys::kCurrentPlayer); }
  bool Alive() const { return prefs().GetInt(foundation::keys::kAlive) == 1; }
  bool Watcher() const { return prefs().GetInt(foundation::keys::kIsWatcher) == 1; }
  // Alive and seated: the player may take part in the day.
  bool AlivePlayer() const { return Alive() && !Watcher(); }
  std::string Role() const { return prefs().GetString(foundation::keys::kRoleName); }
  std::string Side() const { return prefs().GetString(foundation::keys::kSide); }
  int32_t SpeakerID() const { return prefs().GetInt(foundation::keys::kSpeakerID); }
  // The own ability is blocked this night: "Locked" exists and is not 0.
  bool Locked() const {
    return prefs().HasKey(foundation::keys::kLocked) && prefs().GetInt(foundation::keys::kLocked) != 0;
  }
  bool Silenced() const {
    return prefs().HasKey(foundation::keys::kSilenced) && prefs().GetInt(foundation::keys::kSilenced) == 1;
  }
  int32_t Seats() const { return static_cast<int32_t>(r.playersObjects.size()); }
  // A seat child by path, or null when the seat (or the child) is not on the table.
  engine::Object* Child(int32_t seat, const char* path) const;
  void ShowChild(int32_t seat, const char* path, bool shown) const;

  // ---- intake (room_phases.cpp) ----
  void Prologue();
  void Dispatch(wire::Step step);

  // ---- seat procedures ----
  void Highlight(int32_t seat, bool red_test = true);
  void Marker(int32_t seat, bool speak = true);
  // Graves on the listed seats; recolour: frames go black unless red.
  void Bury(const Models::Response::Array<Players>& list, bool recolour = true);
  void OwnTurnRule();
  void ChallengePermission();
  void DefenceTurnRule(int32_t seat);
  void VoteOpening(const char* kind);
  void AnnouncePlayerId();
  // Role Frame and Ring hidden on every seat, the avatar shown (or shown only where no grave is).
  void AvatarsBack(bool only_without_grave);
  void DayVideo();
  void NightVideo();
  void Sun();
  void Moon();
  // The seats' like and dislike marks back to their hidden rest.
  void ClearGestureMarks();

  // ---- narration forms ----
  void Narrate(const Clip& clip);
  void NarrateSequence(std::vector<Clip> clips, std::vector<std::string> times);
  void Cue(const Clip& clip);
  void TimeThePhase();
  Clip RoleClip(const std::string& key) const;
  // One of the first `among` clips of the array, uniformly.
  Clip AnyOf(const std::vector<Clip>& clips, size_t among) const;

  // ---- music ----
  void StopMusic();
  void PlayMusic(const Clip& clip);
  // Night music for whoever is not awake.
  void PlayBackgroundMusic();

  // ---- night procedures (room_phases_night.cpp) ----
  void NightReset();
  void RevealDarkTeam();
  void ShowOwnCard();
  void OpenOwnAbilities() { r.OpenOwnAbilities(); }
  void CloseOwnAbilities() { r.CloseOwnAbilities(); }

  // ---- the step tables: true when the step is theirs ----
  bool DayStep(wire::Step step);    // room_phases_day.cpp
  bool NightStep(wire::Step step);  // room_phases_night.cpp
  bool EndStep(wire::Step step);    // room_phases_end.cpp

  static bool IsRed(const engine::Image* image);
  static constexpr engine::Color kGrey{0.5f, 0.5f, 0.5f, 1};
};

}  // namespace room
