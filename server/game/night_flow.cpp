// The night: the steps the game's roles need, each waking its roles, the decisions checked and
// recorded by the rules, and at dawn the rules' resolution, whose deaths the next day opens with.
#include <algorithm>

#include "server/game/game_texts.h"
#include "server/game/runner.h"
#include "server/game/step_table.h"

namespace server::game {

namespace {
using S = wire::Step;
}

void Runner::PlanNight(Table& t) {
  BeginNight(t.state);
  for (const auto& p : NightPlan(t.state))
    if (p.step != S::EndNight) t.plan.push_back({p.step, -1, p.response});
  t.plan.push_back({S::EndNight});
}

void Runner::OpenNightStep(Table& t) {
  Batch batch;
  Apply(t, game::OpenNightStep(t.state, t.step), &batch);
  Send(&batch);
}

void Runner::CloseNightStep(Table& t) {
  Outcome o = game::CloseNightStep(t.state, t.step);
  if (!o.activities.empty() || o.winner) t.after_next_step = std::move(o);
}

void Runner::Dawn(Table& t) {
  Batch batch;
  Outcome o = ResolveNight(t.state);
  std::vector<int> deaths = o.deaths, lives = o.lives;
  bool announced = std::any_of(o.activities.begin(), o.activities.end(),
                               [](const Activity& a) { return a.kind == wire::Name(wire::StateKind::NewSituation); });
  if (!announced && (!deaths.empty() || !lives.empty())) {
    // The night's news for everyone: who is out and who came back.
    Activity news;
    news.kind = std::string(wire::Name(wire::StateKind::NewSituation));
    json dead = json::array(), alive = json::array();
    for (int s : deaths) dead.push_back({{"order", s}, {"connection", std::to_string(t.state.seats[s].account)}});
    for (int s : lives) alive.push_back({{"order", s}, {"connection", std::to_string(t.state.seats[s].account)}});
    news.data = {{"state", news.kind}, {"deaths", dead}, {"lives", alive}};
    news.to.everyone = true;
    o.activities.insert(o.activities.begin(), news);
  }
  bool goes_on = Apply(t, std::move(o), &batch);
  Send(&batch);
  if (!goes_on) return;
  t.plan.clear();
  if (!deaths.empty()) {
    t.plan.push_back({S::EarlyDay});
    t.dawn_deaths = deaths;
  } else {
    t.plan.push_back({S::SkipEarlyDay});
  }
  PlanDay(t);
}

Reply Runner::NightAction(Table& t, const Decision& d, int target) {
  GameState& g = t.state;
  const int me = *d.seat;
  Batch batch;
  Outcome o;
  if (g.card && g.card->suspect == me && d.act == CardAct(g.card->card)) {
    // A target of the last card the suspect drew.
    o = CardTarget(g, me, d.act, target);
  } else if (d.act == wire::Name(wire::Act::NostraChoice)) {
    o = NostraChoice(g, me, target);
  } else if (IsNightStep(t.step)) {
    o = RecordNightDecision(g, t.step, me, d.act, target, d.role);
  } else {
    return Fail(texts::kNotNow, "refused");
  }
  if (o.refusal) return Fail(*o.refusal, "refused");
  Apply(t, std::move(o), &batch);
  Send(&batch);
  RefreshView(t);
  return Ok({{"response", d.act}});
}

}  // namespace server::game
