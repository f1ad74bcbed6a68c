// The "states" handler on the real room scene, fed by the step-script fixture through a real broker:
// the intake rules, the prologue, and what every step does to the table, the gates and the narration.
#include <gtest/gtest.h>

#include <functional>

#include "engine/scene_manager.h"
#include "tests/room/phase_room.h"

namespace roomtest {
namespace {

using room::LoadingRoom;
using testsupport::Json;
using testsupport::MakeStep;
using testsupport::Orders;
using testsupport::ScriptStep;
namespace keys = foundation::keys;

// Compared for exact equality with the avatar colours below; 0.5f is exactly representable, so no
// tolerance is needed as long as the room dims with the same components.
constexpr engine::Color kGrey{0.5f, 0.5f, 0.5f, 1};

// Reads the child's own flag, so a true result says nothing about whether its parents are active.
// The result of Find is dereferenced unchecked: the name must exist under that seat.
bool Shown(LoadingRoom& r, int seat, const char* child) {
  return r.playersObjects[static_cast<size_t>(seat)]->Find(child)->active_self();
}
void Show(LoadingRoom& r, int seat, const char* child, bool on = true) {
  r.playersObjects[static_cast<size_t>(seat)]->Find(child)->SetActive(on);
}
bool Active(engine::Button* b) { return b->object()->active_self(); }
// There is one loop object, moved from seat to seat by reparenting. Being active is not enough, so
// the parent is compared too, and a marker found on one seat cannot also be on another.
bool MarkerOn(LoadingRoom& r, int seat) {
  return r.loop->active_self() && r.loop->parent() == r.playersObjects[static_cast<size_t>(seat)];
}
// Accepts one of several interchangeable clips. The search stops at the smaller of among and the
// list size: with among 3 and a list of five, a match at index 3 does not count, and an empty list
// gives false.
template <class List>
bool OneOf(const LoadingRoom::Clip& clip, const List& list, size_t among) {
  for (size_t i = 0; i < among && i < list.size(); ++i)
    if (list[i] == clip) return true;
  return false;
}

// Takes the step by value and returns the patched copy. A merge patch overwrites the named fields
// and keeps the others, while arrays such as "players" are replaced whole. A patch that is no
// object would replace the entire states value, hence the guard.
ScriptStep With(ScriptStep step, const Json& fields) {
  if (fields.is_object()) step.states.merge_patch(fields);
  return step;
}

// One row of the table. The lambdas capture nothing and get the fixture and the room as arguments,
// because the rows are built before any fixture exists.
struct StepCase {
  const char* what;
  // A factory rather than a finished step, so MakeStep and the fixture's Step run inside the test
  // and not during static initialisation.
  std::function<ScriptStep()> step;
  std::function<void(PhaseRoom&, LoadingRoom&)> before;  // may be empty
  std::function<void(PhaseRoom&, LoadingRoom&)> check;
};

class Steps : public PhaseRoom, public ::testing::WithParamInterface<StepCase> {};

// The order matters: the room must be seated before a row can prepare it, and the preparation must
// be in place before the step is applied, since many checks ask whether the step changed or
// cleared it.
TEST_P(Steps, DoWhatTheStepSays) {
  const StepCase& c = GetParam();
  LoadingRoom& r = Seated();
  // Rows without preparation pass nullptr, which makes an empty std::function; calling that would
  // throw.
  if (c.before) c.before(*this, r);
  Apply(c.step());
  c.check(*this, r);
}

// Seat 1 is the player's own seat throughout. A row that names 1 as speaker, accused or suspect
// tests the player's own view, and one that names 3 or 5 tests the onlooker's.
const StepCase kDayCases[] = {
    {"the blind day gives the own turn to its speaker",
     [] { return With(MakeStep("started", 40, "", "روز معارفه", "معارفه"), {{"speakerID", 1}}); },
     [](PhaseRoom& t, LoadingRoom&) {
       // Gives the fee something to come off: 500 before the step, 400 after it, so 100 is taken.
       t.store.SetInt(keys::kCoins, 500);
       // A leftover report against seat 4; the step must remove the key itself, not just set it to
       // zero.
       t.store.SetInt(keys::Reports(4), 1);
     },
     [](PhaseRoom& t, LoadingRoom& r) {
       EXPECT_TRUE(LoadingRoom::_canNext);
       EXPECT_FALSE(LoadingRoom::_canLike);
       EXPECT_EQ(t.store.GetInt(keys::kCoins), 400) << "the entry fee, shown locally";
       EXPECT_FALSE(t.store.HasKey(keys::Reports(4)));
       EXPECT_TRUE(MarkerOn(r, 1));
       EXPECT_TRUE(Shown(r, 1, "Speak"));
       EXPECT_EQ(r.playersAvatar[1]->color, engine::Color::White());
       EXPECT_EQ(r.playersAvatar[0]->color, kGrey);
       EXPECT_EQ(r.Vocal->clip, r.blindDaySound);
       EXPECT_EQ(t.store.GetInt(keys::kRound), 0);
       EXPECT_TRUE(r._day->object()->active_self());
     }},
    {"the blind day lets the others like and dislike",
     [] { return With(MakeStep("started", 40, "", "روز معارفه", "معارفه"), {{"speakerID", 3}}); }, nullptr,
     [](PhaseRoom&, LoadingRoom& r) {
       EXPECT_TRUE(LoadingRoom::_canLike);
       EXPECT_TRUE(LoadingRoom::_canDislike);
       EXPECT_FALSE(LoadingRoom::_canNext);
       EXPECT_TRUE(MarkerOn(r, 3));
     }},
    {"a turn of talk opens the challenge for the others",
     [] { return With(MakeStep("talking"), {{"speakerID", 3}}); }, nullptr,
     [](PhaseRoom&, LoadingRoom& r) {
       EXPECT_TRUE(LoadingRoom::_canChallenge);
       EXPECT_TRUE(LoadingRoom::_canLike);
       // Either of the first two clips will do, so the check does not depend on which one was
       // picked.
       EXPECT_TRUE(OneOf(r.Vocal->clip, r.nextSound, 2));
       EXPECT_TRUE(MarkerOn(r, 3));
       EXPECT_EQ(r.playersAvatar[3]->color, engine::Color::White());
     }},
    {"no challenges on the introduction day",
     [] { return With(MakeStep("talking", 30, "", "روز معارفه"), {{"speakerID", 3}}); }, nullptr,
     [](PhaseRoom&, LoadingRoom&) {
       // Phase and speaker match the row above, yet the challenge stays shut while liking stays
       // open. The day text handed to MakeStep is part of what sets this step apart.
       EXPECT_FALSE(LoadingRoom::_canChallenge);
       EXPECT_TRUE(LoadingRoom::_canLike);
     }},
    {"a challenger's turn never opens a challenge",
     [] { return With(MakeStep("challenge"), {{"speakerID", 3}}); }, nullptr,
     [](PhaseRoom&, LoadingRoom&) {
       EXPECT_FALSE(LoadingRoom::_canChallenge);
       EXPECT_TRUE(LoadingRoom::_canLike);
     }},
    {"a silenced speaker passes the turn at once",
     [] { return With(MakeStep("talking"), {{"speakerID", 1}}); },
     [](PhaseRoom& t, LoadingRoom&) { t.store.SetInt(keys::kSilenced, 1); },
     [](PhaseRoom& t, LoadingRoom&) {
       // Seat 1 speaks here, which in the first row opened the pass-turn button. The stored
       // silence flag keeps it shut, and the room sends the request itself.
       EXPECT_FALSE(LoadingRoom::_canNext);
       // The request travels through the server, so the test waits for it instead of checking
       // right after the step. Something must have arrived before the path is counted.
       EXPECT_TRUE(t.Until([&] { return t.server.request_count() > 0 && t.RequestsTo("/api/lobbies/next/room-a/c1") == 1; }));
     }},
    {"a new day shows the gun to its holder only and calls the day",
     [] { return PhaseRoom::Step("day_12", "new_round"); },
     [](PhaseRoom& t, LoadingRoom& r) {
       // Both are remains of the night, a lock in the store and a role frame on seat 5, planted so
       // that the checks can see the new day clear them.
       t.store.SetInt(keys::kLocked, 1);
       Show(r, 5, "Role Frame");
     },
     [](PhaseRoom& t, LoadingRoom& r) {
       EXPECT_TRUE(Active(r.Gun));
       EXPECT_TRUE(r.Gun->interactable);
       EXPECT_FALSE(t.store.HasKey(keys::kLocked));
       EXPECT_FALSE(Shown(r, 5, "Role Frame"));
       EXPECT_TRUE(OneOf(r.Vocal->clip, r.ItIsDay, 3));
       EXPECT_EQ(r.dayTime->sprite, r.sun);
       EXPECT_TRUE(LoadingRoom::_canChallenge) << "somebody else speaks";
     }},
    {"the inquiry buries the night's dead and opens the inquiry",
     [] { return With(MakeStep("inquiry"), {{"players", Orders({3})}}); }, nullptr,
     [](PhaseRoom& t, LoadingRoom& r) {
       // Burying swaps two children of the seat, grave on and avatar off, and blackens the frame.
       EXPECT_TRUE(Shown(r, 3, "Grave"));
       EXPECT_FALSE(Shown(r, 3, "Avatar"));
       EXPECT_EQ(r.playersFrames[3]->color, engine::Color::Black());
       EXPECT_EQ(t.store.GetInt(keys::kLocked), 0);
       EXPECT_TRUE(LoadingRoom::_canInquiry);
       EXPECT_EQ(r.Vocal->clip, r.inquirySound);
     }},
    {"a morning that buries the own seat takes the player out of the game",
     [] { return With(MakeStep("early_day"), {{"players", Orders({1})}}); },
     [](PhaseRoom&, LoadingRoom& r) {
       // Set to true first so that the false expected afterwards must come from the step.
       LoadingRoom::_inGame = true;
       // Seat 4 is not among the buried, so its red frame must survive the pass over the table.
       r.playersFrames[4]->color = engine::Color::Red();
     },
     [](PhaseRoom& t, LoadingRoom& r) {
       EXPECT_EQ(t.store.GetInt(keys::kAlive), 0);
       EXPECT_EQ(t.store.GetInt(keys::kIsSpeaker), 0);
       EXPECT_TRUE(LoadingRoom::_stop);
       EXPECT_FALSE(LoadingRoom::_inGame);
       EXPECT_TRUE(Shown(r, 1, "Grave"));
       EXPECT_FALSE(Shown(r, 1, "Avatar"));
       EXPECT_TRUE(Shown(r, 0, "Avatar")) << "an avatar wherever no grave is";
       EXPECT_EQ(r.playersFrames[4]->color, engine::Color::Red()) << "a revealed side stays red";
     }},
    {"chaos: the other candidates fill the two buttons, each mark leaves its own seat",
     [] {
       // Seat 4 dies and the candidates are 1, 3 and 6. Dropping the own seat leaves 3 and 6,
       // which fill the first and the second button in that order.
       return With(MakeStep("chaos"), {{"deaths", Orders({4})}, {"players", Orders({1, 3, 6})}});
     },
     [](PhaseRoom&, LoadingRoom& r) {
       // Seats 3 and 6 are candidates; 0 and 2 are decoys whose numbers are also positions in the
       // candidate list. Code that cleared marks by position instead of seat number would switch
       // off a decoy.
       for (int s : {0, 2, 3, 6}) Show(r, s, "Chaos");
     },
     [](PhaseRoom& t, LoadingRoom& r) {
       EXPECT_EQ(t.store.GetInt(keys::kChaos1), 3);
       EXPECT_EQ(t.store.GetInt(keys::kChaos2), 6);
       // Seats count from zero in the store but from one on the buttons, so seat 3 reads "4" and
       // seat 6 reads "7".
       EXPECT_EQ(r.Chaos1->object()->Find<engine::Label>("Text")->text, "4");
       EXPECT_EQ(r.Chaos2->object()->Find<engine::Label>("Text")->text, "7");
       EXPECT_FALSE(Shown(r, 3, "Chaos"));
       EXPECT_FALSE(Shown(r, 6, "Chaos"));
       EXPECT_TRUE(Shown(r, 0, "Chaos")) << "not the seat at the list position";
       EXPECT_TRUE(Shown(r, 2, "Chaos"));
       EXPECT_TRUE(Shown(r, 4, "Grave"));
       EXPECT_FALSE(Active(r.Like));
       EXPECT_EQ(r.Vocal->clip, r.chaos);
     }},
    {"the chaos choice is the chooser's",
     [] { return With(MakeStep("chaos_decision"), {{"onVoteID", 1}}); }, nullptr,
     [](PhaseRoom&, LoadingRoom&) { EXPECT_TRUE(LoadingRoom::_isInChaos); }},
    {"the keeper is asked about the bomb under the alarm",
     [] { return MakeStep("keeper_choose"); },
     [](PhaseRoom& t, LoadingRoom&) { t.store.SetString(keys::kRoleName, "Keeper"); },
     [](PhaseRoom&, LoadingRoom& r) {
       EXPECT_TRUE(r.additionalBox->active_self());
       // The box and the panel inside it are checked separately, because each reports just its own
       // flag and the panel is visible only when both are on.
       EXPECT_TRUE(r.additionalBox->Find("Keeper/Ask")->active_self());
       EXPECT_TRUE(r.alarmLayer->active_self());
       EXPECT_EQ(r.backgroundMusic->clip, r.alarmMusic);
       EXPECT_TRUE(r.backgroundMusic->isPlaying());
       EXPECT_EQ(r.Vocal->clip, r.keeperAsk);
     }},
    {"the gun holder aims with night targets",
     [] { return With(MakeStep("gunup"), {{"currentOrder", 1}}); },
     [](PhaseRoom&, LoadingRoom& r) { r.Gun->object()->SetActive(true); },
     [](PhaseRoom& t, LoadingRoom& r) {
       EXPECT_EQ(LoadingRoom::_temporaryAmount, 1);
       EXPECT_TRUE(r.playersObjects[3]->Get<engine::Button>()->interactable) << "the gun aims like a night ability";
       EXPECT_FALSE(Active(r.Gun));
       EXPECT_FALSE(r.alarmLayer->active_self());
       EXPECT_TRUE(MarkerOn(r, 1));
       EXPECT_FALSE(Shown(r, 1, "Speak"));
     }},
    {"the others watch the gun under the alarm",
     [] { return With(MakeStep("gunup"), {{"currentOrder", 3}}); },
     [](PhaseRoom&, LoadingRoom& r) { r.Gun->object()->SetActive(true); },
     [](PhaseRoom&, LoadingRoom& r) {
       EXPECT_TRUE(r.alarmLayer->active_self());
       EXPECT_FALSE(r.Gun->interactable);
       EXPECT_EQ(r.backgroundMusic->clip, r.onShotMusic);
     }},
    {"zodiak's letter is shown for seven seconds",
     [] { return With(MakeStep("zodiakletter"), {{"response", "سلام"}}); }, nullptr,
     [](PhaseRoom& t, LoadingRoom& r) {
       EXPECT_TRUE(r.notification->active_self());
       EXPECT_EQ(r.notificationText->text, "زودیاک میگه که: سلام");
       // The two advances bracket the seven seconds: still shown at 6.8, gone at 7.2. The margins
       // keep the test independent of the exact frame on which the timer ends.
       t.Advance(6.8);
       EXPECT_TRUE(r.notification->active_self());
       t.Advance(0.4);
       EXPECT_FALSE(r.notification->active_self());
     }},
    {"an agreeing keeper is asked the code after the answer",
     [] { return With(MakeStep("guess_code"), {{"response", "Agreed"}}); },
     [](PhaseRoom& t, LoadingRoom&) { t.store.SetString(keys::kRoleName, "Keeper"); },
     [](PhaseRoom& t, LoadingRoom& r) {
       EXPECT_EQ(r.Vocal->clip, r.keeperAgreed);
       EXPECT_TRUE(r.additionalBox->Find("Keeper/Code")->active_self());
       // The code panel opens at once, but the spoken question waits for the answer clip to
       // finish. The extra 0.05 carries the clock just past its end.
       t.Advance(r.keeperAgreed->length + 0.05);
       EXPECT_EQ(r.Vocal->clip, r.bombcodeAsk);
     }},
    {"a declined bomb is only announced to the others",
     [] { return With(MakeStep("guess_code"), {{"response", "Declined"}, {"currentOrder", 3}}); }, nullptr,
     [](PhaseRoom&, LoadingRoom& r) {
       EXPECT_EQ(r.Vocal->clip, r.keeperDeclined);
       EXPECT_FALSE(r.additionalBox->active_self());
       EXPECT_TRUE(r.alarmLayer->active_self());
     }},
    {"the bomb goes off",
     [] { return MakeStep("bomb_exploded"); }, nullptr,
     [](PhaseRoom&, LoadingRoom& r) {
       // Two audio sources change together: the explosion takes over the background music while
       // the ambulance plays on the voice source.
       EXPECT_EQ(r.backgroundMusic->clip, r.explotion);
       EXPECT_EQ(r.Vocal->clip, r.ambulance);
       EXPECT_FALSE(r.alarmLayer->active_self());
     }},
    {"the first vote opens for everyone but the accused; a red seat stays greyed",
     [] { return With(MakeStep("first_primary_judgement"), {{"onVoteID", 5}}); },
     [](PhaseRoom&, LoadingRoom& r) { r.playersFrames[5]->color = engine::Color::Red(); },
     [](PhaseRoom& t, LoadingRoom& r) {
       EXPECT_TRUE(LoadingRoom::_canVote);
       // The kind of vote and the accused seat are kept in the store; the exile vote writes
       // "secondary" under the same key.
       EXPECT_EQ(t.store.GetString(keys::kVoteOn), "primary");
       EXPECT_EQ(t.store.GetInt(keys::kVoteFor), 5);
       EXPECT_EQ(r.playersAvatar[5]->color, kGrey);
       EXPECT_TRUE(MarkerOn(r, 5));
     }},
    {"the accused cannot vote on themselves",
     [] { return With(MakeStep("primary_judgement"), {{"onVoteID", 1}}); }, nullptr,
     [](PhaseRoom&, LoadingRoom&) { EXPECT_FALSE(LoadingRoom::_canVote); }},
    {"the exile vote shows the accused in full colour",
     [] { return With(MakeStep("first_secondary_judgement"), {{"onVoteID", 5}}); },
     [](PhaseRoom&, LoadingRoom& r) { r.playersFrames[5]->color = engine::Color::Red(); },
     [](PhaseRoom& t, LoadingRoom& r) {
       EXPECT_EQ(t.store.GetString(keys::kVoteOn), "secondary");
       EXPECT_EQ(r.playersAvatar[5]->color, engine::Color::White());
       EXPECT_EQ(r.playersFrames[5]->color, engine::Color::Red());
     }},
    {"the accused defends with the pass-turn button",
     [] { return With(MakeStep("first_pre_exile_talking"), {{"onVoteID", 1}}); }, nullptr,
     [](PhaseRoom&, LoadingRoom& r) {
       EXPECT_TRUE(LoadingRoom::_canNext);
       EXPECT_EQ(r.Vocal->clip, r.Befarmaeid);
       EXPECT_TRUE(MarkerOn(r, 1));
     }},
    {"the exiled player draws a last card",
     [] { return With(MakeStep("last_card_selection"), {{"suspectID", 1}}); },
     [](PhaseRoom& t, LoadingRoom&) { t.store.SetInt(keys::kSilenced, 1); },
     [](PhaseRoom& t, LoadingRoom& r) {
       for (auto* b : r.lastCards) EXPECT_TRUE(b->interactable);
       EXPECT_TRUE(LoadingRoom::_canNext);
       EXPECT_EQ(t.store.GetInt(keys::kExiled), 1);
       EXPECT_FALSE(t.store.HasKey(keys::kSilenced));
       EXPECT_TRUE(r.lastCardsBox->active_self());
       EXPECT_EQ(r.Vocal->clip, r.lastCardSound);
     }},
    {"the others only watch the last card",
     [] { return With(MakeStep("last_card_selection"), {{"suspectID", 5}}); }, nullptr,
     [](PhaseRoom& t, LoadingRoom& r) {
       for (auto* b : r.lastCards) EXPECT_FALSE(b->interactable);
       EXPECT_FALSE(LoadingRoom::_canNext);
       // The exiled seat is recorded for onlookers too, not just on the exiled player's own
       // screen.
       EXPECT_EQ(t.store.GetInt(keys::kExiled), 5);
     }},
    {"the exiled player's last words",
     [] { return With(MakeStep("secondary_judgement_end"), {{"suspectID", 1}}); },
     [](PhaseRoom&, LoadingRoom& r) { Show(r, 5, "Judgement"); },
     [](PhaseRoom&, LoadingRoom& r) {
       EXPECT_TRUE(LoadingRoom::_canNext);
       EXPECT_FALSE(Shown(r, 5, "Judgement"));
       EXPECT_EQ(r.Vocal->clip, r.vasiatSound);
     }},
    {"night falls",
     [] { return MakeStep("end_day"); },
     [](PhaseRoom&, LoadingRoom& r) { r.lastCardsBox->SetActive(true); },
     [](PhaseRoom&, LoadingRoom& r) {
       EXPECT_TRUE(r._night->object()->active_self());
       EXPECT_FALSE(r._day->object()->active_self());
       EXPECT_FALSE(r.lastCardsBox->active_self());
       EXPECT_EQ(r.Vocal->clip, r.ItIsNight[0]);
     }},
};

// Test names may hold only letters, digits and underscores, so the sentences in the rows cannot
// serve and the index is used: the first row is Day/Steps.DoWhatTheStepSays/case0. Inserting a row
// renumbers those after it, which matters to saved filters.
INSTANTIATE_TEST_SUITE_P(Day, Steps, ::testing::ValuesIn(kDayCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace roomtest
