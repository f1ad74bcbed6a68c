/*
 * Shows a text notice for a given number of seconds, and hides the info and profile boxes when
 * asked.
 */
#include "room/room_controller.h"

namespace room {

engine::Routine LoadingRoom::SendNotification(std::string message, float time) {
  notificationText->text = std::move(message);
  notification->SetActive(true);
  co_await engine::seconds(time);
  notification->SetActive(false);
}

void LoadingRoom::CloseInfoBox() { infoBox->SetActive(false); }
void LoadingRoom::CloseProfileBox() { profileBox->SetActive(false); }

}  // namespace room
