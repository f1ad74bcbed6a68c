// The day's steps: from the blind day to nightfall.
#include "engine/engine.h"
#include "platform/crash/reporter.h"
#include "platform/log/log.h"
#include "room/room_phases.h"

namespace room {

namespace keys = foundation::keys;
using wire::Step;

// Runs one day step on this client and returns true, or returns false for a step outside its table
// so that Dispatch tries NightStep and then EndStep. It relies on Prologue having just closed the
// talk, vote and seat gates, hidden the boxes and stored the speaker and suspect, so a case opens
// only what its step needs. What a client gets depends on its own seat, role and alive flag, read
// from the store, while the marker, sky and sound are for everyone. Cases end in Narrate,
// NarrateSequence or TimeThePhase, which hand over the step's action time and step number.
bool LoadingRoom::Phases::DayStep(Step step) {
  auto& p = prefs();
  // A turn of talk: the speaker may pass, the others like, dislike and (when allowed) challenge.
  // (A challenger's turn leaves the ability card, the sun and the music as they are.)
  auto turn = [&](bool challenges, bool challenger) {
    if (!challenger) {
      r.abilityCard->Get<engine::Button>()->interactable = false;
      Sun();
      StopMusic();
    }
    // The dead and watchers get no buttons, but they still see the speaker marked and hear the
    // narration below.
    if (AlivePlayer()) {
      if (challenges) ChallengePermission();
      OwnTurnRule();
    }
    Marker(SpeakerID());
    Highlight(SpeakerID());
    DayVideo();
    Narrate(AnyOf(r.nextSound, 2));
  };
  // The accused (or exiled) speaks in their defence.
  auto defence = [&](int32_t seat, const Clip& clip) {
    // Does something only on the client that sits at this seat and is alive; a silenced player's
    // turn is passed on through GoNext instead of opening the pass button.
    DefenceTurnRule(seat);
    Marker(seat);
    DayVideo();
    Highlight(seat);
    Narrate(clip);
  };

  switch (step) {
    case Step::Started: {
      // The fee comes off the locally stored count, so 350 coins become 250. It must be taken once
      // per game, which is one more reason why OnStatesMessage drops a redelivered step.
      if (!Watcher()) p.SetInt(keys::kCoins, p.GetInt(keys::kCoins) - 100);
      p.DeleteKey(keys::kGotChallenge);
      _currentOnSelf = _onSelfAmount;
      // The same split as OwnTurnRule but without its silence test, so the first speaker gets the
      // pass button whatever the silenced key holds.
      if (AlivePlayer()) {
        if (SpeakerID() == Me()) {
          r.CanNextCheck(true);
          r.LinkPlayersDayVoid(true);
        } else {
          r.CanLikeCheck(true);
          r.CanDisLikeCheck(true);
          r.LinkPlayersDayVoid(false);
        }
        AnnouncePlayerId();
      }
      Marker(SpeakerID());
      DayVideo();
      Highlight(SpeakerID());
      for (int32_t s = 0; s < Seats(); ++s) p.DeleteKey(keys::Reports(s));
      Narrate(r.blindDaySound);
      return true;
    }
    case Step::Inquiry:
      // Zero and a missing key mean the same to Locked(), so this lifts the block.
      p.SetInt(keys::kLocked, 0);
      // Must run before the Alive() test: when the own seat is in the list, Bury sets kAlive to 0,
      // and a player who has just died is then not offered the inquiry.
      Bury(d.players);
      if (Alive()) r.CanInquiryCheck(true);
      DayVideo();
      Narrate(r.inquirySound);
      return true;
    case Step::EarlyDay:
      p.DeleteKey(keys::kGotChallenge);
      _currentAvailableAmount = 0;
      AvatarsBack(true);
      // Whitening has to come before Bury, which paints the frames of the newly dead black; in the
      // other order they would turn white again.
      for (engine::Image* frame : r.playersFrames)
        if (frame && !IsRed(frame)) frame->color = engine::Color::White();
      Sun();
      Bury(d.players);
      AnnouncePlayerId();
      DayVideo();
      TimeThePhase();
      return true;
    // Opens the day without touching graves, avatars or the night's pick allowance; a players list
    // in the message is not read here.
    case Step::SkipEarlyDay:
      p.DeleteKey(keys::kGotChallenge);
      Sun();
      AnnouncePlayerId();
      DayVideo();
      TimeThePhase();
      return true;
    case Step::NewRound: {
      p.DeleteKey(keys::kGotChallenge);
      _currentAvailableAmount = 0;
      r.abilityCard->Get<engine::Button>()->interactable = false;
      Sun();
      StopMusic();
      AvatarsBack(false);
      // Ends the block put on this player's ability, since Locked() reads a missing key as
      // unlocked.
      p.DeleteKey(keys::kLocked);
      p.DeleteKey(keys::kVoteLock);
      if (AlivePlayer()) {
        ChallengePermission();
        OwnTurnRule();
      }
      // The list holds seat numbers. Prologue leaves the gun button alone, so it stays on the
      // table through later steps until the holder's Gunup, KeeperChoose or ReadyForJudgement
      // hides it.
      if (d.gun_holders)
        for (int32_t holder : *d.gun_holders)
          if (holder == Me()) {
            r.Gun->object()->SetActive(true);
            r.Gun->interactable = true;
          }
      Marker(SpeakerID());
      DayVideo();
      Highlight(SpeakerID());
      Narrate(AnyOf(r.ItIsDay, 3));
      return true;
    }
    // Reading currentState needs no check because OnStatesMessage drops a message without one. A
    // step with no time text differs from the introduction's and so allows challenges.
    case Step::Talking:
      // No challenges on the introduction day.
      turn(d.currentState->time != "روز معارفه", false);
      return true;
    case Step::Challenge:
      turn(false, true);
      return true;
    case Step::Chaos: {
      Sun();
      r.Like->object()->SetActive(false);
      r.Dislike->object()->SetActive(false);
      StopMusic();
      p.DeleteKey(keys::kSilenced);
      Bury(d.deaths, false);
      AvatarsBack(false);
      // Counts the button to fill next, not the position in the list. With candidates at seats 2,
      // 5 and 7 and this player at 5, seat 2 goes to Chaos1 labelled "3" and seat 7 to Chaos2
      // labelled "8". Labels count from one, the stored seats from zero.
      int32_t n = 1;
      if (d.players) {
        for (const Players& candidate : *d.players) {
          // The candidate's own seat loses its mark (not the seat at the candidate's list position).
          if (candidate.order) ShowChild(*candidate.order, "Chaos", false);
          // Skipped before n moves on, so the own seat uses up no button. A candidate without an
          // order is not skipped: it takes a button with a blank label and stores no seat.
          if (candidate.order == Me()) continue;
          std::string order = candidate.order ? std::to_string(*candidate.order + 1) : "";
          if (candidate.order) p.SetInt(n == 1 ? keys::kChaos1 : keys::kChaos2, *candidate.order);
          engine::Button* button = n == 1 ? r.Chaos1 : r.Chaos2;
          if (auto* label = button->object()->TryFind("Text"))
            if (auto* text = label->Get<engine::Label>()) text->text = order;
          ++n;
        }
      }
      // The two buttons' clicks are wired once with the other action buttons.
      DayVideo();
      Narrate(r.chaos);
      return true;
    }
    case Step::ChaosDecision:
      StopMusic();
      // Called with false on the other clients as well, because Prologue does not reset this gate.
      r.CanChaosCheck(d.onVoteID == Me());
      Highlight(d.onVoteID);
      DayVideo();
      TimeThePhase();
      return true;
    case Step::KeeperChoose:
      r.Gun->object()->SetActive(false);
      PlayMusic(r.alarmMusic);
      r.alarmLayer->SetActive(true);
      DayVideo();
      if (Role() == "Keeper") {
        for (const char* child : {"Keeper/Ask", "Keeper"})
          if (auto* o = r.additionalBox->TryFind(child)) o->SetActive(true);
        r.additionalBox->SetActive(true);
      }
      Narrate(RoleClip("Keeper"));
      return true;
    case Step::Gunup:
      PlayMusic(r.onShotMusic);
      DayVideo();
      // The false leaves out the seat's "Speak" sign: the ring only points at the shooter, who has
      // not been given the floor.
      if (d.currentOrder) Marker(*d.currentOrder, false);
      if (d.currentOrder && *d.currentOrder == Me()) {
        // The daytime shot borrows the night's seat links: one pick, stored under the gunshot
        // act's name.
        _temporaryAmount = 1;
        p.SetString(keys::kCurrentAbilityName, wire::Name(wire::Act::Gunshot));
        r.LinkPlayersNightVoid(true, false, false, std::nullopt);
        r.Gun->object()->SetActive(false);
      } else {
        r.alarmLayer->SetActive(true);
        // Another holder's gun stays visible but cannot be pressed while this shot is being
        // decided.
        r.Gun->interactable = false;
      }
      TimeThePhase();
      return true;
    case Step::Zodiakletter:
      DayVideo();
      r.StartRoutine(r.SendNotification("زودیاک میگه که: " + d.response.value_or(""), 7));
      TimeThePhase();
      return true;
    case Step::Gunshot:
      PlayMusic(r.onShotMusic);
      DayVideo();
      if (d.currentOrder) Marker(*d.currentOrder, false);
      TimeThePhase();
      return true;
    case Step::GuessCode: {
      r.alarmLayer->SetActive(true);
      DayVideo();
      // Anything but the exact text "Agreed", a missing response included, counts as a refusal.
      bool agreed = d.response == "Agreed";
      // Picks the one who must enter the code: the Keeper after an agreement, otherwise the seat
      // in currentOrder. After a refusal with currentOrder 3, seat 3 gets the panel and the Keeper
      // only hears the answer.
      bool asks = agreed ? Role() == "Keeper" : (d.currentOrder && *d.currentOrder == Me());
      Clip answer = agreed ? r.keeperAgreed : r.keeperDeclined;
      if (asks) {
        NarrateSequence({answer, r.bombcodeAsk}, {"day", "day"});
        for (const char* child : {"Keeper/Code", "Keeper"})
          if (auto* o = r.additionalBox->TryFind(child)) o->SetActive(true);
        r.additionalBox->SetActive(true);
      } else {
        Narrate(answer);
      }
      return true;
    }
    case Step::BombDefused:
      StopMusic();
      // PlayBackgroundMusic keeps whatever clip is already set, so without this the next night
      // would play the alarm or gunshot music.
      r.backgroundMusic->clip = r.nightMusic;
      r.alarmLayer->SetActive(false);
      DayVideo();
      TimeThePhase();
      return true;
    case Step::BombExploded:
      PlayMusic(r.explotion);
      r.alarmLayer->SetActive(false);
      DayVideo();
      Narrate(r.ambulance);
      return true;
    case Step::ReadyForJudgement:
      r.Gun->object()->SetActive(false);
      StopMusic();
      // Needed here too: after BombExploded the source still holds the explosion clip.
      r.backgroundMusic->clip = r.nightMusic;
      r.alarmLayer->SetActive(false);
      DayVideo();
      Narrate(r.readyForJudgement);
      return true;
    case Step::FirstPrimaryJudgement:
    case Step::PrimaryJudgement:
      // This step reports its own failures.
      try {
        VoteOpening(wire::Name(wire::Act::Primary).data());
        Highlight(d.onVoteID);
        // Prologue deletes kVoteOn and kVoteFor at every step, so each voting step has to write
        // both again; VoteOpening writes the first.
        p.SetInt(keys::kVoteFor, d.onVoteID);
        Marker(d.onVoteID, false);
        TimeThePhase();
      } catch (const std::exception& e) {
        r.Report(e);
      }
      return true;
    case Step::FirstPreExileTalking:
      defence(d.onVoteID, r.Befarmaeid);
      return true;
    case Step::PreExileTalking:
      defence(d.onVoteID, r.thanksSound);
      return true;
    case Step::PrimaryJudgementEnd:
      DayVideo();
      Narrate(r.primaryJudgementEnd);
      return true;
    case Step::PreExileTalkingEnd:
      DayVideo();
      Narrate(r.exileJudgementEnd);
      return true;
    case Step::FirstSecondaryJudgement:
    case Step::SecondaryJudgement:
      VoteOpening(wire::Name(wire::Act::Secondary).data());
      p.SetInt(keys::kVoteFor, d.onVoteID);
      Marker(d.onVoteID, false);
      // Without the red test the accused is lit even with a red frame; in the primary vote such a
      // seat stays grey.
      Highlight(d.onVoteID, false);
      TimeThePhase();
      return true;
    case Step::LastCardSelection:
      // With the key gone, a later DefenceTurnRule no longer passes over the suspect as silenced.
      p.DeleteKey(keys::kSilenced);
      DayVideo();
      r.lastCardsBox->SetActive(true);
      // Everyone sees the box, but only the suspect's cards are made clickable; NightReset
      // switches them off again.
      if (Me() == d.suspectID) {
        for (engine::Button* b : r.lastCards) b->interactable = true;
        r.CanNextCheck(true);
      }
      // The cleaner buries this seat when the phase ends.
      p.SetInt(keys::kExiled, d.suspectID);
      Narrate(r.lastCardSound);
      return true;
    case Step::SecondaryJudgementEnd:
      // Opens the talk only on the suspect's client, and only while kAlive is still 1 there.
      DefenceTurnRule(d.suspectID);
      Marker(d.suspectID);
      for (int32_t s = 0; s < Seats(); ++s) ShowChild(s, "Judgement", false);
      DayVideo();
      Narrate(r.vasiatSound);
      return true;
    case Step::EndDay:
      r.lastCardsBox->SetActive(false);
      // Repeated from SecondaryJudgementEnd for a day that reaches nightfall without that step.
      for (int32_t s = 0; s < Seats(); ++s) ShowChild(s, "Judgement", false);
      NightVideo();
      // front() on an empty vector is undefined, so an empty list passes a null clip instead.
      Narrate(r.ItIsNight.empty() ? nullptr : r.ItIsNight.front());
      return true;
    default:
      return false;
  }
}

}  // namespace room
