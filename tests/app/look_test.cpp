// Animator state names read as looks.
#include <gtest/gtest.h>

#include "app/animation_look.h"

namespace {

using app::LookKind;
using app::SlideFrom;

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
  auto mid = app::LookOf(a, 10.1, 100, 100);
  EXPECT_TRUE(mid.animating);
  EXPECT_LT(mid.opacity, 1);
  auto done = app::LookOf(a, 11, 100, 100);
  EXPECT_FALSE(done.animating);
  EXPECT_FLOAT_EQ(done.opacity, 1);
  a.SetBool("Ended", true);
  EXPECT_TRUE(app::LookOf(a, 11, 100, 100).hidden);
  a.SetBool("Ended", false);
  a.current_state = "Hide";
  a.state_started = 0;  // a scene file's starting state: already settled
  EXPECT_TRUE(app::LookOf(a, 0.01, 100, 100).hidden);
}

TEST(LookOf, TriggersPlayTheirState) {
  engine::Animator a;
  a.states = {"Idle", "Blink"};
  a.SetTrigger("Blink");
  EXPECT_TRUE(app::ConsumeTriggers(a));
  EXPECT_EQ(a.current_state, "Blink");
  EXPECT_TRUE(a.triggers.empty());
  EXPECT_FALSE(app::ConsumeTriggers(a));
}

}  // namespace
