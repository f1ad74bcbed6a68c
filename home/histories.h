// The game history ("Histories"): the player's past games, latest first, each card with the outcome,
// the coin change, the player's role, the scenario and the other roles of that game.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "account/side_screen.h"
#include "foundation/records/records.h"

class Histories : public SideScreen {
 public:
  using SideScreen::SideScreen;
  void Bind(engine::Binder& b);
  void Start() override;

  engine::Routine GetHistories();
  engine::Routine GetRoleDetails(int32_t id, engine::ObjectRef image);
  engine::Routine GetGameDetails(int32_t id, engine::ObjectRef card, std::string roleName);

  engine::Object* gameBox = nullptr;
  engine::Object* rolesObject = nullptr;
  engine::Object* parent = nullptr;
  engine::Label* empty = nullptr;

 private:
  // One request per role and per scenario, however many cards show them; waiting cards share it.
  template <class T>
  struct Shared {
    bool done = false;
    std::optional<T> value;
  };
  std::map<int32_t, std::shared_ptr<Shared<Models::Response::Role>>> roles_;
  std::map<int32_t, std::shared_ptr<Shared<Models::Response::Games>>> games_;
};
