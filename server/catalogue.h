// Ranked game kinds, scenarios (the administrators' read-only ones and the players' own) and the
// roles catalogue.
#pragma once

#include "server/answers.h"
#include "server/call.h"
#include "server/context.h"

namespace server {

class Catalogue {
 public:
  explicit Catalogue(Context& ctx) : ctx_(ctx) {}

  Reply Games(const Call& call);
  Reply Scenarios(const Call& call);
  Reply CreateScenario(const Call& call);
  Reply Scenario(const Call& call);
  Reply DeleteScenario(const Call& call);
  Reply ToggleCard(const Call& call);
  Reply GameDetails(const Call& call);

  Reply Roles(const Call& call);
  Reply UniqueRoles(const Call& call);
  Reply AddRole(const Call& call);
  Reply RemoveRole(const Call& call);
  Reply RoleDetails(const Call& call);
  Reply ScenarioRoles(const Call& call);
  Reply SixSense(const Call& call);
  Reply SherlockSixSense(const Call& call);

 private:
  Context& ctx_;
};

}  // namespace server
