// The room's activity feed: every "activities" message, from the server or from a player, runs here.
// A message is one kind (data.state) or, when it names none, one gesture (data.response); each is
// honoured only from its legitimate sender, taken from the roster's ids: a player's gesture from the
// seat it names, a last card from the suspect, the host kinds from the owner, a moderator or a god,
// and everything else from the server alone.
#include <algorithm>
#include <stdexcept>

#include "engine/engine.h"
#include "foundation/format/store_keys.h"
#include "foundation/records/json_mapping.h"
#include "platform/log/log.h"
#include "platform/realtime/message_check.h"
#include "platform/voice/service.h"
#include "room/room_feed_rows.h"

namespace room {

namespace keys = foundation::keys;
using Rows = LoadingRoom::FeedRows;
using Models::Response::Activity;

namespace {

// Speaker greys the avatars of the silent seats; Challenger uses teal for the mark of the seat it
// names.
constexpr engine::Color kGrey{0.5f, 0.5f, 0.5f, 1};
constexpr engine::Color kTeal{0, 0.4745098f, 0.4392157f, 1};

// The step is compared as text with each wire name, so a stored "Step" that spells none of them
// fails the condition and the gesture has no effect.
bool IsOneOf(const std::string& step, std::initializer_list<wire::Step> steps) {
  return std::any_of(steps.begin(), steps.end(), [&](wire::Step s) { return step == wire::Name(s); });
}
bool LikeSteps(const Rows::In& in) {
  return IsOneOf(in.step, {wire::Step::Started, wire::Step::NewRound, wire::Step::Talking, wire::Step::Challenge});
}
// Hearts share the like steps but can be shut off on their own: once _heartClosed is set, likes
// and dislikes still pass while hearts are dropped.
bool HeartSteps(const Rows::In& in) { return !LoadingRoom::_heartClosed && LikeSteps(in); }
bool ChallengeSteps(const Rows::In& in) { return IsOneOf(in.step, {wire::Step::NewRound, wire::Step::Talking}); }
bool VoteSteps(const Rows::In& in) {
  return IsOneOf(in.step, {wire::Step::FirstPrimaryJudgement, wire::Step::PrimaryJudgement,
                           wire::Step::FirstSecondaryJudgement, wire::Step::SecondaryJudgement,
                           wire::Step::Inquiry, wire::Step::EarlyDay, wire::Step::SkipEarlyDay});
}

// The clip a chosen last card announces itself with; a card without one plays nothing.
std::shared_ptr<engine::AudioClip> CardClip(const LoadingRoom& room, const std::string& card) {
  // The names must equal the message's action character for character. A known card whose clip is
  // null gives the same result as an unknown one, and LastCardChoice tests for both at once.
  const std::pair<const char*, std::shared_ptr<engine::AudioClip>> clips[] = {
      {"دست بند", room.imperisonCard},      {"ذهن زیبا", room.beautifulMindCard},
      {"مسیر سبز", room.greenMileCard},     {"فرش قرمز", room.redCarpetCard},
      {"شلیک نهایی", room.shotCard},       {"تغییر چهره", room.faceOffCard},
      {"افشای هویت", room.showIdentityCard}, {"سکوت بره ها", room.silenceCard}};
  for (auto& [name, clip] : clips)
    if (card == name) return clip;
  return nullptr;
}


// ---- gestures ----------------------------------------------------------------------------------

void LastCardChoice(const Rows::In& in) {
  // Read first because it throws when the activity is absent, which ends the row before the card
  // box is hidden or a title changed.
  const Activity& a = Rows::Activity(in);
  LoadingRoom& r = in.room;
  r.lastCardsBox->SetActive(false);
  std::string title = a.action.value_or("");
  r.upTitle->text = title;
  if (auto* label = r.finalLastCard->Find<engine::Label>("Title")) label->text = title;
  // Here the player field is an index into lastCardsDesc, not a seat. With 3 the fourth
  // description is shown; with -1, or an index past the end, the label keeps its former text.
  if (auto* label = r.finalLastCard->Find<engine::Label>("Description"))
    if (a.player >= 0 && static_cast<size_t>(a.player) < LoadingRoom::lastCardsDesc.size())
      label->text = LoadingRoom::lastCardsDesc[static_cast<size_t>(a.player)].value_or("");
  r.finalLastCard->SetActive(true);
  // Once, with no timer after it.
  if (auto clip = CardClip(r, title)) r.StartRoutine(r.PlaySound(clip, 0, false));
}

// NewSituation and Reborn lower the flag again when the own seat returns to life.
void Stop(const Rows::In&) { LoadingRoom::_stop = true; }
void Nothing(const Rows::In&) {}

void Speaker(const Rows::In& in) {
  int32_t speaker = Rows::Activity(in).player;
  LoadingRoom& r = in.room;
  // A number that matches no seat leaves every avatar grey. There may be fewer frames than
  // avatars, hence the second bound; each frame found turns white unless it is already red.
  for (size_t i = 0; i < r.playersAvatar.size(); ++i) {
    if (r.playersAvatar[i]) r.playersAvatar[i]->color = static_cast<int32_t>(i) == speaker ? engine::Color::White() : kGrey;
    if (i < r.playersFrames.size()) Rows::KeepRed(r.playersFrames[i]);
  }
}

void LikeOrDislike(const Rows::In& in, const char* child) {
  Rows::ChildPart<engine::Animator>(in, Rows::Activity(in).player, child).Play("ShowLike");
}
void LikeGesture(const Rows::In& in) { LikeOrDislike(in, "Like"); }
void DislikeGesture(const Rows::In& in) { LikeOrDislike(in, "Dislike"); }
void Hearts(const Rows::In& in) { in.room.heartObject->SetActive(true); }

// Clearing "Ended" undoes what Challenger set on the losing marks, so a seat passed over earlier
// can raise its mark again.
void RaisedChallenge(const Rows::In& in) {
  int32_t seat = Rows::Activity(in).player;
  Rows::Show(in, seat, "Challenge", true);
  Rows::ChildPart<engine::Animator>(in, seat, "Challenge").SetBool("Ended", false);
}

// One seat has won the challenge. The client in that seat stores kGotChallenge; every other client
// stores kLockedChallenge, including one with no seat of its own, because Me is false there.
void Challenger(const Rows::In& in) {
  int32_t challenger = Rows::Activity(in).player;
  in.room.CanChallengeCheck(false);
  in.prefs.SetInt(Rows::Me(in, challenger) ? keys::kGotChallenge : keys::kLockedChallenge, 1);
  // Missing seats, marks or parts are skipped rather than thrown on, so one incomplete seat
  // doesn't keep the others from being updated.
  for (size_t i = 0; i < in.room.playersObjects.size(); ++i) {
    engine::Object* seat = in.room.playersObjects[i];
    engine::Object* mark = seat ? seat->TryFind("Challenge") : nullptr;
    if (!mark) continue;
    if (static_cast<int32_t>(i) == challenger) {
      if (auto* image = mark->Get<engine::Image>()) image->color = kTeal;
    } else if (auto* animator = mark->Get<engine::Animator>()) {
      animator->SetBool("Ended", true);
    }
  }
}

// The lock can name one seat in activity, several in players, or both; the own seat in either
// place is enough. A player without an order is passed over instead of ending the row.
void VoteLock(const Rows::In& in) {
  bool me = in.d.activity && Rows::Me(in, in.d.activity->player);
  if (in.d.players)
    for (const Players& p : *in.d.players)
      if (p.order && Rows::Me(in, *p.order)) me = true;
  if (me) in.prefs.SetInt(keys::kVoteLock, 1);
}

// Unlike the lock, the unlock looks at no seat: every client that receives it may vote again.
void VoteUnlock(const Rows::In& in) {
  LoadingRoom::_canVote = true;
  in.prefs.DeleteKey(keys::kVoteLock);
}

// The flag is cleared first, so it stays cleared even if the seat's label is missing. The number
// is written before the mark is shown, so in that case the mark is not switched on.
void ChaosMark(const Rows::In& in) {
  const Activity& a = Rows::Activity(in);
  LoadingRoom::_isInChaos = false;
  Rows::ChildPart<engine::Label>(in, a.player, "Chaos/Target/Number").text = a.additional.value_or("");
  Rows::Show(in, a.player, "Chaos", true);
}

void Votes(const Rows::In& in) {
  const Activity& a = Rows::Activity(in);
  engine::Object* counter = in.room.counter;
  counter->SetActive(true);
  // The shown count only climbs, and repeated or late messages can't lower it. With 3 stored, an
  // incoming 3 or 2 changes nothing, while 4 is stored and written to the first child that has a
  // label. The animation below plays in either case.
  if (a.value && *a.value > in.prefs.GetInt(keys::kVotesFor)) {
    in.prefs.SetInt(keys::kVotesFor, *a.value);
    for (const auto& child : counter->children())
      if (auto* label = child->Get<engine::Label>()) {
        label->text = std::to_string(*a.value);
        break;
      }
  }
  if (auto* animator = counter->Get<engine::Animator>()) animator->Play("Counter");
}

void Suspected(const Rows::In& in) { Rows::Show(in, Rows::Activity(in).player, "Judgement", true); }

void VoteRaised(const Rows::In& in) {
  Rows::ChildPart<engine::Animator>(in, Rows::Activity(in).player, "Vote").SetBool("Ended", false);
}

// A seat, target or field the row needs and the message lacks stops the row there; the next
// message is handled as usual.
void Run(Rows::Row row, const Rows::In& in) {
  // Nothing is rolled back: what the row changed before the throw stays changed. A new row should
  // therefore fetch the parts it can't do without before it alters anything.
  try {
    row(in);
  } catch (const std::exception& e) {
    platform::log::Info(std::string("activity row stopped: ") + e.what());
  }
}

}  // namespace

// OnActivityMessage tests the first member of a row before running the second; nullptr there means
// the gesture counts at any step.
const std::map<wire::Gesture, Rows::GestureRow>& Rows::GestureRows() {
  using G = wire::Gesture;
  // Built once, on the first call, and kept for the life of the program, so the returned reference
  // and iterators into it stay valid.
  static const std::map<G, GestureRow> rows = {
      {G::LastCardChoice, {nullptr, LastCardChoice}},
      {G::Stop, {nullptr, Stop}},
      {G::Next, {nullptr, Nothing}},
      {G::Speaker, {nullptr, Speaker}},
      {G::Like, {LikeSteps, LikeGesture}},
      {G::Hearts, {HeartSteps, Hearts}},
      {G::Challenge, {ChallengeSteps, RaisedChallenge}},
      {G::Challenger, {nullptr, Challenger}},
      {G::VoteLock, {nullptr, VoteLock}},
      {G::VoteUnlock, {nullptr, VoteUnlock}},
      {G::Chaos, {nullptr, ChaosMark}},
      {G::Votes, {nullptr, Votes}},
      {G::Suspected, {nullptr, Suspected}},
      {G::Dislike, {LikeSteps, DislikeGesture}},
      {G::Vote, {VoteSteps, VoteRaised}},
      // GunUp has no row: receivers ignore it.
  };
  return rows;
}

// ---- who may send ------------------------------------------------------------------------------

bool Rows::FromLegitSender(const In& in, const realtime::Message& m, wire::Sender who) {
  // The handler asks this before any row runs, for kinds and gestures alike. The server passes for
  // everything; from here on the sender is a client that must prove its place by id.
  if (m.sender == realtime::Sender::Server) return true;
  const std::string& id = m.client_id;
  // An empty id is refused before any comparison, since it would equal any seat or host entry that
  // is itself empty.
  if (id.empty()) return false;
  const auto& hosts = in.room.hosts;
  auto listed = [&](const std::vector<std::string>& ids) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
  // The key holds a seat number, and the sender must be sitting there now. HasKey comes first so
  // that an absent key is not read as some default seat.
  auto occupies = [&](std::string_view key) {
    return in.prefs.HasKey(key) && in.room.SeatOccupantOf(in.prefs.GetInt(key)) == id;
  };
  switch (who) {
    case wire::Sender::Server:
      return false;
    case wire::Sender::Occupant:
      // Without an activity there is no seat to compare with, so the gesture is refused.
      return in.d.activity && in.room.IsFromSeatOccupant(m, in.d.activity->player);
    case wire::Sender::Suspect:
      return occupies(keys::kSuspectID);
    case wire::Sender::Speaker:
      return occupies(keys::kSpeakerID) || listed(hosts.gods);
    case wire::Sender::Owner:
      return !hosts.owner.empty() && hosts.owner == id;
    case wire::Sender::Moderator:
      return listed(hosts.moderators);
    case wire::Sender::God:
      return listed(hosts.gods);
  }
  return false;
}

// ---- helpers -----------------------------------------------------------------------------------

engine::Object* Rows::Child(const In& in, int32_t seat, const char* path) { return in.room.SeatChild(seat, path); }

// An absent number or an unset own seat is never a match. StartRow deletes kCurrentPlayer for
// watchers, so rows aimed at one player pass them by from then on.
bool Rows::Me(const In& in, std::optional<int32_t> seat) {
  return seat && in.prefs.HasKey(keys::kCurrentPlayer) && *seat == in.prefs.GetInt(keys::kCurrentPlayer);
}

bool Rows::NotWatcher(const In& in) { return in.prefs.GetInt(keys::kIsWatcher) != 1; }

// Names are tried on all seats before any occupant, so a name on a later seat wins over an
// occupant of an earlier one. If seat 5 is named "42" and "42" also occupies seat 2, the answer is
// 5.
int32_t Rows::SeatNamed(const In& in, const Text& connection) {
  if (!connection) throw std::out_of_range("no connection named");
  const auto& seats = in.room.playersObjects;
  for (size_t i = 0; i < seats.size(); ++i)
    if (seats[i] && seats[i]->name() == *connection) return static_cast<int32_t>(i);
  for (size_t i = 0; i < seats.size(); ++i)
    if (in.room.SeatOccupantOf(static_cast<int32_t>(i)) == *connection) return static_cast<int32_t>(i);
  throw std::out_of_range("no seat for connection " + *connection);
}

// The reference points into the record that OnActivityMessage holds while the row runs. A routine
// that outlives the row needs its own copy of whatever it uses.
const Activity& Rows::Activity(const In& in) {
  if (!in.d.activity) throw std::out_of_range("activity absent");
  return *in.d.activity;
}

// Only the format is checked here. The range is left to the caller, which goes through Child or
// at(), both of which throw on a bad index.
int32_t Rows::Target(const In& in) {
  std::optional<int32_t> seat = ParseSeatNumber(Activity(in).target);
  if (!seat) throw std::out_of_range("target is not a seat number");
  return *seat;
}

int32_t Rows::Required(std::optional<int32_t> n, const char* what) {
  if (!n) throw std::out_of_range(std::string(what) + " absent");
  return *n;
}

// The limit is on the squared distance, so a frame within about 0.00001 of red counts as red and
// is set to exact red. One channel off by 0.1 gives 0.01, far over the limit, and the frame turns
// white.
void Rows::KeepRed(engine::Image* frame) {
  if (!frame) return;
  const engine::Color red = engine::Color::Red();
  frame->color = engine::SquaredDistance(frame->color, red) < 9.99999944e-11f ? red : engine::Color::White();
}

engine::Object* Rows::OwnPanel(const In& in) {
  return in.prefs.GetInt(keys::kIsOwner) == 1 ? in.room.ownerPanel : in.room.waiterPanel;
}

engine::Button* Rows::OwnLeaveButton(const In& in) {
  const char* name = in.prefs.GetInt(keys::kIsOwner) == 1 ? "Close" : "Back";
  engine::Object* panel = OwnPanel(in);
  return panel ? panel->Find<engine::Button>(name) : nullptr;
}

// ---- the handler -------------------------------------------------------------------------------

void LoadingRoom::OnActivityMessage(const realtime::Message& message) {
  if (!message.ok()) return;
  std::shared_ptr<const General> record;
  try {
    // The shared pointer keeps the record alive to the end of the handler, which the references
    // inside the row's input depend on. A message that can't be decoded is dropped without a log
    // line.
    record = realtime::RecordOf(message);
  } catch (const std::exception&) {
    return;
  }
  const General& g = *record;
  if (!g.data) return;
  auto& prefs = store();
  // A copy taken before any row runs: StartRow and BackRow change or delete the key, yet in.step
  // still tells the step the message arrived in.
  const std::string step = prefs.GetString(keys::kStep);
  const FeedRows::In in{*this, g, *g.data, step, prefs};
  const Data& d = *g.data;

  // A known kind always wins, and its response is then only an argument: for an inspection result,
  // "like" is the verdict and not the Like gesture. An unknown state word falls through to the
  // response below.
  if (std::optional<wire::StateKind> kind = d.state ? wire::StateKindNamed(*d.state) : std::nullopt) {
    if (!FeedRows::FromLegitSender(in, message, wire::SenderOf(*kind))) {
      platform::log::Warning("ignored \"" + *d.state + "\" from client " + message.client_id);
      return;
    }
    auto& rows = FeedRows::StateRows();
    if (auto it = rows.find(*kind); it != rows.end()) Run(it->second, in);
    return;
  }
  std::optional<wire::Gesture> gesture = d.response ? wire::GestureNamed(*d.response) : std::nullopt;
  if (!gesture) return;
  if (!FeedRows::FromLegitSender(in, message, wire::SenderOf(*gesture))) {
    platform::log::Warning("ignored \"" + *d.response + "\" from client " + message.client_id);
    return;
  }
  auto& rows = FeedRows::GestureRows();
  auto it = rows.find(*gesture);
  if (it == rows.end()) return;
  // The condition is called outside Run, so an exception from it would leave the handler.
  // Conditions should stay as they are, comparing the step and reading flags.
  if (!it->second.holds || it->second.holds(in)) Run(it->second.effect, in);
}

// The whole roster is replaced, so a host missing from the new data loses the right to send at
// once. Owner and moderators arrive as numbers and are kept as decimal text, 1234 as "1234",
// because FromLegitSender compares them with the client id; gods arrive as text already.
void LoadingRoom::RememberHosts(const Data& d) {
  hosts.owner = d.owner ? std::to_string(*d.owner) : std::string();
  hosts.moderators.clear();
  for (const auto& m : {d.moderator1, d.moderator2})
    if (m) hosts.moderators.push_back(std::to_string(*m));
  hosts.gods.clear();
  if (d.gods)
    for (const Players& g : *d.gods)
      if (g.connection) hosts.gods.push_back(*g.connection);
}

}  // namespace room
