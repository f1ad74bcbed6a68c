/*
 * Fixed tables that turn a step into what the players see and hear: its title and timed length,
 * its kind (night, turn, win), the day or night label and the names of the narration clips. Only
 * NarrationClips reads the game state, to pick cues by the roles still alive. A new step needs a
 * look at each switch, since those with a default accept it silently and fall back to false or to
 * no clips.
 */
#include "server/game/step_table.h"

#include <algorithm>

namespace server::game {

using S = wire::Step;

// The values follow the field order of StepFacts: title, action_time, turn, vote, defence, order,
// with trailing ones left at false. So 30, true, false, true on a defence step means 30 seconds, a
// turn, no vote and a defence. There is no default label, which lets a compiler warn about an
// unlisted step.
StepFacts FactsOf(wire::Step step) {
  switch (step) {
    case S::Joined: return {"", 0};
    case S::InGame: return {"شروع بازی", 3};
    case S::Started: return {"معارفه", 30, true};
    case S::Inquiry: return {"استعلام", 10};
    case S::EarlyDay: return {"روز", 5};
    case S::SkipEarlyDay: return {"روز", 3};
    case S::NewRound: return {"صحبت", 40, true};
    case S::Talking: return {"صحبت", 40, true};
    case S::Challenge: return {"چالش", 20, true};
    case S::Chaos: return {"هرج و مرج", 40};
    case S::ChaosDecision: return {"هرج و مرج", 10};
    case S::KeeperChoose: return {"بمب", 10};
    case S::Gunup: return {"تفنگ", 10, false, false, false, true};
    case S::Zodiakletter: return {"نامه زودیاک", 8};
    case S::Gunshot: return {"شلیک", 4, false, false, false, true};
    case S::GuessCode: return {"بمب", 15, false, false, false, true};
    case S::BombDefused: return {"بمب", 3};
    case S::BombExploded: return {"بمب", 3};
    case S::ReadyForJudgement: return {"رای گیری", 2};
    case S::FirstPrimaryJudgement: return {"رای گیری", 6, false, true};
    case S::PrimaryJudgement: return {"رای گیری", 6, false, true};
    case S::FirstPreExileTalking: return {"دفاع", 30, true, false, true};
    case S::PreExileTalking: return {"دفاع", 30, true, false, true};
    case S::PrimaryJudgementEnd: return {"رای گیری", 2};
    case S::PreExileTalkingEnd: return {"دفاع", 2};
    case S::FirstSecondaryJudgement: return {"رای خروج", 6, false, true};
    case S::SecondaryJudgement: return {"رای خروج", 6, false, true};
    case S::LastCardSelection: return {"کارت آخر", 15};
    case S::SecondaryJudgementEnd: return {"وصیت", 25};
    case S::EndDay: return {"پایان روز", 2};
    case S::FirstMafiaNight: return {"شب معارفه", 20};
    case S::IndependentsNight: return {"شب", 15};
    case S::GuardNight: return {"شب", 15};
    case S::NormalMafiaNight: return {"شب", 25};
    case S::NormalCitizenNight: return {"شب", 25};
    case S::EndNight: return {"پایان شب", 2};
    case S::DarksWon: return {"پایان بازی", 15};
    case S::WhitesWon: return {"پایان بازی", 15};
    case S::IndependentWon: return {"پایان بازی", 15};
  }
  // A value outside the cases above gets the StepFacts defaults: an empty title and 5 seconds.
  return {};
}

bool IsNightStep(wire::Step step) {
  switch (step) {
    case S::FirstMafiaNight:
    case S::IndependentsNight:
    case S::GuardNight:
    case S::NormalMafiaNight:
    case S::NormalCitizenNight:
    case S::EndNight:
      return true;
    default:
      return false;
  }
}

// Wider than the turn flag of FactsOf: LastCardSelection and SecondaryJudgementEnd count as a turn
// here while their flag stays false, so the two are not interchangeable.
bool IsTurnStep(wire::Step step) {
  switch (step) {
    case S::Started:
    case S::NewRound:
    case S::Talking:
    case S::Challenge:
    case S::FirstPreExileTalking:
    case S::PreExileTalking:
    case S::LastCardSelection:
    case S::SecondaryJudgementEnd:
      return true;
    default:
      return false;
  }
}

bool IsWinStep(wire::Step step) { return step == S::DarksWon || step == S::WhitesWon || step == S::IndependentWon; }

// Round 0 has a name of its own only by day. Rounds 1 to 10 use the ordinal at round - 1, so round
// 3 by day gives "روز سوم"; anything else is written in digits, as round 11 at night gives "شب
// 11".
std::string GameTimeText(int round, bool night) {
  static const char* kOrdinals[] = {"اول", "دوم", "سوم", "چهارم", "پنجم", "ششم", "هفتم", "هشتم", "نهم", "دهم"};
  if (!night && round == 0) return "روز معارفه";
  std::string word = round >= 1 && round <= 10 ? kOrdinals[round - 1] : std::to_string(round);
  return std::string(night ? "شب " : "روز ") + word;
}

namespace {
// roleClips of the room: a role (or team act) key to its clip.
std::string RoleClip(const std::string& key) {
  static const std::pair<const char*, const char*> kClips[] = {
      {"Nostra", "nostraAsk"},       {"Kane", "kaneAsk"},           {"Constantine", "constantineAsk"},
      {"Leon", "loenAsk"},           {"Guard", "guardAsk"},         {"Gunner", "gunnerAsk"},
      {"Commander", "commanderAsk"}, {"Reporter", "reporterAsk"},   {"Natasha", "natashaAsk"},
      {"Strongman", "strongmanAsk"}, {"Keeper", "keeperAsk"},       {"Sherlock", "sherlockAsk"},
      {"Detective", "detectiveAsk"}, {"Lawyer", "lawyerAsk"},       {"Hunter", "hunterAsk"},
      {"Jack", "jackAsk"},           {"Pro", "proAsk"},             {"Ocean", "oceanAsk"},
      {"Bodyguard", "bodyguardAsk"}, {"Doctor", "doctorAsk"},       {"DarksShot", "darksShot"},
      {"DarksBuy", "darksBuy"},      {"DarksSixSense", "darksSixSense"}};
  for (const auto& [k, clip] : kClips)
    if (key == k) return clip;
  // A key without a clip gives an empty string, which the citizen night below filters out.
  return "";
}

// True only while a living seat has the role, so a dead player's cue is left out.
bool Holds(const GameState& state, const char* role) {
  return std::any_of(state.seats.begin(), state.seats.end(),
                     [&](const Seat& s) { return s.role == role && s.Alive(); });
}
}  // namespace

// These are the steps whose list in NarrationClips holds alternatives or per-role cues and not a
// sequence. If a step's list changes from one kind to the other, this test has to change with it.
bool LastsLongestClip(wire::Step step) {
  return step == S::NewRound || step == S::Talking || step == S::Challenge || step == S::NormalCitizenNight;
}

std::vector<std::string> NarrationClips(wire::Step step, const std::string& response, const GameState& state) {
  switch (step) {
    case S::Started: return {"blindDaySound"};
    case S::Inquiry: return {"inquirySound"};
    case S::NewRound: return {"ItIsDay1", "ItIsDay2", "ItIsDay3"};
    case S::Talking:
    case S::Challenge: return {"nextSound1", "nextSound2"};
    case S::Chaos: return {"chaos"};
    case S::KeeperChoose: return {"keeperAsk"};
    // Only the exact answer "Agreed" counts as agreement; any other response, an empty one
    // included, plays keeperDeclined. The code prompt follows in both cases.
    case S::GuessCode: return {response == "Agreed" ? "keeperAgreed" : "keeperDeclined", "bombcodeAsk"};
    case S::BombExploded: return {"ambulance"};
    case S::ReadyForJudgement: return {"readyForJudgement"};
    case S::FirstPreExileTalking: return {"Befarmaeid"};
    case S::PreExileTalking: return {"thanksSound"};
    case S::PrimaryJudgementEnd: return {"primaryJudgementEnd"};
    case S::PreExileTalkingEnd: return {"exileJudgementEnd"};
    case S::LastCardSelection: return {"lastCardSound"};
    case S::SecondaryJudgementEnd: return {"vasiatSound"};
    case S::EndDay: return {"ItIsNight1"};
    case S::FirstMafiaNight: {
      std::vector<std::string> clips = {"blindDayFinished", "blindNightMafia"};
      if (Holds(state, "Nostra")) clips.push_back("nostraAsk");
      return clips;
    }
    case S::IndependentsNight: return {RoleClip(response)};
    case S::GuardNight: return {"guardAsk"};
    case S::NormalMafiaNight: {
      // The Lawyer's and Natasha's cues play on their own phones after the wake-up call.
      std::vector<std::string> clips = {"wakeupMafia"};
      // This step's clips count as a sequence, so at most one of the two private cues is added;
      // with both roles alive it is lawyerAsk.
      if (Holds(state, "Lawyer")) clips.push_back("lawyerAsk");
      else if (Holds(state, "Natasha")) clips.push_back("natashaAsk");
      return clips;
    }
    case S::NormalCitizenNight: {
      // Each waking role hears its own cue at once: the step waits for the longest of them.
      std::vector<std::string> clips;
      for (const auto& s : state.seats) {
        // A role spelled "Gaurd" is looked up under the clip table's "Guard"; without the mapping
        // its cue would be missing from the list and the step could be timed too short.
        std::string clip = RoleClip(s.role == "Gaurd" ? "Guard" : s.role);
        if (s.Alive() && !clip.empty()) clips.push_back(clip);
      }
      return clips;
    }
    case S::DarksWon: return {"gameOver", "darksWon"};
    case S::WhitesWon: return {"gameOver", "whitesWon"};
    case S::IndependentWon: return {"gameOver", "independentWon"};
    default: return {};
  }
}

}  // namespace server::game
