// What an animator's state looks like on screen. Scene files only name states, so the look is read
// from the words of the state's name:
//
//   "Blink", "Flash"                          the object blinks (opacity pulses) while the state lasts
//   "Pulse", "Beat", "Heart", "Speak", "Talk"  a gentle scale pulse
//   "Spin", "Rotate", "Loader", "Loading"      continuous rotation (busy indicators)
//   "Slide In" / "Slide Out" (+ Left/Right/Up/Down), "Menu Show" / "Menu Hide", "Drawer ..."
//                                             slides in from / out to that side (the right by default:
//                                             the leading side of a right-to-left screen)
//   "Show", "Open", "Appear", "Visible", "Enter", "In", "Fade In"   fades and grows in
//   "Hide", "Close", "Disappear", "Hidden", "Exit", "Out", "Fade Out", "End", "Ended"
//                                             fades out, then stays hidden (and takes no clicks)
//   "To1" .. "To8"                            a wheel of eight slots turns for kWheelSeconds and stops
//                                             with slot n at the top (slot 1 at the top at rest, the
//                                             others clockwise 45 degrees apart)
//   anything else ("Idle", "Default", ...)    no change
//
// Words are split at spaces, '_', '-' and lower-to-upper case changes and compared without case. A bool
// parameter that is true and whose name reads as Hide/Hidden/End/Ended, Blink or Pulse applies that look
// (at once: bools carry no start time) over a state that itself changes nothing; Hide-like bools win
// over any state. Triggers name states: the front end plays them.
#pragma once

#include <string>
#include <vector>

#include "engine/components.h"

namespace app {

enum class LookKind { None, Blink, Pulse, Spin, SlideIn, SlideOut, Appear, Disappear, TurnTo };
enum class SlideFrom { Right, Left, Up, Down };

struct LookName {
  LookKind kind = LookKind::None;
  SlideFrom side = SlideFrom::Right;
  int slot = 0;  // TurnTo: the slot that ends at the top, 1..8
};

// One state or parameter name, read as a look.
LookName ReadLookName(const std::string& name);
LookName ReadLookNameOnce(const std::string& name);  // the same, without the memo
std::vector<std::string> NameWords(const std::string& name);

struct Look {
  float opacity = 1;
  float dx = 0, dy = 0;  // reference pixels, y down
  float scale = 1;
  float rotation = 0;      // degrees, clockwise on screen
  bool hidden = false;     // fully gone: not drawn, not clickable
  bool animating = false;  // still moving: keep drawing frames
  double frame_interval = 0;  // while moving: seconds between frames this look needs to look smooth
};

inline constexpr double kTweenSeconds = 0.3;
inline constexpr double kWheelSeconds = 5.5;
inline constexpr int kWheelSlots = 8;
inline constexpr int kWheelTurns = 5;  // whole turns before the wheel settles

// The wheel's resting angle (degrees, clockwise) that puts `slot` at the top.
float WheelRestAngle(int slot);

// Tweens (slides, fades) need every frame; loops (a busy spinner, a blink, a pulse) read well at a
// lower rate and cost a fraction of the frames.
inline constexpr double kTweenFrameInterval = 1.0 / 60;
inline constexpr double kLoopFrameInterval = 1.0 / 20;
// A busy spinner turns 300 degrees a second in even steps of this many degrees, one each loop frame
// (24 angles in all): as smooth to the eye as a frame rate a fifth higher with uneven steps.
inline constexpr double kSpinStepDegrees = 15;

// The look of `animator` at engine time `now` on an object of the given size. A state entered at time
// 0 or before counts as settled (scene files start their animators there).
Look LookOf(const engine::Animator& animator, double now, float width, float height);

// Plays each pending trigger as a state and clears the list; returns whether there were any.
bool ConsumeTriggers(engine::Animator& animator);

}  // namespace app
