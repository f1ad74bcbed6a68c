/*
 * Turns an animator's state name into opacity, offset, scale and rotation for one frame. LookOf
 * reads the name through ReadLookName, works out how long the state has run, lets true bools hide
 * the object or add a loop, and has Apply compute the numbers. No progress is kept between frames:
 * the result follows from the animator, the time and the size. ConsumeTriggers is the part that
 * changes an animator, so pending triggers must be consumed before LookOf can show their states.
 */
#include "app/animation_look.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_map>

namespace app {

// Splits at separators and where a lower-case letter meets an upper-case one: "MenuShow_Left"
// gives "menu", "show", "left". A run of capitals stays one word, and repeated separators give no
// empty words.
std::vector<std::string> NameWords(const std::string& name) {
  std::vector<std::string> words;
  std::string cur;
  auto flush = [&] {
    if (!cur.empty()) words.push_back(cur);
    cur.clear();
  };
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == ' ' || c == '_' || c == '-' || c == '.' || c == '/') {
      flush();
      continue;
    }
    if (std::isupper(c) && i > 0 && std::islower(static_cast<unsigned char>(name[i - 1]))) flush();
    cur.push_back(static_cast<char>(std::tolower(c)));
  }
  flush();
  return words;
}

namespace {

bool Has(const std::vector<std::string>& words, std::initializer_list<const char*> any) {
  for (auto& w : words)
    for (const char* a : any)
      if (w == a) return true;
  return false;
}

// Fast at first, slow at the end: 0.5 gives 1 - 0.5^3 = 0.875. The clamp also takes the infinite
// time of a settled state to exactly 1.
double EaseOut(double t) { return 1 - std::pow(1 - std::clamp(t, 0.0, 1.0), 3); }

}  // namespace

// Slots lie clockwise, so slot n needs the rest of the circle to reach the top: slot 3 takes (8 -
// 2) % 8 = 6 steps, 270 degrees. The outer modulo turns slot 1's 8 steps into 0.
float WheelRestAngle(int slot) {
  int steps = (kWheelSlots - (slot - 1) % kWheelSlots) % kWheelSlots;
  return static_cast<float>(steps * (360.0 / kWheelSlots));
}

LookName ReadLookName(const std::string& name) {
  // Every animator's state is read every frame; scenes name a few dozen states in all.
  static std::unordered_map<std::string, LookName> read;
  if (auto it = read.find(name); it != read.end()) return it->second;
  // Bounds the memo should names keep changing; a dropped name is simply read again.
  if (read.size() > 4096) read.clear();
  return read.emplace(name, ReadLookNameOnce(name)).first->second;
}

LookName ReadLookNameOnce(const std::string& name) {
  LookName look;
  // Matched on the raw name before the words are split, and only for exactly three characters with
  // a digit from 1 to 8.
  if (name.size() == 3 && name[0] == 'T' && name[1] == 'o' && name[2] >= '1' && name[2] <= '0' + kWheelSlots) {
    look.kind = LookKind::TurnTo;
    look.slot = name[2] - '0';
    return look;
  }
  auto w = NameWords(name);
  if (Has(w, {"left"})) look.side = SlideFrom::Left;
  if (Has(w, {"up", "top"})) look.side = SlideFrom::Up;
  if (Has(w, {"down", "bottom"})) look.side = SlideFrom::Down;
  bool hide = Has(w, {"hide", "close", "disappear", "hidden", "exit", "out", "fadeout", "end", "ended"});
  bool show = Has(w, {"show", "open", "appear", "visible", "enter", "in", "fadein"});
  // The order of the tests decides names that match several groups: "Loader Hide" spins, "Menu
  // Hide" slides out, and hide words beat show words. A plain "Menu" slides in.
  if (Has(w, {"blink", "flash", "blinking"})) {
    look.kind = LookKind::Blink;
  } else if (Has(w, {"pulse", "beat", "heart", "speak", "talk", "speaking", "talking"})) {
    look.kind = LookKind::Pulse;
  } else if (Has(w, {"spin", "rotate", "loader", "loading", "spinner"})) {
    look.kind = LookKind::Spin;
  } else if (Has(w, {"slide", "menu", "drawer"})) {
    look.kind = hide ? LookKind::SlideOut : LookKind::SlideIn;
  } else if (hide) {
    look.kind = LookKind::Disappear;
  } else if (show) {
    look.kind = LookKind::Appear;
  }
  return look;
}

namespace {

// The look moves on; its frames come at least every `interval` seconds.
void Moving(Look& look, double interval) {
  look.animating = true;
  // Zero means no interval yet; after that the shortest one wins, so the most demanding look sets
  // the frame rate.
  look.frame_interval = look.frame_interval > 0 ? std::min(look.frame_interval, interval) : interval;
}

void Apply(const LookName& name, double t, float width, float height, Look& look) {
  constexpr double kPi = std::numbers::pi;
  double p = t / kTweenSeconds;
  switch (name.kind) {
    case LookKind::None:
      break;
    case LookKind::Blink:
      // Two blinks a second, with opacity swinging between 0.2 and 1 so the object never vanishes
      // completely.
      look.opacity *= static_cast<float>(0.2 + 0.8 * (0.5 + 0.5 * std::cos(2 * kPi * 2.0 * t)));
      Moving(look, kLoopFrameInterval);
      break;
    case LookKind::Pulse:
      look.scale *= static_cast<float>(1.0 + 0.06 * std::sin(2 * kPi * 1.5 * t));
      Moving(look, kLoopFrameInterval);
      break;
    case LookKind::Spin:
      // In whole steps, one per loop frame: each frame turns it by the same angle, and the few angles
      // it takes can be drawn once and kept.
      look.rotation += static_cast<float>(std::fmod(std::floor(t / kLoopFrameInterval) * kSpinStepDegrees, 360.0));
      Moving(look, kLoopFrameInterval);
      break;
    case LookKind::SlideIn:
    case LookKind::SlideOut: {
      double e = EaseOut(p);
      double away = name.kind == LookKind::SlideIn ? 1 - e : e;
      // Five percent more than the object's own size. Sliding in from the right at width 1000
      // starts at dx = 1050; halfway through the tween, 12.5 percent of that is left, about 131.
      float dist_x = width * 1.05f, dist_y = height * 1.05f;
      switch (name.side) {
        case SlideFrom::Right:
          look.dx += static_cast<float>(away * dist_x);
          break;
        case SlideFrom::Left:
          look.dx -= static_cast<float>(away * dist_x);
          break;
        case SlideFrom::Up:
          look.dy -= static_cast<float>(away * dist_y);
          break;
        case SlideFrom::Down:
          look.dy += static_cast<float>(away * dist_y);
          break;
      }
      if (name.kind == LookKind::SlideOut && p >= 1) look.hidden = true;
      if (p < 1) Moving(look, kTweenFrameInterval);
      break;
    }
    case LookKind::Appear: {
      double e = EaseOut(p);
      look.opacity *= static_cast<float>(e);
      look.scale *= static_cast<float>(0.92 + 0.08 * e);
      if (p < 1) Moving(look, kTweenFrameInterval);
      break;
    }
    case LookKind::TurnTo: {
      double q = std::clamp(t / kWheelSeconds, 0.0, 1.0);
      double e = EaseOut(q);
      look.rotation += static_cast<float>((kWheelTurns * 360.0 + WheelRestAngle(name.slot)) * e);
      // Replaces the sum with the bare resting angle: slot 3 ends its turn at 1800 + 270 = 2070
      // degrees and rests at 270, the same position.
      if (q >= 1) look.rotation = WheelRestAngle(name.slot);
      if (q < 1) Moving(look, kTweenFrameInterval);
      break;
    }
    case LookKind::Disappear: {
      double e = EaseOut(p);
      look.opacity *= static_cast<float>(1 - e);
      look.scale *= static_cast<float>(1 - 0.08 * e);
      if (p >= 1) look.hidden = true;
      if (p < 1) Moving(look, kTweenFrameInterval);
      break;
    }
  }
}

}  // namespace

Look LookOf(const engine::Animator& animator, double now, float width, float height) {
  Look look;
  LookName state = ReadLookName(animator.current_state);
  // Infinite time puts a settled state past the end of its tween, so it shows the final look and
  // asks for no frames.
  double t = animator.state_started <= 0 ? std::numeric_limits<double>::infinity()
                                         : std::max(0.0, now - animator.state_started);
  // Loops run on the engine clock when they have no start of their own.
  bool looping =
      state.kind == LookKind::Blink || state.kind == LookKind::Pulse || state.kind == LookKind::Spin;
  if (looping && !std::isfinite(t)) t = now;
  // A spinner always turns on the engine clock, so its steps fall on whole loop frames.
  if (state.kind == LookKind::Spin) t = now;
  for (auto& [name, on] : animator.bools) {
    if (!on) continue;
    LookName b = ReadLookName(name);
    bool hide_like = b.kind == LookKind::Disappear || b.kind == LookKind::SlideOut;
    // Returns at once with the object hidden, whatever the state or the other bools say.
    if (hide_like) {
      look.hidden = true;
      return look;
    }
    if (state.kind == LookKind::None && (b.kind == LookKind::Blink || b.kind == LookKind::Pulse)) {
      Apply(b, now, width, height, look);
    }
  }
  Apply(state, t, width, height, look);
  // A fade-in also starts at opacity 0, but it is animating and must not be hidden, or it would
  // not be drawn.
  if (look.opacity <= 0.001f && !look.animating) look.hidden = true;
  return look;
}

bool ConsumeTriggers(engine::Animator& animator) {
  if (animator.triggers.empty()) return false;
  // The list is taken out before playing, so the loop does not walk a container that belongs to
  // the animator being changed. Several triggers play in list order.
  auto pending = std::move(animator.triggers);
  animator.triggers.clear();
  for (auto& t : pending) animator.Play(t);
  return true;
}

}  // namespace app
