// The "states" handler: intake, the prologue every step begins with, the seat procedures the steps
// share, and the dispatch to the day, night and game-end tables.
#include <charconv>
#include <random>

#include "engine/engine.h"
#include "foundation/format/internal_helper.h"
#include "foundation/records/json_mapping.h"
#include "platform/log/log.h"
#include "platform/realtime/message_check.h"
#include "platform/voice/service.h"
#include "room/room_phases.h"

namespace room {

namespace keys = foundation::keys;

namespace {
// The rest state of a seat's like and dislike marks (the scene starts them there).
constexpr const char* kMarkHidden = "Hidden";

// "معارفه" (the introduction) is round 0; anything else must be a decimal number.
std::optional<int32_t> RoundNumber(const std::string& text) {
  if (text == "معارفه") return 0;
  int32_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

}  // namespace

void LoadingRoom::OnStatesMessage(const realtime::Message& message) {
  // 2.
  const std::shared_ptr<const General> record = realtime::RecordOf(message);
  const General& general = *record;
  const Data empty;
  const Data& data = general.data ? *general.data : empty;
  // A step delivered again after a reconnection is the step already running: applying it twice
  // would replay its narration and restart its timer.
  // Each step has its own checksum, so the same checksum in the same message is that redelivery.
  if (data.checksum && !data.checksum->empty() && data.currentState) {
    if (message.data == _appliedStep) return;
    _appliedStep = message.data;
  }
  // 1. The clock restarts with every step.
  _spentTime = 0;
  spentTime->text = foundation::InternalHelper::SpentTime(_spentTime);
  auto& prefs = store();
  // 3. Not yet in the running game: the roster brings this client in.
  if (prefs.GetString(keys::kStep) == wire::Name(wire::Step::Joined)) {
    _listsChecked = false;
    StartRoutine(GetList());
    return;
  }
  // 4. No step, or a paused friendly game: the whole message is dropped.
  if (!data.currentState || !allowRunManager) return;
  ++_stepNumber;
  Phases phases{*this, data};
  phases.Prologue();
  // 17.
  std::optional<wire::Step> step = data.state ? wire::StepNamed(*data.state) : std::nullopt;
  if (step) phases.Dispatch(*step);
}

void LoadingRoom::Phases::Prologue() {
  auto& p = prefs();
  // 5. Seat tints: a red frame (a revealed side) survives every step.
  for (size_t i = 0; i < r.playersAvatar.size(); ++i) {
    if (r.playersAvatar[i]) r.playersAvatar[i]->color = engine::Color::White();
    if (i < r.playersFrames.size() && r.playersFrames[i] && !IsRed(r.playersFrames[i]))
      r.playersFrames[i]->color = engine::Color::White();
  }
  // 6. The step's record.
  const auto& state = *d.currentState;
  if (state.step) p.SetString(keys::kGameStep, *state.step);
  if (state.time) p.SetString(keys::kTime, *state.time);
  if (d.current_round) {
    if (auto n = RoundNumber(*d.current_round)) {
      p.SetInt(keys::kRound, *n);
      _currentRound = *n;
    } else {
      // A round we cannot read keeps the last one rather than leaving the step half applied.
      platform::log::Warning("\"states\": round \"" + *d.current_round + "\" is not a number");
    }
  }
  if (d.state) p.SetString(keys::kStep, *d.state);
  p.SetString(keys::kChecksum, d.checksum.value_or(""));
  p.SetInt(keys::kSpeakerID, d.speakerID.value_or(0));
  p.SetInt(keys::kSuspectID, d.suspectID);
  p.SetInt(keys::kJudgementRound, d.judgement_round);
  p.DeleteKey(keys::kVoteOn);
  p.DeleteKey(keys::kVoteFor);
  p.SetInt(keys::kVotesFor, 0);
  // 7.
  r.abilityBox->SetActive(false);
  for (engine::Object* slot : {r.ability1, r.ability2, r.ability3})
    if (auto* b = slot->Get<engine::Button>()) b->interactable = true;
  for (const char* child : {"Nostra/Dark", "Nostra", "Detective", "Detective/Positive", "Godfather"})
    if (auto* o = r.additionalBox->TryFind(child)) o->SetActive(false);
  r.additionalBox->SetActive(false);
  // 8. Both voice devices closed until the step's timed part opens what it allows.
  if (auto* v = r.voice()) {
    v->MuteInput(true);
    v->MuteOutput(true);
  }
  // 9.
  if (!d.on_judgement) r.upTitle->text = state.step.value_or("");
  if (state.time) r.GameTime->text = *state.time;
  // 10. Every gate closed.
  r.CanLikeCheck(false);
  r.CanDisLikeCheck(false);
  r.CanChallengeCheck(false);
  r.CanNextCheck(false);
  r.CanVoteCheck(false);
  r.CanInquiryCheck(false);
  r.LinkPlayersNightVoid(false, false, false, std::nullopt);
  r.StartRoutine(r.Telemetry());
  // 11.
  r.finalLastCard->SetActive(false);
  r.dayClickBox->SetActive(false);
  r.infoBox->SetActive(false);
  r.lastCardsBox->SetActive(false);
  r.loop->SetActive(false);
  if (r.loop->parent() != r.playing) r.playing->AddChild(r.loop->Detach());
  // The likes and dislikes answered the last step's speaker: a new step clears them from the seats.
  ClearGestureMarks();
  // 12. Each seat's side and state; the role frame's tint tells the side.
  if (d.states) {
    for (size_t k = 0; k < d.states->size(); ++k) {
      const Players& seat = (*d.states)[k];
      int32_t s = static_cast<int32_t>(k);
      p.SetString(keys::Player(s), seat.side.value_or(""));
      p.SetString(keys::PlayerState(s), seat.state.value_or(""));
      if (auto* frame = Child(s, "Role Frame"))
        if (auto* image = frame->Get<engine::Image>())
          image->color = seat.side == "white" ? kWhiteRole : seat.side == "dark" ? kDarkRole : kIndependentRole;
    }
  }
  // 13.
  r.alarmLayer->SetActive(false);
  r.fadeLayer->SetActive(false);
  // 14. The only voice join of a ranked room.
  if (!r._isJoined) r.JoinVoice();
  r.FollowNightVoice(true);
  // 15. A watcher follows every step with the host's panel.
  if (Watcher()) {
    r.StartRoutine(r.LinkForAdmin());
    for (const char* name : {"Mic", "Show", "Continue", "Pause"}) {
      engine::Object* o = r.watcherPanel->TryFind(name);
      if (!o) continue;
      o->SetActive(true);
      if (auto* b = o->Get<engine::Button>()) b->interactable = std::string(name) == "Show" || std::string(name) == "Pause";
    }
    p.SetInt(keys::kAlive, 1);
    _disconnected = false;
    _inGame = true;
    _canCount = true;
    _stop = false;
    r._isJoined = true;
  }
  // 16. Out of the game: no clicks left.
  if (!Alive() && _inGame) {
    r.LinkPlayersNightVoid(false, false, false, std::nullopt);
    r.LinkPlayersDayVoid(false);
    _inGame = false;
  }
}

void LoadingRoom::Phases::Dispatch(wire::Step step) {
  // The first "in_game" starts the game on this client; a later one is only its prologue.
  if (step == wire::Step::InGame) {
    if (!_inGame) {
      DayVideo();
      _inGame = true;
      TimeThePhase();
    }
    return;
  }
  if (DayStep(step) || NightStep(step)) return;
  EndStep(step);
}

// ---- seat procedures ---------------------------------------------------------------------------

bool LoadingRoom::Phases::IsRed(const engine::Image* image) {
  return image && engine::SquaredDistance(image->color, engine::Color::Red()) < 9.99999944e-11f;
}

engine::Object* LoadingRoom::Phases::Child(int32_t seat, const char* path) const {
  if (seat < 0 || seat >= Seats() || !r.playersObjects[static_cast<size_t>(seat)]) return nullptr;
  return r.playersObjects[static_cast<size_t>(seat)]->TryFind(path);
}

void LoadingRoom::Phases::ShowChild(int32_t seat, const char* path, bool shown) const {
  if (auto* o = Child(seat, path)) o->SetActive(shown);
}

void LoadingRoom::Phases::Highlight(int32_t seat, bool red_test) {
  for (size_t i = 0; i < r.playersAvatar.size(); ++i) {
    engine::Image* frame = i < r.playersFrames.size() ? r.playersFrames[i] : nullptr;
    bool lit = static_cast<int32_t>(i) == seat && (!red_test || !IsRed(frame));
    if (r.playersAvatar[i]) r.playersAvatar[i]->color = lit ? engine::Color::White() : kGrey;
    if (frame && !IsRed(frame)) frame->color = engine::Color::White();
  }
}

void LoadingRoom::Phases::Marker(int32_t seat, bool speak) {
  if (seat < 0 || seat >= Seats() || !r.playersObjects[static_cast<size_t>(seat)]) {
    platform::log::Warning("\"states\": no seat " + std::to_string(seat) + " for the marker");
    return;
  }
  if (speak) ShowChild(seat, "Speak", true);
  engine::Object* holder = r.playersObjects[static_cast<size_t>(seat)];
  if (r.loop->parent() != holder) holder->AddChild(r.loop->Detach());
  // The marker rings the seat's picture: where the seat's frame sits in it (the seat's origin is
  // not its picture in every seat template).
  engine::RectTransform& at = r.loop->rect;
  at.x = at.y = 0;
  if (engine::Object* frame = holder->TryFind("Frame")) {
    at.anchor_min_x = frame->rect.anchor_min_x;
    at.anchor_min_y = frame->rect.anchor_min_y;
    at.anchor_max_x = frame->rect.anchor_max_x;
    at.anchor_max_y = frame->rect.anchor_max_y;
    at.x = frame->rect.x;
    at.y = frame->rect.y;
  }
  r.loop->SetActive(true);
}

void LoadingRoom::Phases::Bury(const Models::Response::Array<Players>& list, bool recolour) {
  if (!list) return;
  for (const Players& dead : *list) {
    if (!dead.order) continue;
    int32_t s = *dead.order;
    ShowChild(s, "Grave", true);
    ShowChild(s, "Avatar", false);
    ShowChild(s, "Role Frame", false);
    ShowChild(s, "Ring", false);
    if (recolour && s >= 0 && static_cast<size_t>(s) < r.playersFrames.size()) {
      engine::Image* frame = r.playersFrames[static_cast<size_t>(s)];
      if (frame && !IsRed(frame)) frame->color = engine::Color::Black();
    }
    if (s == Me()) {
      _inGame = false;
      prefs().SetInt(keys::kAlive, 0);
      prefs().SetInt(keys::kIsSpeaker, 0);
      _stop = true;
    }
  }
}

void LoadingRoom::Phases::OwnTurnRule() {
  if (SpeakerID() == Me()) {
    if (Silenced()) {
      r.StartRoutine(r.GoNext());
    } else {
      r.CanNextCheck(true);
      r.LinkPlayersDayVoid(true);
    }
  } else {
    r.CanLikeCheck(true);
    r.CanDisLikeCheck(true);
    r.LinkPlayersDayVoid(false);
  }
}

void LoadingRoom::Phases::ChallengePermission() {
  if (SpeakerID() != Me() && !prefs().HasKey(keys::kSilenced)) r.CanChallengeCheck(true);
}

void LoadingRoom::Phases::DefenceTurnRule(int32_t seat) {
  if (Me() != seat || !Alive()) return;
  if (Silenced()) {
    r.StartRoutine(r.GoNext());
  } else {
    r.CanNextCheck(true);
    r.LinkPlayersDayVoid(true);
  }
}

void LoadingRoom::Phases::VoteOpening(const char* kind) {
  if (Me() != d.onVoteID && Alive()) r.CanVoteCheck(true);
  DayVideo();
  prefs().SetString(keys::kVoteOn, kind);
}

void LoadingRoom::Phases::AnnouncePlayerId() {
  Models::Response::Activity activity;
  activity.player = Me();
  activity.action = r.voice() ? r.voice()->player_id() : std::string();
  activity.additional = prefs().GetString(keys::kName);
  r.PublishActivity(std::string(wire::Name(wire::StateKind::PlayerId)), std::nullopt, activity);
}

void LoadingRoom::Phases::AvatarsBack(bool only_without_grave) {
  for (int32_t s = 0; s < Seats(); ++s) {
    ShowChild(s, "Role Frame", false);
    ShowChild(s, "Ring", false);
    engine::Object* grave = Child(s, "Grave");
    ShowChild(s, "Avatar", !only_without_grave || !grave || !grave->active_self());
  }
}

// The sky and its icon change together: no sun over the night sky (the night begins with "end_day"),
// no moon over the day's.
void LoadingRoom::Phases::DayVideo() {
  r._night->object()->SetActive(false);
  r._night->Stop();
  r._day->object()->SetActive(true);
  r._day->Play();
  Sun();
}

void LoadingRoom::Phases::NightVideo() {
  r._day->object()->SetActive(false);
  r._day->Stop();
  r._night->object()->SetActive(true);
  r._night->Play();
  Moon();
}

void LoadingRoom::Phases::ClearGestureMarks() {
  for (int32_t s = 0; s < Seats(); ++s)
    for (const char* mark : {"Like", "Dislike"})
      if (engine::Object* o = Child(s, mark))
        if (auto* animator = o->Get<engine::Animator>(); animator && animator->current_state != kMarkHidden)
          animator->Play(kMarkHidden);
}

void LoadingRoom::Phases::Sun() { r.dayTime->sprite = r.sun; }
void LoadingRoom::Phases::Moon() { r.dayTime->sprite = r.moon; }

// ---- narration forms ---------------------------------------------------------------------------

void LoadingRoom::Phases::Narrate(const Clip& clip) {
  r.StartRoutine(r.PlaySound(clip, d.actionTime, true, r._stepNumber));
}

void LoadingRoom::Phases::NarrateSequence(std::vector<Clip> clips, std::vector<std::string> times) {
  r.StartRoutine(r.PlaySound(std::move(clips), d.actionTime, std::move(times), true, r._stepNumber));
}

void LoadingRoom::Phases::Cue(const Clip& clip) { r.StartRoutine(r.PlaySound(clip, 0, false)); }

void LoadingRoom::Phases::TimeThePhase() { r.StartRoutine(r.Manager(d.actionTime, r._stepNumber)); }

LoadingRoom::Clip LoadingRoom::Phases::RoleClip(const std::string& key) const {
  auto it = r.roleClips.find(key);
  if (it == r.roleClips.end()) {
    platform::log::Warning("no narration for \"" + key + "\"");
    return nullptr;
  }
  return it->second;
}

LoadingRoom::Clip LoadingRoom::Phases::AnyOf(const std::vector<Clip>& clips, size_t among) const {
  size_t n = std::min(among, clips.size());
  if (n == 0) return nullptr;
  static std::mt19937 pick{std::random_device{}()};
  return clips[std::uniform_int_distribution<size_t>(0, n - 1)(pick)];
}

// ---- music -------------------------------------------------------------------------------------

void LoadingRoom::Phases::StopMusic() { r.backgroundMusic->Stop(); }

void LoadingRoom::Phases::PlayMusic(const Clip& clip) {
  r.backgroundMusic->clip = clip;
  r.backgroundMusic->Play();
}

void LoadingRoom::Phases::PlayBackgroundMusic() {
  // Before any step gave it a clip, the background music is the night's.
  if (!r.backgroundMusic->clip) r.backgroundMusic->clip = r.nightMusic;
  r.backgroundMusic->Play();
}

}  // namespace room
