// The help screen ("Education"): Persian help on roles, phases, voice and coins, all scene text.
#pragma once

#include "account/side_screen.h"

class Education : public SideScreen {
 public:
  using SideScreen::SideScreen;
  void Bind(engine::Binder& b) { BindCommon(b); }
  void Start() override;
};
