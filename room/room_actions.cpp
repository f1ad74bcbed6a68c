// The player's decisions: the seven gates that show and enable the day's buttons, the buttons'
// handlers, and the requests that carry a decision to the server (Action, ActionCleaner, LastCard,
// GoNext). The server never answers a decision in the reply; later "states" and "activities" do.
#include <array>

#include "engine/engine.h"
#include "foundation/api/endpoints.h"
#include "foundation/format/store_keys.h"
#include "foundation/wire/room_wire.h"
#include "platform/http/client.h"
#include "platform/log/log.h"
#include "platform/prefs/prefs.h"
#include "platform/voice/service.h"
#include "room/room_controller.h"

namespace room {

namespace keys = foundation::keys;
using Models::Response::Activity;

namespace {

constexpr engine::Color kChallengerTeal{0, 0.4745098f, 0.4392157f, 1};

// Shown then enabled, or disabled then hidden: the order the gates apply a state in.
void ShowButton(engine::Button* button, bool on) {
  if (!button) return;
  if (on) {
    button->object()->SetActive(true);
    button->interactable = true;
  } else {
    button->interactable = false;
    button->object()->SetActive(false);
  }
}

std::string Word(wire::Act act) { return std::string(wire::Name(act)); }
std::string Word(wire::Gesture gesture) { return std::string(wire::Name(gesture)); }

// Acts whose player is not a seat the player clicked as a target: the seat keeps its button.
bool KeepsSeatButton(const std::string& act) {
  // Action asks this once its request is over: an act not named here takes the click away from the
  // seat it was aimed at. A challenge has already returned by then.
  return act == wire::Name(wire::Act::Report) || act == wire::Name(wire::Act::ChangeAdmin) ||
         act == "changemic" || act == wire::Name(wire::Act::Exile);
}

}  // namespace

// The buttons' handlers, by button.
struct LoadingRoom::ActionRows {
  // Speaks for the player's own seat. The response names the gesture and the action text travels
  // beside it; the two usually match, but the gun sends GunUp as the gesture and the Gunup act as
  // the action.
  static void Gesture(LoadingRoom& room, wire::Gesture gesture, const std::string& action) {
    Activity a;
    a.player = room.store().GetInt(keys::kCurrentPlayer);
    a.action = action;
    room.PublishActivity(std::nullopt, Word(gesture), a);
  }
  // Closes the pair before sending, so one choice sends one request. The candidate's seat is read
  // from the store at the click, not at the wiring, so a new pair needs no new listeners.
  static void Chaos(LoadingRoom& room, std::string_view candidate_key) {
    room.CanChaosCheck(false);
    room.StartRoutine(room.Action(Word(wire::Act::Chaos), room.store().GetInt(candidate_key)));
  }
  static void Wire(LoadingRoom& room);
};

// ---- gates -------------------------------------------------------------------------------------

void LoadingRoom::CanVoteCheck(bool can) {
  // The flag records what was asked for, not what is shown: asked with true under a lock, _canVote
  // is true while the button stays hidden.
  _canVote = can;
  auto& prefs = store();
  // The lock counts only outside judgement round 0: with the key present, round 0 still shows the
  // button and round 1 hides it.
  bool locked = prefs.HasKey(keys::kVoteLock) && prefs.GetInt(keys::kJudgementRound) != 0;
  ShowButton(Vote, can && !locked);
}

void LoadingRoom::CanChaosCheck(bool can) {
  _isInChaos = can;
  // The pair lives in a box the scene keeps hidden; opening the pair opens the box.
  if (can && Chaos1 && Chaos1->object()->parent()) Chaos1->object()->parent()->SetActive(true);
  ShowButton(Chaos1, can);
  ShowButton(Chaos2, can);
  // The box goes last, after both buttons are off. It is found through Chaos1 alone, so Chaos2 has
  // to sit in the same box.
  if (!can && Chaos1 && Chaos1->object()->parent()) Chaos1->object()->parent()->SetActive(false);
}

void LoadingRoom::CanLikeCheck(bool can) {
  _canLike = can;
  if (Like) Like->interactable = can;
}

void LoadingRoom::CanDisLikeCheck(bool can) {
  _canDislike = can;
  if (Dislike) Dislike->interactable = can;
}

void LoadingRoom::CanInquiryCheck(bool can) {
  _canInquiry = can;
  ShowButton(Inquiry, can);
}

void LoadingRoom::CanNextCheck(bool can) {
  _canNext = can;
  ShowButton(Next, can);
}

void LoadingRoom::CanChallengeCheck(bool can) {
  _canChallenge = can;
  // The key's presence hides the button, whatever value it holds, so it has to be deleted, not
  // zeroed, before a challenge can be offered again.
  ShowButton(Challenge, can && !store().HasKey(keys::kGotChallenge));
}

// ---- buttons -----------------------------------------------------------------------------------

// A Reborn asks for the buttons to be wired again: what an earlier wiring attached goes first, so one
// click still publishes one message and sends one request.
void LoadingRoom::ActionRows::Wire(LoadingRoom& room) {
  const std::pair<engine::Button*, ActionButton> wiring[] = {
      {room.Like, ActionButton::Like},          {room.Dislike, ActionButton::Dislike},
      {room.Challenge, ActionButton::Challenge}, {room.Vote, ActionButton::Vote},
      {room.Inquiry, ActionButton::Inquiry},    {room.Gun, ActionButton::Gun},
      {room.ShowInquiry, ActionButton::ShowInquiry}, {room.Next, ActionButton::Next},
      {room.WatcherNext, ActionButton::WatcherNext}};
  for (auto [button, which] : wiring) {
    if (!button) continue;
    button->onClick.RemoveAllListeners();
    button->onClick.AddListener([&room, w = which] { room.OnActionButton(w); });
  }
  for (size_t i = 0; i < room.lastCards.size(); ++i) {
    room.lastCards[i]->onClick.RemoveAllListeners();
    room.lastCards[i]->onClick.AddListener([&room, i] { room.OnLastCardButton(static_cast<int32_t>(i)); });
    room.lastCards[i]->interactable = false;
  }
  const std::pair<engine::Button*, std::string_view> chaos[] = {{room.Chaos1, keys::kChaos1},
                                                                {room.Chaos2, keys::kChaos2}};
  for (auto [button, key] : chaos) {
    if (!button) continue;
    button->onClick.RemoveAllListeners();
    button->onClick.AddListener([&room, k = key] { Chaos(room, k); });
  }
}

void LoadingRoom::WireActionButtons() { ActionRows::Wire(*this); }

void LoadingRoom::OnActionButton(ActionButton which) {
  auto& prefs = store();
  switch (which) {
    case ActionButton::Like:
      ActionRows::Gesture(*this, wire::Gesture::Like, Word(wire::Gesture::Like));
      break;
    case ActionButton::Dislike:
      ActionRows::Gesture(*this, wire::Gesture::Dislike, Word(wire::Gesture::Dislike));
      break;
    case ActionButton::Challenge:
      CanChallengeCheck(false);
      ActionRows::Gesture(*this, wire::Gesture::Challenge, Word(wire::Gesture::Challenge));
      break;
    case ActionButton::Vote:
      ActionRows::Gesture(*this, wire::Gesture::Vote, Word(wire::Gesture::Vote));
      CanVoteCheck(false);
      // Both the act and its target come from the store, so whatever opens the vote must write
      // kVoteOn and kVoteFor before the click.
      StartRoutine(Action(prefs.GetString(keys::kVoteOn), prefs.GetInt(keys::kVoteFor)));
      break;
    case ActionButton::Inquiry:
      CanInquiryCheck(false);
      ActionRows::Gesture(*this, wire::Gesture::Vote, Word(wire::Gesture::Vote));
      StartRoutine(Action(Word(wire::Act::Inquiry), 0));
      break;
    case ActionButton::Gun:
      Gun->object()->SetActive(false);
      ActionRows::Gesture(*this, wire::Gesture::GunUp, Word(wire::Act::Gunup));
      StartRoutine(Action(Word(wire::Act::Gunup), 0));
      break;
    case ActionButton::ShowInquiry:
      if (inquiryResult) inquiryResult->Play("Inquiry");
      break;
    case ActionButton::Next:
      CanNextCheck(false);
      StartRoutine(GoNext());
      break;
    case ActionButton::WatcherNext:
      StartRoutine(GoNext());
      break;
  }
}

void LoadingRoom::OnLastCardButton(int32_t slot) {
  // Slots run from 0 to 4, the size of `cards`; a slot of -1 or 5 does nothing. A card with no
  // text goes on as an empty string.
  if (slot < 0 || static_cast<size_t>(slot) >= cards.size()) return;
  std::string card = cards[static_cast<size_t>(slot)].value_or("");
  StartRoutine(LastCard(card, slot));
  Activity a;
  // Here the player field carries the card's slot, not a seat.
  a.player = slot;
  a.action = card;
  PublishActivity(std::nullopt, Word(wire::Gesture::LastCardChoice), a);
}

void LoadingRoom::LinkChallenges(int32_t seat) {
  if (seat == store().GetInt(keys::kCurrentPlayer)) return;
  StartRoutine(Action(Word(wire::Act::Challenge), seat));
}

void LoadingRoom::PublishActivity(std::optional<std::string> state, std::optional<std::string> response,
                                  std::optional<Activity> activity) {
  General record;
  record.status = true;
  Data data;
  data.state = std::move(state);
  data.response = std::move(response);
  data.activity = std::move(activity);
  record.data = std::move(data);
  Publish(std::string(wire::Name(wire::Event::Activities)), record);
}

// ---- requests ----------------------------------------------------------------------------------

engine::Routine LoadingRoom::Action(std::string act, int32_t player, std::optional<std::string> role) {
  auto& prefs = store();
  const bool challenge = act == wire::Name(wire::Act::Challenge);
  // Only the current speaker hands out a challenge.
  if (challenge && prefs.GetInt(keys::kSpeakerID) != prefs.GetInt(keys::kCurrentPlayer)) co_return;
  // The view points into `role`, which the routine holds by value, so it stays valid while the
  // request is awaited.
  std::optional<std::string_view> role_segment;
  if (role) role_segment = *role;
  platform::http::Response response = co_await http().Send(api().LobbiesAction(
      prefs.GetString(keys::kChannel), act, prefs.GetInt(keys::kCurrentPlayer), player, role_segment));
  // A failure is only reported: the marks and the seat's button below change just as after a good
  // answer.
  if (!response.ok())
    ReportError(std::string("Error on action function: ") + platform::http::OutcomeName(response.outcome));
  if (challenge) {
    // The challenger's mark turns teal; every other raised hand goes down, one seat per frame.
    for (size_t i = 0; i < playersObjects.size(); ++i) {
      // With player 3 and six seats, seat 3 has its mark coloured and seats 0, 1, 2, 4 and 5 have
      // their animators told to end.
      if (engine::Object* seat = playersObjects[i]) {
        if (engine::Object* mark = seat->TryFind("Challenge")) {
          if (static_cast<int32_t>(i) == player) {
            if (auto* image = mark->Get<engine::Image>()) image->color = kChallengerTeal;
          } else if (auto* animator = mark->Get<engine::Animator>()) {
            animator->SetBool("Ended", true);
          }
        }
      }
      // Seats may come or go while a frame passes, so the loop reads the list's size and the seat
      // pointer afresh each time round.
      co_await engine::end_of_frame();
    }
    co_return;
  }
  if (KeepsSeatButton(act)) co_return;
  // The table may have changed during the wait, so the index is checked against the list as it is
  // now: -1, or 10 at a table of ten, stops here.
  if (player < 0 || static_cast<size_t>(player) >= playersObjects.size() || !playersObjects[player]) co_return;
  if (auto* button = playersObjects[static_cast<size_t>(player)]->Get<engine::Button>()) {
    button->interactable = false;
    // Taking the listeners off as well keeps an old target click from coming back when something
    // makes the seat interactable again.
    button->onClick.RemoveAllListeners();
  }
}

// For acts whose target is a text and not a seat index. There is no seat to look up, so nothing on
// the table changes afterwards, and the speaker check of the other overload does not apply.
engine::Routine LoadingRoom::Action(std::string act, std::string player, std::optional<std::string> role) {
  auto& prefs = store();
  std::optional<std::string_view> role_segment;
  if (role) role_segment = *role;
  platform::http::Response response = co_await http().Send(api().LobbiesAction(
      prefs.GetString(keys::kChannel), act, prefs.GetInt(keys::kCurrentPlayer), player, role_segment));
  if (!response.ok())
    ReportError(std::string("Error on action function: ") + platform::http::OutcomeName(response.outcome));
}

engine::Routine LoadingRoom::ActionCleaner(std::string act) {
  platform::http::Response response =
      co_await http().Send(api().LobbiesCleaner(store().GetString(keys::kChannel), act));
  if (!response.ok())
    ReportError(std::string("Error on action function: ") + platform::http::OutcomeName(response.outcome));
}

// Ends without a request when no suspect is stored or the suspect is another seat. The key is
// looked for first, so a missing suspect is never compared as a number.
engine::Routine LoadingRoom::LastCard(std::string card, int32_t number) {
  auto& prefs = store();
  // Only the exiled suspect picks a card.
  if (!prefs.HasKey(keys::kSuspectID) || prefs.GetInt(keys::kSuspectID) != prefs.GetInt(keys::kCurrentPlayer))
    co_return;
  platform::http::Response response = co_await http().Send(
      api().LobbiesCards(prefs.GetString(keys::kChannel), card, prefs.GetInt(keys::kCurrentPlayer), number));
  if (!response.ok())
    ReportError(std::string("Error on action function: ") + platform::http::OutcomeName(response.outcome));
}

// The order is: tell the room, mute both ways, wait for the server's reply, then clean up. Muting
// comes before the wait, so the player falls silent when the turn is passed, not when the answer
// arrives.
engine::Routine LoadingRoom::GoNext() {
  auto& prefs = store();
  PublishActivity(std::nullopt, Word(wire::Gesture::Next), std::nullopt);
  if (voice()) {
    voice()->MuteOutput(true);
    voice()->MuteInput(true);
  }
  // Passed locally whatever the server answers.
  (void)co_await http().Send(api().LobbiesNext(prefs.GetString(keys::kChannel), prefs.GetString(keys::kChecksum)));
  Cleaner();
  if (_stop) {
    if (voice()) {
      voice()->MuteOutput(true);
      voice()->MuteInput(true);
    }
    _canCount = false;
    _spentTime = 0;
  }
  // This has the last word on the clock. A living player who is no watcher keeps what the _stop
  // branch set and has _stop cleared. With kAlive other than 1, or for a watcher, _canCount ends
  // true and _spentTime 0, even if the branch above has just set _canCount to false, and _stop
  // keeps its value.
  if (prefs.GetInt(keys::kAlive) != 1 || prefs.GetInt(keys::kIsWatcher) == 1) {
    _canCount = true;
    _spentTime = 0;
  } else {
    _stop = false;
  }
}

}  // namespace room
