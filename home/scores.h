// The leaderboards ("Scores"): the player's own line and the ranked players of one period (daily,
// weekly, monthly, total), in the server's order.
#pragma once

#include <string>

#include "account/side_screen.h"

class Scores : public SideScreen {
 public:
  using SideScreen::SideScreen;
  void Bind(engine::Binder& b);
  void Start() override;

  void DailyFunction() { Period("daily"); }
  void WeeklyFunction() { Period("weekly"); }
  void MonthlyFunction() { Period("monthly"); }
  void TotalFunction() { Period("total"); }
  engine::Routine GetData(std::string period, int serial);
  void ScrollToTop();
  const std::string& period() const { return period_; }

  engine::Image* profilePicture = nullptr;
  engine::Label* profileName = nullptr;
  engine::Label* score = nullptr;
  engine::Object* players = nullptr;
  engine::Object* parent = nullptr;
  engine::ScrollList* scrollRect = nullptr;
  engine::Button* daily = nullptr;
  engine::Button* weekly = nullptr;
  engine::Button* monthly = nullptr;
  engine::Button* total = nullptr;

 private:
  void Period(const std::string& period);
  // Answers of a period the player has already left are dropped: the last press wins, not the last
  // answer to arrive.
  int serial_ = 0;
  std::string period_;
};
