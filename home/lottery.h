// The daily lottery ("Lottery"): a wheel of eight coin and gem prizes. The server draws the day's
// prize when the player may spin; the wheel turns to that slot, and the prize shows once the server
// has credited it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/side_screen.h"

class Lottery : public SideScreen {
 public:
  using SideScreen::SideScreen;
  void Bind(engine::Binder& b);
  void Start() override;

  engine::Routine CheckLottery();
  void ShowGift();
  engine::Routine Spin(int prize);
  engine::Routine Charge(std::string kind, int32_t amount);

  // Prize number (1..8) → (amount, kind).
  std::map<int, std::pair<int32_t, std::string>> items;
  std::optional<int> drawn() const { return drawn_; }

  engine::Button* turnButton = nullptr;
  std::vector<engine::Object*> gifts;
  engine::Animator* revolver = nullptr;
  std::shared_ptr<engine::Sprite> coin;
  std::shared_ptr<engine::Sprite> gem;
  engine::Object* giftBox = nullptr;

 private:
  std::optional<int> drawn_;  // the server's prize of today, while the player may spin
};
