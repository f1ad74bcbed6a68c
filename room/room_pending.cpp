// The room's methods that belong to the phase machine, the activity feed, player actions, the role
// card and the host controls. The wiring that calls them is in place; their behaviour is written with
// those pieces and is deliberately absent here: each does nothing yet.
#include "room/room_controller.h"

namespace room {

void LoadingRoom::OnActivityMessage(const realtime::Message&) {}

engine::Routine LoadingRoom::ActionCleaner(std::string) { co_return; }

void LoadingRoom::CanVoteCheck(bool) {}
void LoadingRoom::CanChaosCheck(bool) {}
void LoadingRoom::CanLikeCheck(bool) {}
void LoadingRoom::CanDisLikeCheck(bool) {}
void LoadingRoom::CanInquiryCheck(bool) {}
void LoadingRoom::CanNextCheck(bool) {}
void LoadingRoom::CanChallengeCheck(bool) {}
void LoadingRoom::LinkChallenges(int32_t) {}
void LoadingRoom::OnActionButton(ActionButton) {}
void LoadingRoom::OnLastCardButton(int32_t) {}

engine::Routine LoadingRoom::GoNext() { co_return; }
engine::Routine LoadingRoom::Action(std::string, int32_t, std::optional<std::string>) { co_return; }
engine::Routine LoadingRoom::Action(std::string, std::string, std::optional<std::string>) { co_return; }
void LoadingRoom::PublishActivity(std::optional<std::string>, std::optional<std::string>,
                                  std::optional<Models::Response::Activity>) {}

}  // namespace room
