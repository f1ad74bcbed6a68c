// The three ends of the game: everyone may talk, every side is shown, the winners are paid locally,
// and the room is left when the closing phase's timer ends.
#include "engine/engine.h"
#include "room/room_phases.h"

namespace room {

namespace keys = foundation::keys;
using wire::Step;

bool LoadingRoom::Phases::EndStep(Step step) {
  struct Win {
    Step step;
    const char* digit;
    const char* side;
    int32_t friendly_coins;
    Clip LoadingRoom::*clip;
  };
  static const Win kWins[] = {{Step::DarksWon, "2", "dark", 100, &LoadingRoom::darksWon},
                              {Step::WhitesWon, "1", "white", 100, &LoadingRoom::whitesWon},
                              {Step::IndependentWon, "3", "independent", 125, &LoadingRoom::independentWon}};
  const Win* win = nullptr;
  for (const Win& w : kWins)
    if (w.step == step) win = &w;
  if (!win) return false;

  auto& p = prefs();
  // 1.
  _currentOnSelf = -1000;
  StopMusic();
  _finished = true;
  r._endStepNumber = r._stepNumber;
  p.SetInt(keys::kAlive, 1);
  p.SetInt(keys::kIsSpeaker, 1);
  // 2. The reward, shown locally until the next profile refresh.
  const std::string side = Side();
  if (!Watcher() && (side == win->digit || side == win->side)) {
    if (p.GetInt(keys::kIsFriendly) == 1) {
      p.SetInt(keys::kCoins, p.GetInt(keys::kCoins) + win->friendly_coins);
    } else {
      p.SetInt(keys::kCoins, p.GetInt(keys::kCoins) + 125);
      p.SetInt(keys::kScore, p.GetInt(keys::kScore) + 1);
    }
  }
  // 3. Every role is revealed. The seats' role pictures so far are only those the game let this player
  // learn; the end step's seats may carry every role's picture, which then shows on its seat.
  for (int32_t s = 0; s < Seats(); ++s) {
    ShowChild(s, "Avatar", true);
    ShowChild(s, "Role Frame", true);
    ShowChild(s, "Ring", true);
    ShowChild(s, "Grave", false);
    if (d.states && static_cast<size_t>(s) < d.states->size())
      if (const auto& icon = (*d.states)[static_cast<size_t>(s)].icon; icon && !icon->empty())
        if (engine::Object* role = Child(s, "Role Frame/Role")) r.LoadCustomImage(icon, role->Get<engine::Image>());
  }
  // 4.
  NarrateSequence({r.gameOver, r.*(win->clip)}, {"day", "day"});
  return true;
}

}  // namespace room
