// What the table shows between steps: the sky's icon goes with the sky, and the marks a step leaves on
// the seats are gone when the next step begins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/room/phase_room.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"

namespace roomtest {
namespace {

using room::LoadingRoom;
using testsupport::MakeStep;
namespace keys = foundation::keys;

// A w x h picture as PNG bytes.
std::string Png(int w, int h) {
  std::vector<unsigned char> pixels(static_cast<size_t>(w * h * 3), 200);
  std::string out;
  stbi_write_png_to_func(
      [](void* context, void* data, int size) { static_cast<std::string*>(context)->append(static_cast<char*>(data), size); },
      &out, w, h, 3, pixels.data(), w * 3);
  return out;
}

engine::Animator* Mark(LoadingRoom& r, int seat, const char* mark) {
  return r.playersObjects[static_cast<size_t>(seat)]->Find<engine::Animator>(mark);
}

TEST_F(PhaseRoom, TheNightSkyShowsTheMoonAndTheDaySkyTheSun) {
  LoadingRoom& r = Seated();
  auto night_shown = [&] { return r._night->object()->active_self() && !r._day->object()->active_self(); };
  Apply(MakeStep("talking", 30, "صحبت", "روز اول", "1"));
  ASSERT_FALSE(night_shown());
  EXPECT_EQ(r.dayTime->sprite, r.sun);
  // The night begins with the end of the day: night sky, and the moon with it.
  Apply(MakeStep("end_day", 30, "پایان روز", "شب اول", "1"));
  ASSERT_TRUE(night_shown());
  EXPECT_EQ(r.dayTime->sprite, r.moon) << "a sun over the night sky";
  Apply(MakeStep("end_night", 30, "پایان شب", "شب اول", "1"));
  EXPECT_EQ(r.dayTime->sprite, r.moon);
  // The next day may open with the inquiry's result: the day sky, and the sun with it.
  Apply(MakeStep("inquiry", 30, "استعلام", "روز دوم", "2"));
  ASSERT_FALSE(night_shown());
  EXPECT_EQ(r.dayTime->sprite, r.sun) << "a moon over the day sky";
}

TEST_F(PhaseRoom, LikesAndDislikesAreClearedWhenTheNextStepBegins) {
  LoadingRoom& r = Seated();
  auto talking = MakeStep("talking", 30, "صحبت", "روز اول", "1");
  talking.states["speakerID"] = 3;
  Apply(talking);
  ASSERT_TRUE(LoadingRoom::_canLike) << "another player's turn opens the like";
  r.Like->Click();
  ASSERT_TRUE(Until([&] { return Mark(r, 1, "Like")->current_state == "ShowLike"; }));
  r.CanDisLikeCheck(true);
  r.Dislike->Click();
  ASSERT_TRUE(Until([&] { return Mark(r, 1, "Dislike")->current_state == "ShowLike"; }));

  // The next speaker's turn: the marks given to the last one are gone from every seat.
  talking.states["speakerID"] = 4;
  Apply(talking);
  for (int s = 0; s < 12; ++s)
    for (const char* mark : {"Like", "Dislike"})
      EXPECT_EQ(Mark(r, s, mark)->current_state, "Hidden") << mark << " on seat " << s;

  // A like in the last turn of the day does not reach into the night.
  r.CanLikeCheck(true);
  r.Like->Click();
  ASSERT_TRUE(Until([&] { return Mark(r, 1, "Like")->current_state == "ShowLike"; }));
  Apply(MakeStep("end_day", 30, "پایان روز", "شب اول", "1"));
  EXPECT_EQ(Mark(r, 1, "Like")->current_state, "Hidden");
}

TEST_F(PhaseRoom, TheGamesEndShowsEachSeatsRolePictureItCarries) {
  LoadingRoom& r = Seated();
  Answer("/static/roles/godfather.png", Png(3, 2));
  Answer("/static/roles/doctor.png", Png(5, 4));
  auto role = [&](int s) { return r.playersObjects[static_cast<size_t>(s)]->Find<engine::Image>("Role Frame/Role"); };
  const auto placeholder = role(2)->sprite;
  auto step = MakeStep("whites_won", 30, "پایان بازی", "روز دوم", "2");
  step.states["states"] = testsupport::SeatStates(std::vector<std::string>(12, "white"));
  step.states["states"][0]["side"] = "dark";
  step.states["states"][0]["icon"] = server.base_url() + "static/roles/godfather.png";
  step.states["states"][1]["icon"] = server.base_url() + "static/roles/doctor.png";
  Apply(step);
  ASSERT_TRUE(Until([&] {
    return role(0)->sprite && role(0)->sprite->texture && role(0)->sprite->texture->width == 3 && role(1)->sprite &&
           role(1)->sprite->texture && role(1)->sprite->texture->width == 5;
  })) << "the role pictures of the end step never reached their seats";
  for (int s = 0; s < 12; ++s) {
    EXPECT_TRUE(r.playersObjects[static_cast<size_t>(s)]->Find("Role Frame")->active_self()) << s;
    EXPECT_TRUE(r.playersObjects[static_cast<size_t>(s)]->Find("Avatar")->active_self()) << s;
  }
  // A seat the step gives no picture keeps the one it had.
  EXPECT_EQ(role(2)->sprite, placeholder);
  EXPECT_EQ(RequestsTo("/static/roles/godfather.png"), 1u);
}

}  // namespace
}  // namespace roomtest
