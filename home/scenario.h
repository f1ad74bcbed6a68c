// The scenario editor ("Scenario"): every placeable role with its count in the scenario, and the five
// last cards; each change is sent at once and the row changes only when the server took it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/side_screen.h"
#include "foundation/records/records.h"

class Scenario : public SideScreen {
 public:
  using SideScreen::SideScreen;
  void Bind(engine::Binder& b);
  void Start() override;

  engine::Routine GetRoles();
  void ToggleBoxes(engine::Button* clicked);
  engine::Routine AddRole(int32_t gameID, Models::Response::Role role, engine::ObjectRef row);
  engine::Routine RemoveRole(int32_t gameID, Models::Response::Role role, engine::ObjectRef row);
  engine::Routine ChangeCard(int32_t gameID, std::string card, engine::ObjectRef row);
  void Delete();
  engine::Routine DeleteScenario();
  void SendNotification(const std::string& message);

  // The five last cards, by Persian name, with their descriptions, in this order.
  static const std::vector<std::pair<std::string, std::string>>& lastCards();

  std::optional<Models::Response::General> gameData;
  int32_t totalCount = 0;

  engine::Object* roleBox = nullptr;
  engine::Object* cardBox = nullptr;
  engine::Object* roleParent = nullptr;
  engine::Object* cardParent = nullptr;
  engine::Object* roleRoot = nullptr;
  engine::Object* cardRoot = nullptr;
  engine::Button* roleButton = nullptr;
  engine::Button* cardButton = nullptr;
  std::shared_ptr<engine::Sprite> selected;
  std::shared_ptr<engine::Sprite> unselected;
  engine::Object* blocker = nullptr;
  engine::Object* notification = nullptr;
  engine::Label* notificationText = nullptr;
  engine::Label* title = nullptr;
  engine::Label* players = nullptr;

 private:
  void AddRule(const Models::Response::Role& role, engine::Object* row);
  void RemoveRule(const Models::Response::Role& role, engine::Object* row);
  engine::Routine ChangeRole(bool add, int32_t gameID, Models::Response::Role role, engine::ObjectRef row);
  engine::Routine Notify(std::string message);
  void Busy(bool busy);
  void ShowPlayers();
  std::optional<int32_t> minimum() const;
  int32_t scenario_id() const;
  std::map<std::string, int32_t> counts_;  // shown count per role name
};
