/*
 * Carries out the run-time side of the input, animation and audio components. The setters store
 * the new value, mark the engine dirty and then call their listeners, so a handler reads the new
 * state. Time comes from the engine through the component's object; outside a running scene it
 * reads 0 and nothing is marked. Animator callbacks travel as routines owned by the listening
 * behaviour, so they stop with it.
 */
#include "engine/components.h"

#include <algorithm>

#include "engine/behaviour.h"
#include "engine/engine.h"
#include "engine/object.h"

namespace engine {

namespace {
double EngineNow(const Component& c) {
  Object* o = c.object();
  return o && o->engine() ? o->engine()->now() : 0.0;
}
void Dirty(const Component& c) {
  if (c.object() && c.object()->engine()) c.object()->engine()->MarkDirty();
}
}  // namespace

// One hook for the whole process, built on first use. While it is unset, sources still keep their
// timing.
AudioHook& audio_hook() {
  static AudioHook hook;
  return hook;
}

bool Button::Click() {
  if (!interactable || !object() || !object()->active_in_hierarchy()) return false;
  onClick.Invoke();
  return true;
}

void InputField::SetTextFromUser(const std::string& value) {
  if (!interactable) return;
  std::string v = value;
  if (content_type == ContentType::Integer || content_type == ContentType::Phone) {
    // Done before the limit, so dropped characters use up none of it: "12a34" with a limit of 3
    // becomes "123".
    v.erase(std::remove_if(v.begin(), v.end(), [](unsigned char c) { return c < '0' || c > '9'; }), v.end());
  }
  if (character_limit > 0) {
    // Count code points, not bytes: Persian letters are two bytes in UTF-8.
    size_t count = 0, i = 0;
    for (; i < v.size(); ++i) {
      // Continuation bytes (10xxxxxx) are not counted, so the cut falls between characters: three
      // two-byte letters with a limit of 2 are cut at i = 4.
      if ((static_cast<unsigned char>(v[i]) & 0xC0) != 0x80) {
        if (count == static_cast<size_t>(character_limit)) break;
        ++count;
      }
    }
    v.resize(i);
  }
  text = v;
  Dirty(*this);
  onValueChanged.Invoke(text);
}

// An index out of range is ignored. Selecting the current option again still calls the listeners,
// unlike Toggle::Set.
void Dropdown::Select(int index) {
  if (index < 0 || index >= static_cast<int>(options.size())) return;
  value = index;
  Dirty(*this);
  onValueChanged.Invoke(value);
}

std::string Dropdown::selected_text() const {
  return value >= 0 && value < static_cast<int>(options.size()) ? options[value] : std::string{};
}

std::shared_ptr<Sprite> Dropdown::image_of(int index) const {
  return index >= 0 && index < static_cast<int>(images.size()) ? images[index] : nullptr;
}

void Animator::Play(const std::string& state) {
  current_state = state;
  state_started = EngineNow(*this);
  // Counted before Notify, which gives the number to the routines waiting for the end. A later
  // Play, even of the same state, makes their number stale and they finish silently.
  ++plays_;
  Dirty(*this);
  Notify(state);
}

// A state without a listed length counts as 0 seconds, so its end is reported after a zero wait.
double Animator::LengthOf(const std::string& state) const {
  auto it = lengths.find(state);
  return it == lengths.end() ? 0.0 : it->second;
}

namespace {

// A routine runs at once up to its first wait, so the wait comes before the handler to keep it out
// of the Play call. The parameters are copies because the routine outlives its caller.
Routine DeliverPlayed(AnimatorListeners::Handler handler, std::string state) {
  co_await seconds(0);
  handler(state);
}

// The animator is reached through its object, which may be destroyed while the state plays.
Routine DeliverEnded(ObjectRef animator_object, const Animator* animator, uint64_t play,
                     AnimatorListeners::Handler handler, std::string state, double length) {
  co_await seconds(length);
  auto holder = animator_object.lock();
  // The raw pointer is only compared until the object proves to be alive and still holding this
  // animator; reading play_count earlier could touch freed memory.
  if (!holder || holder->pending_destroy() || holder->Get<Animator>() != animator) co_return;
  if (animator->play_count() != play) co_return;
  handler(state);
}

// Judged by the object reference alone, since the entry's owner pointer may already dangle.
bool Gone(const AnimatorListeners::Entry& e) {
  auto o = e.owner_object.lock();
  return !o || !o->engine();
}

}  // namespace

void Animator::Notify(const std::string& state) {
  auto drop = [](std::vector<AnimatorListeners::Entry>& v) { std::erase_if(v, Gone); };
  // Must come before the loops below, which call through the owner pointers.
  drop(listeners_.played);
  drop(listeners_.ended);
  if (listeners_.played.empty() && listeners_.ended.empty()) return;
  // Copies: a handler run later may add or remove listeners.
  for (auto e : listeners_.played) e.owner->StartRoutine(DeliverPlayed(e.handler, state));
  ObjectRef self = object() ? object()->ref() : ObjectRef{};
  for (auto e : listeners_.ended)
    e.owner->StartRoutine(DeliverEnded(self, this, plays_, e.handler, state, LengthOf(state)));
}

// An owner without an object leaves an empty reference, and its entry is dropped at the next Play.
void Animator::OnStatePlayed(Behaviour& owner, AnimatorListeners::Handler handler) {
  listeners_.played.push_back({&owner, owner.object() ? owner.object()->ref() : ObjectRef{}, std::move(handler)});
}

void Animator::OnStateEnded(Behaviour& owner, AnimatorListeners::Handler handler) {
  listeners_.ended.push_back({&owner, owner.object() ? owner.object()->ref() : ObjectRef{}, std::move(handler)});
}

void Animator::RemoveStateListeners(const Behaviour& owner) {
  auto mine = [&](const AnimatorListeners::Entry& e) { return e.owner == &owner; };
  std::erase_if(listeners_.played, mine);
  std::erase_if(listeners_.ended, mine);
}

bool Animator::GetBool(const std::string& name) const {
  auto it = bools.find(name);
  return it != bools.end() && it->second;
}

bool Animator::HasState(const std::string& state) const {
  return std::find(states.begin(), states.end(), state) != states.end();
}

void AudioSource::Play() {
  if (!clip) return;
  started_ = EngineNow(*this);
  length_ = clip->length;
  playing_ = true;
  // A muted source skips only the hook; its timing is already set, so isPlaying still answers.
  if (audio_hook().on_play && !mute) audio_hook().on_play(*this, *clip);
}

// Leaves the source's own clip and timing alone, so isPlaying and time do not reflect a one-shot.
void AudioSource::PlayOneShot(std::shared_ptr<AudioClip> one_shot) {
  if (!one_shot) return;
  if (audio_hook().on_play && !mute) audio_hook().on_play(*this, *one_shot);
}

void AudioSource::Stop() {
  if (playing_ && audio_hook().on_stop) audio_hook().on_stop(*this);
  playing_ = false;
}

bool AudioSource::isPlaying() const {
  if (!playing_) return false;
  if (loop) return true;
  // playing_ stays set when a clip runs out, so the end is worked out from the time: started at 10
  // with length 2.5, it plays until 12.5.
  return EngineNow(*this) < started_ + length_;
}

double AudioSource::time() const { return playing_ ? EngineNow(*this) - started_ : 0.0; }

void Toggle::Set(bool on) {
  // Without this, a handler that sets the toggle to the value it was just given would call itself
  // without end.
  if (isOn == on) return;
  isOn = on;
  Dirty(*this);
  onValueChanged.Invoke(isOn);
}

}  // namespace engine
