// The role card's reveal: the component on the card that its animation calls when the card has
// appeared ("Show") and when it has been put away ("HideCard" ended). It plays the welcome narration,
// puts the card away after a fixed time and, in a ranked game, tells the server this client is ready.
#pragma once

#include <memory>
#include <string>

#include "engine/behaviour.h"
#include "engine/components.h"
#include "engine/routine.h"
#include "room/room_context.h"

namespace foundation::api {
class Endpoints;
}

namespace room {

class LoadingRoom;

class TitleChanger : public engine::Behaviour {
 public:
  struct References {
    engine::Object* playing = nullptr;
    engine::Object* card = nullptr;
    engine::Label* title = nullptr;
    engine::AudioSource* Vocal = nullptr;
    std::shared_ptr<engine::AudioClip> welcomeSound;
  };
  TitleChanger(References references, RoomContext context);
  ~TitleChanger() override;
  // The references of the room's card.
  static References Of(const LoadingRoom& room);

  const char* TypeName() const override { return "TitleChanger"; }

  // Called by the card's animation.
  void Show();
  void Hide();
  // Listens to the card's animator: "Show" played calls Show, "HideCard" ended calls Hide.
  void ListenToCard();

  // This visit's card was revealed and put away once: a ranked game does not reveal it again.
  bool revealed() const { return revealed_; }

  static constexpr double kCardSeconds = 15;
  static constexpr const char* kMaskedTitle = "***********";

 private:
  engine::Routine Welcome();
  engine::Routine HideLater();
  engine::Routine StartRequest();

  References refs_;
  RoomContext context_;
  std::unique_ptr<foundation::api::Endpoints> api_;
  bool revealed_ = false;
  bool start_requested_ = false;
};

}  // namespace room
