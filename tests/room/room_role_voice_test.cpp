// A change of role and the voice devices: a bought player hears and speaks with the mafia at once
// unless the role he had kept him silent (Natasha, Lawyer); any other change of role mutes both.
// The process's real voice service, whose muting is its own (no voice server needed for it).
#include <gtest/gtest.h>

#include "engine/scene_manager.h"
#include "foundation/records/json_mapping.h"
#include "platform/voice/mumble_service.h"
#include "tests/room/room_roles_support.h"

namespace roomtest {
namespace {

using Models::Response::ParseGeneral;
using room::LoadingRoom;
namespace keys = foundation::keys;

class RoleVoice : public RoomTest {
 protected:
  RoleVoice() { context.voice = &service; }
  void TearDown() override { EndScene(); }
  voice::MumbleService service{engine};
};

TEST_F(RoleVoice, BoughtOpensBothDevicesUnlessTheOldRoleWasSilentAndOtherChangesMute) {
  struct Case {
    std::string previous;
    std::string kind;
    bool muted_after;
  } cases[] = {{"Citizen", "Bought", false}, {"Lawyer", "Bought", true}, {"Natasha", "Bought", true},
               {"Citizen", "FaceOff", true}, {"Sherlock", "SherlockSixSense", true}};
  Answer("/api/lobbies/join/0", R"({"status":true,"data":{}})");
  LoadingRoom& r = Enter();
  Settle();
  LoadingRoom::_maxCharacters = 3;
  r.AddCharacter(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.previous + " " + c.kind);
    service.MuteInput(c.kind == "Bought");
    service.MuteOutput(c.kind == "Bought");
    store.SetString(keys::kRoleName, c.previous);
    r.NewRole(ParseGeneral(R"({"status":true,"data":{"currentOrder":1,"role":)" +
                           RoleJson("Mafia", "dark", {{.name = "shot", .per_night = 1}}) + "}}"),
              c.kind);
    EXPECT_EQ(service.input_muted(), c.muted_after);
    EXPECT_EQ(service.output_muted(), c.muted_after);
    if (c.kind == "Bought") {
      EXPECT_EQ(r.notificationText->text, "شما خریداری شدید!");
      EXPECT_TRUE(r.connection_notificaton->isPlaying()) << "the cue plays whatever the old role";
    }
  }
}

}  // namespace
}  // namespace roomtest
