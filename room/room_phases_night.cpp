// The night's steps: who wakes, whose abilities open, what the others hear.
#include "engine/engine.h"
#include "room/room_phases.h"

namespace room {

namespace keys = foundation::keys;
using wire::Step;

namespace {

// A cue that would cut the step's own narration is played once the narration is over.
engine::Routine CueAfter(LoadingRoom& room, double seconds, LoadingRoom::Clip clip) {
  // Waiting in a routine of its own lets the step carry on and start its narration. The clip is a
  // by-value parameter and lives in the coroutine's frame during the wait; the room is only
  // referenced and has to outlive it.
  co_await engine::seconds(seconds);
  room.StartRoutine(room.PlaySound(std::move(clip), 0, false));
}

// Keeps look and behaviour together: white and clickable, or black and not. A slot lacking either
// component is tolerated, a null slot is not.
void SlotOpen(engine::Object* slot, bool open) {
  if (auto* image = slot->Get<engine::Image>()) image->color = open ? engine::Color::White() : engine::Color::Black();
  if (auto* button = slot->Get<engine::Button>()) button->interactable = open;
}

}  // namespace

// Shared by the independents', guard and mafia steps. It takes back the cards LastCardSelection
// made clickable and forgets the day's challenge and vote marks.
void LoadingRoom::Phases::NightReset() {
  Moon();
  for (engine::Button* b : r.lastCards) b->interactable = false;
  r.lastCardsBox->SetActive(false);
  prefs().DeleteKey(keys::kGotChallenge);
  prefs().DeleteKey(keys::kVoteLock);
}

void LoadingRoom::Phases::RevealDarkTeam() {
  for (int32_t j = 0; j < Seats(); ++j) {
    // Prologue saved these sides from the step's seat list. They are words such as "dark", while
    // the player's own Side() is compared with digits in this file.
    if (prefs().GetString(keys::Player(j)) != "dark") continue;
    ShowChild(j, "Role Frame", true);
    ShowChild(j, "Ring", true);
    ShowChild(j, "Avatar", false);
    if (auto* no_frame = Child(j, "NoFrame"))
      if (auto* image = no_frame->Get<engine::Image>()) image->color = engine::Color::Red();
  }
}

// Child returns null for a seat that is not on the table, so a client without a seat changes
// nothing here.
void LoadingRoom::Phases::ShowOwnCard() {
  ShowChild(Me(), "Role Frame", true);
  ShowChild(Me(), "Ring", true);
  ShowChild(Me(), "Avatar", false);
}

// Runs one night step on this client and returns true, or returns false so that Dispatch goes on
// to EndStep. Prologue has already unlinked the seats and hidden the ability box, so the cases
// open abilities again according to the own role and, on most nights, the alive and locked flags.
// The step's action time and number go out through Narrate, NarrateSequence or TimeThePhase,
// whereas role cues carry neither.
bool LoadingRoom::Phases::NightStep(Step step) {
  auto& p = prefs();
  const int32_t abilities = p.GetInt(keys::kAbilities);
  auto open_targets = [&] {
    // Refills the allowance for this night before the seats can be clicked; EndNight sets it back
    // to zero.
    _currentAvailableAmount = _perNightAmount;
    r.LinkPlayersNightVoid(true, false, false, std::nullopt);
  };
  switch (step) {
    case Step::FirstMafiaNight: {
      for (int32_t s = 0; s < Seats(); ++s) ShowChild(s, "Chaos", false);
      if (abilities == 1) open_targets();
      // The dark side sees its whole team, except Nostra, who is shown only his own card here and
      // in NormalMafiaNight.
      if (Side() == "2" && Role() != "Nostra") {
        RevealDarkTeam();
      } else if (Role() == "Nostra") {
        _usageAmount = 3;
        _onSelfAmount = 0;
        ShowOwnCard();
        open_targets();
      }
      // Tests the scenario and not the own role, so every client in that game hears the same three
      // clips.
      if (p.GetString(keys::kCurrentScenario) == "Nostra")
        NarrateSequence({r.blindDayFinished, r.blindNightMafia, RoleClip("Nostra")}, {"day", "night", "night"});
      else
        NarrateSequence({r.blindDayFinished, r.blindNightMafia}, {"day", "night"});
      return true;
    }
    case Step::IndependentsNight: {
      NightReset();
      NightVideo();
      if (Role() == "Jack" || Role() == "Sherlock") {
        if (!Alive() || Locked())
          CloseOwnAbilities();
        else
          OpenOwnAbilities();
      } else {
        PlayBackgroundMusic();
      }
      // The response names the role being called. A key that roleClips lacks yields a logged
      // warning and a null clip.
      Narrate(RoleClip(d.response.value_or("")));
      return true;
    }
    case Step::GuardNight:
      NightReset();
      NightVideo();
      // The server spells the guard's role "Gaurd"; its clip is the entry "Guard".
      if (Role() == "Gaurd") {
        if (!Alive() || Locked())
          r.DisableClick();
        else
          OpenOwnAbilities();
      } else {
        PlayBackgroundMusic();
      }
      Narrate(RoleClip("Guard"));
      return true;
    case Step::NormalMafiaNight: {
      const bool dark = Side() == "2";
      // The role's call follows the mafia's: on the one narration source it would be cut at once.
      const double after = r.wakeupMafia ? r.wakeupMafia->length : 0;
      // With a wake-up clip of 4 seconds the role's cue starts 4 seconds into the step; with no
      // clip loaded the delay is 0.
      auto cue = [&](const Clip& clip) { r.StartRoutine(CueAfter(r, after, clip)); };
      if (dark) {
        r.playing->SetActive(true);
        r.searching->SetActive(false);
        r.card->SetActive(false);
      }
      NightReset();
      NightVideo();
      if (Role() == "Lawyer") cue(RoleClip("Lawyer"));
      if (Role() == "Natasha") cue(RoleClip("Natasha"));
      if (dark) {
        if (Role() == "Nostra")
          ShowOwnCard();
        else
          RevealDarkTeam();
      } else if (Side() == "1" && Role() == "Gaurd") {
        if (!Alive() || Locked()) {
          r.DisableClick();
        } else {
          cue(RoleClip("Guard"));
          OpenOwnAbilities();
        }
      } else {
        PlayBackgroundMusic();
      }
      if (!Alive() || !dark || Locked())
        r.DisableClick();
      else
        OpenOwnAbilities();
      Narrate(r.wakeupMafia);
      return true;
    }
    case Step::NormalCitizenNight: {
      p.DeleteKey(keys::kGotChallenge);
      p.DeleteKey(keys::kVoteLock);
      ShowOwnCard();
      const std::string role = Role();
      // Commander and Gaurd are left out because they have rules of their own: the Commander in
      // the branch below, Gaurd in the guard and mafia steps.
      if (Side() == "1" && role != "Commander" && role != "Gaurd") {
        if (Alive() && !Locked()) {
          OpenOwnAbilities();
        } else if (abilities == 1) {
          r.DisableClick();
        } else if (abilities >= 2) {
          // A locked citizen keeps a shooting ability; one of the others is blocked.
          _remainAbilities = _abilities - 1;
          r.abilityBox->SetActive(true);
          // Takes the first slot whose name lacks "shot", falling back to the third. If ability1
          // were "nightshot" and ability2 "heal", ability2 would be shut; if ability1 were "heal",
          // it would be ability1.
          engine::Object* blocked = r.ability1->name().find("shot") == std::string::npos   ? r.ability1
                                    : r.ability2->name().find("shot") == std::string::npos ? r.ability2
                                                                                           : r.ability3;
          SlotOpen(blocked, false);
        }
      } else if (role == "Commander" && d.shot_on_commander) {
        // Reached only when the message sets shot_on_commander; on other nights the Commander gets
        // neither cue nor targets.
        Cue(RoleClip("Commander"));
        if (!Alive() || Locked())
          r.DisableClick();
        else
          open_targets();
      }
      static const char* const kCued[] = {"Leon",      "Pro",    "Reporter", "Detective",   "Bodyguard",
                                          "Gunner",    "Ocean",  "Kane",     "Constantine", "Doctor"};
      // Only the role decides, so the holder hears the call even when dead or locked.
      for (const char* cued : kCued)
        if (role == cued) Cue(RoleClip(role));
      if (role == "Zodiak") {
        if (Alive()) {
          _remainAbilities = _abilities;
          r.abilityBox->SetActive(true);
          // The shot is for even rounds: unlocked in round 2 all three slots open, while round 3
          // or a lock shuts the shot.
          bool shot_barred = (p.HasKey(keys::kLocked) && p.GetInt(keys::kLocked) == 1) || _currentRound % 2 != 0;
          if (shot_barred) {
            // The shot is taken to sit in one of the first two slots. With "zodiakshot" in
            // ability1, that slot closes and ability2 opens; with any other name there, the
            // reverse.
            bool first_is_shot = r.ability1->name() == "zodiakshot";
            SlotOpen(r.ability1, !first_is_shot);
            SlotOpen(r.ability2, first_is_shot);
          } else {
            for (engine::Object* slot : {r.ability1, r.ability2, r.ability3}) SlotOpen(slot, true);
          }
        } else {
          r.DisableClick();
        }
      }
      NightVideo();
      // Cue starts no phase timer, so the step has to start it here.
      TimeThePhase();
      return true;
    }
    case Step::EndNight:
      // Withdraws picks left unused. kLocked is not cleared with the keys below; Inquiry and
      // NewRound do that.
      _currentAvailableAmount = 0;
      StopMusic();
      p.DeleteKey(keys::kGotChallenge);
      p.DeleteKey(keys::kVoteLock);
      p.DeleteKey(keys::kSherlockLocked);
      NightVideo();
      r.LinkPlayersNightVoid(false, false, false, std::nullopt);
      TimeThePhase();
      return true;
    default:
      return false;
  }
}

}  // namespace room
