// The roles catalogue ("Roles"): every active role as a card with its picture, in-game name and
// description, citizens first, then mafia, then the independent roles.
#pragma once

#include "account/side_screen.h"

class Roles : public SideScreen {
 public:
  using SideScreen::SideScreen;
  void Bind(engine::Binder& b);
  void Start() override;
  engine::Routine GetRoles();

  engine::Object* whiteCard = nullptr;
  engine::Object* darkCard = nullptr;
  engine::Object* independentCard = nullptr;
  engine::Object* ScrollView = nullptr;
  engine::Label* failure = nullptr;
};
