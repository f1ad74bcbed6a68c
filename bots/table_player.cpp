/*
 * Plays one seat at the table by reading the shared store and pressing whatever the room currently
 * offers. Act is the entry point, written to be called again and again: it notes the step, takes
 * any picture that is due, computes the moment, and then lets hosting, the player's own turn or
 * the single answers act on it. Decided limits an answer to one roll per moment, and Reseed ties
 * that roll to the seed and the place in the game. Presses go through the widgets, so a press that
 * fails raises ScriptFailure.
 */
#include "bots/table_player.h"

#include "bots/screen_driver.h"
#include "engine/components.h"
#include "engine/engine.h"
#include "engine/object.h"
#include "foundation/format/store_keys.h"
#include "platform/audio/headless.h"
#include "platform/log/log.h"
#include "platform/prefs/prefs.h"
#include "room/room_controller.h"
#include "services/client_services.h"

namespace bots {

namespace keys = foundation::keys;

namespace {
// How long a speaker waits for the room to open its microphone (after the step's narration) before
// passing the turn without a word.
constexpr double kMicrophoneWait = 10.0;
// A step's picture waits for its panels and marks to settle.
constexpr double kShotSettle = 1.0;
// Targets one look after another within a step, at most.
constexpr int kMaxTargetsPerStep = 3;
}  // namespace

// The seed is kept beside the generator because Reseed mixes it in anew for each decision. The
// speech bank may be null, in which case the player passes its turns without a line.
TablePlayer::TablePlayer(services::ClientServices& services, ScreenDriver& driver, uint32_t seed,
                         const SpeechBank* speech)
    : services_(services), driver_(driver), seed_(seed), rng_(seed), speech_(speech) {}

bool TablePlayer::IsWinStep(const std::string& step) {
  return step == "darks_won" || step == "whites_won" || step == "independent_won";
}

// Besides naming the picture's kind, this gates NightTalk and the choice of target seats in Act,
// so a night step left out here would get neither.
bool TablePlayer::IsNightStep(const std::string& step) {
  return step == "first_mafia_night" || step == "normal_mafia_night" || step == "independents_night" ||
         step == "guard_night" || step == "normal_citizen_night";
}

// Groups steps for pictures, one picture per group. A step outside the groups, such as "gunup",
// gives "" and gets no picture of its own.
std::string TablePlayer::KindOf(const std::string& step) {
  if (step == "started" || step == "new_round" || step == "talking" || step == "challenge") return "day-turn";
  if (step == "first_primary_judgement" || step == "primary_judgement" || step == "first_secondary_judgement" ||
      step == "secondary_judgement")
    return "vote";
  if (step == "first_pre_exile_talking" || step == "pre_exile_talking" || step == "secondary_judgement_end")
    return "defence";
  if (step == "last_card_selection") return "last-card";
  if (IsNightStep(step)) return "night";
  if (IsWinStep(step)) return "win";
  return "";
}

// Identifies one situation in which decisions are made once. A change in any of the six values
// makes a new moment, so a new suspect within the same step, for example, opens a fresh vote.
std::string TablePlayer::Moment() const {
  auto& s = services_.store;
  return s.GetString(keys::kStep) + "|" + s.GetString(keys::kChecksum) + "|" + s.GetString(keys::kGameStep) + "|" +
         std::to_string(s.GetInt(keys::kSpeakerID)) + "|" + std::to_string(s.GetInt(keys::kVoteFor)) + "|" +
         std::to_string(s.GetInt(keys::kSuspectID));
}

// Returns true when this kind was already handled in the present moment. The first call records
// it, reseeds and returns false, so merely asking uses up the decision. Callers therefore test
// that the widget is pressable first and roll Chance last: a button that appears late still gets
// its roll, and a roll that fails is not repeated on the next frame.
bool TablePlayer::Decided(const std::string& kind) {
  if (!decided_.insert(moment_ + "#" + kind).second) return true;
  Reseed(kind);
  return false;
}

// Draws depend on the seed, the step, its running number and the kind, not on how many draws came
// before. Frame timing or an extra roll elsewhere therefore does not shift later choices, while
// players with different seeds still choose differently.
void TablePlayer::Reseed(const std::string& kind) {
  const std::string key = step_ + "#" + std::to_string(step_count_) + "#" + kind;
  std::vector<uint32_t> words = {seed_};
  for (unsigned char c : key) words.push_back(c);
  std::seed_seq mix(words.begin(), words.end());
  rng_.seed(mix);
}

std::string TablePlayer::TraceOf(const std::string& step) const {
  auto& s = services_.store;
  return step + " speaker " + std::to_string(s.GetInt(keys::kSpeakerID)) + " suspect " +
         std::to_string(s.GetInt(keys::kSuspectID));
}

// Logs only changes. Seats start as "in_game" and an empty state is read as the same, so a fresh
// table logs nothing. Seat numbers here count from 0, whereas the messages passed to say count
// from 1.
void TablePlayer::TraceSeats() {
  auto& s = services_.store;
  const int seats = s.GetInt(keys::kCurrentPlayers);
  if (static_cast<int>(seat_states_.size()) < seats) seat_states_.resize(static_cast<size_t>(seats), "in_game");
  for (int i = 0; i < seats; ++i) {
    std::string state = s.GetString(keys::PlayerState(i));
    if (state.empty()) state = "in_game";
    if (state == seat_states_[static_cast<size_t>(i)]) continue;
    seat_states_[static_cast<size_t>(i)] = state;
    platform::log::Info("bot: seat " + std::to_string(i) + " " + state);
  }
}

// The draw lies in [0, 1), so p = 0 never succeeds and p = 1 always does.
bool TablePlayer::Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

// n must be at least 1, because n - 1 would wrap around at zero; callers check that their list is
// not empty before they pick.
size_t TablePlayer::PickIndex(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

// Click throws when the button cannot be pressed, so presses_ and the progress line cover only
// presses that went through.
void TablePlayer::Press(const std::string& path, const std::string& what) {
  driver_.Click(path);
  ++presses_;
  if (say) say("table: " + what + " (" + step_ + ")");
}

// For buttons found by walking the seats, where there is a pointer and no path. It does what
// ScreenDriver::Click does, including the dirty mark, and then counts and reports like Press.
void TablePlayer::PressButton(engine::Button& button, const std::string& what) {
  if (!button.Click()) throw ScriptFailure("cannot press " + what);
  driver_.engine().MarkDirty();
  ++presses_;
  if (say) say("table: " + what + " (" + step_ + ")");
}

bool TablePlayer::NightSkyShown() const {
  engine::Object* sky = driver_.Find(controls::kNightSky);
  return sky && sky->active_in_hierarchy();
}

// The kind is marked as seen even when no shoot hook is set.
void TablePlayer::FirstSight(const std::string& kind) {
  if (!seen_kinds_.insert(kind).second) return;
  if (shoot) shoot(kind);
}

// Returns full paths, so a result can go straight to Press; callers cut off the part after the
// last '/' for their messages.
std::vector<std::string> TablePlayer::PressableChildren(const std::string& parent) const {
  std::vector<std::string> out;
  engine::Object* p = driver_.Find(parent);
  if (!p) return out;
  for (auto& child : p->children()) {
    std::string path = parent + "/" + child->name();
    if (driver_.Pressable(path)) out.push_back(path);
  }
  return out;
}

// Prefers the room's own seat list and falls back to the children of the seats node when there is
// no room instance. Positions in the result serve as seat numbers, and entries may be null, so
// empty places must stay in the list rather than be filtered out.
std::vector<engine::Object*> TablePlayer::Seats() const {
  if (auto* room = room::LoadingRoom::instance) return room->playersObjects;
  std::vector<engine::Object*> out;
  if (engine::Object* seats = driver_.Find(controls::kSeats))
    for (auto& seat : seats->children()) out.push_back(seat.get());
  return out;
}

// A seat counts as a target only while its button has a listener; an enabled button that nobody
// listens to would take the click without effect. The number in each pair is the seat's index from
// 0.
std::vector<std::pair<int, engine::Button*>> TablePlayer::TargetSeats() const {
  std::vector<std::pair<int, engine::Button*>> out;
  auto seats = Seats();
  for (size_t i = 0; i < seats.size(); ++i) {
    engine::Object* seat = seats[i];
    auto* button = seat ? seat->Get<engine::Button>() : nullptr;
    if (!button || !button->interactable || !seat->active_in_hierarchy() || button->onClick.listener_count() == 0)
      continue;
    out.emplace_back(static_cast<int>(i), button);
  }
  return out;
}

// Runs on each Act while the next button is pressable. It starts the turn's timers once, may
// accept a challenge, says one line when the microphone opens, and passes the turn when the talk
// time is over.
void TablePlayer::OwnTurn(const std::string& moment) {
  const double now = driver_.engine().now();
  // A new moment restarts the turn: new talk time, and one new line allowed.
  if (turn_ != moment) {
    turn_ = moment;
    Reseed("turn");
    turn_started_ = now;
    spoken_ = false;
    talk_until_ = now + std::uniform_real_distribution<double>(odds.min_talk, odds.max_talk)(rng_);
  }
  // A raised challenge may be accepted by the speaker (the seat's own "Challenge" mark), whenever it
  // comes in the turn.
  {
    std::vector<std::pair<int, engine::Button*>> challengers;
    auto seats = Seats();
    for (size_t i = 0; i < seats.size(); ++i) {
      engine::Object* mark = seats[i] ? seats[i]->TryFind("Challenge") : nullptr;
      auto* b = mark ? mark->Get<engine::Button>() : nullptr;
      if (b && b->interactable && mark->active_in_hierarchy() && b->onClick.listener_count() > 0)
        challengers.emplace_back(static_cast<int>(i), b);
    }
    // The roll is spent only once a challenger is there, so a challenge raised late in the turn
    // still gets its chance. After that single roll, further challenges in the same moment are
    // ignored.
    if (!challengers.empty() && !Decided("accept-challenge") && Chance(odds.accept_challenge)) {
      auto [seat, button] = challengers[PickIndex(challengers.size())];
      PressButton(*button, "challenge of seat " + std::to_string(seat + 1) + " accepted");
    }
  }
  auto* mic = dynamic_cast<audio::HeadlessSource*>(services_.microphone.get());
  bool can_speak = speech_ && !speech_->empty() && mic;
  // Speaking waits until the input is unmuted, since the room may open the microphone some time
  // after the turn begins.
  if (can_speak && !spoken_ && !services_.voice.input_muted()) {
    const SpokenLine& line = speech_->Pick(rng_);
    mic->SetBuffer(line.samples);
    spoken_ = true;
    ++lines_said_;
    // The turn is stretched to fit the line plus a short tail: a 2.5 s line begun at 4.0 keeps the
    // turn until at least 6.8, even if the drawn talk time ended at 5.0.
    talk_until_ = std::max(talk_until_, now + line.seconds() + 0.3);
    if (say) say("table: says " + line.name + " (" + std::to_string(line.seconds()).substr(0, 3) + " s)");
  }
  // Holds the turn past its talk time while a line is still unsaid. With 3 s of talk drawn and the
  // microphone still closed, the turn passes at 10 s instead of 3 s; a player with nothing to say
  // does not wait.
  bool waiting_for_mic = can_speak && !spoken_ && now - turn_started_ < kMicrophoneWait;
  if (now >= talk_until_ && !waiting_for_mic) {
    if (mic) mic->SetSilence();
    Press(controls::kNext, "turn passed");
  }
}

// Awake at night with the microphone open (the dark team's wake): one line to the team.
void TablePlayer::NightTalk() {
  // Decided comes last in these checks, so a closed microphone does not use up the night's line;
  // it can still be said when the microphone opens later in the same moment.
  if (!IsNightStep(step_) || services_.voice.input_muted()) return;
  auto* mic = dynamic_cast<audio::HeadlessSource*>(services_.microphone.get());
  if (!mic || !speech_ || speech_->empty() || Decided("night-talk")) return;
  const SpokenLine& line = speech_->Pick(rng_);
  mic->SetBuffer(line.samples);
  ++lines_said_;
  if (say) say("table: says " + line.name + " at night");
}

// Takes the owner through the start, at most one press per call: pick another seat, name it
// moderator, then start. True means the call was spent on hosting and Act must do nothing else;
// false means there is no start button to press or the game was already started.
bool TablePlayer::Host() {
  constexpr const char* kStart = "Canvas/OwnerPanel/Start";
  constexpr const char* kMakeAdmin = "Canvas/OwnerBox/MakeAdmin";
  if (started_ || !driver_.Pressable(kStart)) return false;
  auto seats = Seats();
  const int own = services_.store.GetInt(keys::kCurrentPlayer);
  // Waits for a full table: with 4 players on 5 seats it returns true without pressing.
  if (seats.empty() || services_.store.GetInt(keys::kCurrentPlayers) < static_cast<int>(seats.size())) return true;
  if (!moderator_named_) {
    if (driver_.Pressable(kMakeAdmin)) {
      Press(kMakeAdmin, "moderator named");
      moderator_named_ = true;
      return true;
    }
    // The moderator must be someone else, so the own seat is left out. MakeAdmin is looked for
    // again on the next call.
    std::vector<std::pair<int, engine::Button*>> others;
    for (size_t i = 0; i < seats.size(); ++i) {
      auto* b = seats[i] ? seats[i]->Get<engine::Button>() : nullptr;
      if (static_cast<int>(i) != own && b && b->interactable && b->onClick.listener_count() > 0)
        others.emplace_back(static_cast<int>(i), b);
    }
    if (others.empty()) return true;
    // Reseeding on each try makes a repeated pick land on the same seat as long as the step and
    // the candidates stay the same, instead of wandering around the table until MakeAdmin can be
    // pressed.
    Reseed("host");
    auto [seat, button] = others[PickIndex(others.size())];
    PressButton(*button, "seat " + std::to_string(seat + 1) + " picked");
    return true;
  }
  Press(kStart, "game started");
  started_ = true;
  return true;
}

void TablePlayer::Act() {
  auto& store = services_.store;
  std::string step = store.GetString(keys::kStep);
  const std::string checksum = store.GetString(keys::kChecksum);
  // The count rises with each new checksum, even when the step's name stays the same, so two
  // "talking" steps in a row draw different choices in Reseed.
  if (checksum != step_checksum_) {
    step_checksum_ = checksum;
    ++step_count_;
  }
  if (step != step_) {
    step_ = step;
    platform::log::Info("bot: step " + TraceOf(step));
    if (IsWinStep(step)) platform::log::Info("bot: result " + step);
    if (IsWinStep(step)) result_ = step;
    std::string kind = KindOf(step);
    // The picture is only scheduled here. If the step changes before it is taken, the schedule is
    // replaced or cleared, and since the kind is not yet marked as seen, a later step of that kind
    // tries again.
    if (!kind.empty() && !seen_kinds_.count(kind)) {
      pending_shot_ = kind;
      pending_shot_at_ = driver_.engine().now() + kShotSettle;
    } else {
      pending_shot_.clear();
    }
  }
  TraceSeats();
  // The night is pictured under the night sky: the first night opens with the day's last clip under
  // the day sky, and the picture waits for the night's own clip.
  const bool sky_ready = pending_shot_ != "night" || NightSkyShown();
  if (!pending_shot_.empty() && driver_.engine().now() >= pending_shot_at_ && sky_ready) {
    FirstSight(pending_shot_);
    pending_shot_.clear();
  }
  // Must be set before any call to Decided below, which keys its answers on it.
  moment_ = Moment();
  if (hosting && Host()) return;

  // While the player holds the turn, only OwnTurn acts; the votes, reactions, abilities and
  // targets below wait until the next button is no longer pressable.
  if (driver_.Pressable(controls::kNext)) {
    OwnTurn(moment_);
    return;
  }
  NightTalk();
  if (driver_.Pressable(controls::kVote) && !Decided("vote")) {
    // The opening candidate and the defenders have their own odds; any other step with a vote
    // button uses the general one.
    const double p = step_ == "first_primary_judgement"     ? odds.vote_first_candidate
                     : step_ == "first_secondary_judgement" ? odds.vote_first_defender
                     : step_ == "secondary_judgement"     ? odds.vote_other_defender
                                                          : odds.vote;
    if (Chance(p)) Press(controls::kVote, "vote");
  }
  if (driver_.Pressable(controls::kInquiry) && !Decided("inquiry") && Chance(odds.inquiry))
    Press(controls::kInquiry, "inquiry");
  if (driver_.Pressable(controls::kChallenge) && !Decided("challenge") && Chance(odds.challenge))
    Press(controls::kChallenge, "challenge");
  if (driver_.Pressable(controls::kLike) && !Decided("like") && Chance(odds.like)) Press(controls::kLike, "like");
  if (driver_.Pressable(controls::kDislike) && !Decided("dislike") && Chance(odds.dislike))
    Press(controls::kDislike, "dislike");
  if (driver_.Pressable(controls::kGun) && !Decided("gun") && Chance(odds.gun)) Press(controls::kGun, "gun up");
  {
    // Only the choices that can be pressed now are collected, so if one of the two is closed the
    // other is taken.
    std::vector<std::string> chaos;
    for (const char* c : {controls::kChaos1, controls::kChaos2})
      if (driver_.Pressable(c)) chaos.push_back(c);
    if (!chaos.empty() && !Decided("chaos")) Press(chaos[PickIndex(chaos.size())], "chaos pick");
  }
  if (auto cards = PressableChildren(controls::kLastCards); !cards.empty() && !Decided("last-card")) {
    Press(cards[PickIndex(cards.size())], "last card");
  }
  if (auto slots = PressableChildren(controls::kAbilityBox); !slots.empty() && !Decided("ability")) {
    // Slots with "shot" in their last path part form a separate group. With one such slot among
    // three, odds.shooting_slot decides whether it is taken outright; otherwise the pick is even
    // over all three, so it can still come up.
    std::vector<std::string> shooting;
    for (const std::string& s : slots)
      if (s.substr(s.rfind('/') + 1).find("shot") != std::string::npos) shooting.push_back(s);
    const bool shoot = !shooting.empty() && Chance(odds.shooting_slot);
    const std::vector<std::string>& from = shoot ? shooting : slots;
    const std::string& slot = from[PickIndex(from.size())];
    Press(slot, "ability slot " + slot.substr(slot.rfind('/') + 1));
  }
  AnswerForms();
  // Seats answer clicks with a target only where a step offers targets; in the day talk a click opens
  // the speaker's box instead.
  if (IsNightStep(step_) || step_ == "gunup" || step_ == "last_card_selection" || step_ == "secondary_judgement_end") {
    // An ability with several charges a night (the Nostra's three inquiries) takes a target per look
    // while the room keeps seats open; a clicked seat closes, and the last charge closes them all.
    if (target_moment_ != moment_) {
      target_moment_ = moment_;
      targets_clicked_ = 0;
    }
    auto seats = TargetSeats();
    if (!seats.empty() && targets_clicked_ < kMaxTargetsPerStep) {
      FirstSight("night-targets");
      // The click's number is part of the key, so the second and third targets get draws of their
      // own. One target is clicked per call, and the open seats are read afresh before the next.
      Reseed("target" + std::to_string(targets_clicked_));
      auto [seat, button] = seats[PickIndex(seats.size())];
      ++targets_clicked_;
      PressButton(*button, "target seat " + std::to_string(seat + 1));
    }
  }
}

}  // namespace bots
