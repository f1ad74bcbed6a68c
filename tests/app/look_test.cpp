// Animator state names read as looks.
#include <gtest/gtest.h>

#include "app/animation_look.h"

namespace {

using app::LookKind;
using app::SlideFrom;

// A name that gives no side reads as Right, which is why looks with no direction, such as Blink
// and None, also expect Right here. An added word can change the kind: "Show" alone appears in
// place, while "Menu Show" slides in.
TEST(LookName, StateNamesReadAsLooks) {
  struct Case {
    const char* name;
    LookKind kind;
    SlideFrom side;
  };
  for (Case c :
       {Case{"Menu Show", LookKind::SlideIn, SlideFrom::Right},
        Case{"Menu Hide", LookKind::SlideOut, SlideFrom::Right},
        Case{"SlideInLeft", LookKind::SlideIn, SlideFrom::Left},
        Case{"slide_out_down", LookKind::SlideOut, SlideFrom::Down},
        Case{"Blink", LookKind::Blink, SlideFrom::Right}, Case{"Show", LookKind::Appear, SlideFrom::Right},
        Case{"FadeOut", LookKind::Disappear, SlideFrom::Right},
        Case{"Ended", LookKind::Disappear, SlideFrom::Right},
        Case{"Loading", LookKind::Spin, SlideFrom::Right}, Case{"Speak", LookKind::Pulse, SlideFrom::Right},
        Case{"Inquiry", LookKind::None, SlideFrom::Right},  // "in" inside a word is not a look
        Case{"Idle", LookKind::None, SlideFrom::Right}}) {
    auto look = app::ReadLookName(c.name);
    EXPECT_EQ(look.kind, c.kind) << c.name;
    EXPECT_EQ(look.side, c.side) << c.name;
  }
}

TEST(LookOf, TweensSettleAndHideLikeBoolsWin) {
  engine::Animator a;
  a.states = {"Show", "Hide"};
  a.current_state = "Show";
  a.state_started = 10;
  // The state started at 10, so 10.1 falls inside the fade, and 11, a full second in, is past its
  // end.
  auto mid = app::LookOf(a, 10.1, 100, 100);
  EXPECT_TRUE(mid.animating);
  EXPECT_LT(mid.opacity, 1);
  auto done = app::LookOf(a, 11, 100, 100);
  EXPECT_FALSE(done.animating);
  EXPECT_FLOAT_EQ(done.opacity, 1);
  // The current state is still Show and its tween is over, so only the bool, whose name reads as a
  // disappearing look, can hide the object.
  a.SetBool("Ended", true);
  EXPECT_TRUE(app::LookOf(a, 11, 100, 100).hidden);
  a.SetBool("Ended", false);
  a.current_state = "Hide";
  a.state_started = 0;  // a scene file's starting state: already settled
  EXPECT_TRUE(app::LookOf(a, 0.01, 100, 100).hidden);
}

TEST(LookOf, TheWheelTurnsAndStopsWithTheNamedSlotOnTop) {
  struct Case {
    const char* state;
    float rest;  // degrees clockwise that bring the slot to the top
  };
  // Eight slots lie 45 degrees apart, so slot n rests at (9 - n) * 45 degrees, taken modulo 360:
  // To2 gives 315, To5 gives 180, To1 gives 0.
  for (Case c : {Case{"To1", 0}, Case{"To2", 315}, Case{"To3", 270}, Case{"To5", 180}, Case{"To8", 45}}) {
    SCOPED_TRACE(c.state);
    engine::Animator wheel;
    wheel.states = {"To1", "To2", "To3", "To4", "To5", "To6", "To7", "To8"};
    EXPECT_EQ(app::ReadLookName(c.state).kind, LookKind::TurnTo);
    wheel.Play(c.state);
    // Set after Play so that the times below count from 100. A start of 0 would read as already
    // settled.
    wheel.state_started = 100;
    auto early = app::LookOf(wheel, 101, 800, 800);
    auto later = app::LookOf(wheel, 103, 800, 800);
    EXPECT_TRUE(early.animating);
    // While turning, the angle keeps growing past 360. Once stopped it is the plain rest angle, as
    // the checks below compare it directly.
    EXPECT_GT(later.rotation, early.rotation + 360) << "it turns, fast at first";
    auto stopped = app::LookOf(wheel, 100 + app::kWheelSeconds + 0.01, 800, 800);
    EXPECT_FALSE(stopped.animating);
    EXPECT_FLOAT_EQ(stopped.rotation, c.rest);
    EXPECT_FLOAT_EQ(app::LookOf(wheel, 200, 800, 800).rotation, c.rest) << "and stays there";
  }
  // Slots end at 8, and "To" without a number after it is no slot name.
  EXPECT_EQ(app::ReadLookName("To9").kind, LookKind::None);
  EXPECT_EQ(app::ReadLookName("Top").kind, LookKind::None);
}

TEST(LookOf, TriggersPlayTheirState) {
  engine::Animator a;
  a.states = {"Idle", "Blink"};
  a.SetTrigger("Blink");
  // The trigger's name matches a state, which becomes the current one. The trigger is used up, so
  // a second call finds nothing and returns false.
  EXPECT_TRUE(app::ConsumeTriggers(a));
  EXPECT_EQ(a.current_state, "Blink");
  EXPECT_TRUE(a.triggers.empty());
  EXPECT_FALSE(app::ConsumeTriggers(a));
}

}  // namespace
