// Each recipient's copy of a step and of an activity: the sides of seats it may not know stay empty,
// a gun or the shot on the Commander reaches only whom it concerns, and at night the speaker and
// listener lists never name anyone but the recipient itself.
#include <algorithm>

#include "server/game/runner.h"
#include "server/game/step_table.h"
#include "server/game/step_voice.h"

namespace server::game {

namespace {
using S = wire::Step;

bool MafiaStep(wire::Step s) { return s == S::FirstMafiaNight || s == S::NormalMafiaNight; }

rec::Data Voice(const std::string& response) {
  rec::Data d;
  d.response = response;
  return d;
}

rec::Data OnlyYou(int64_t account) {
  rec::Data d;
  d.players.emplace();
  rec::Players p;
  p.connection = std::to_string(account);
  d.players->push_back(p);
  return d;
}

// A seat index outside the table still yields an entry, with only order filled in, so a listed -1
// does not read past the seats.
rec::Players SeatEntry(const GameState& state, int seat) {
  rec::Players p;
  p.order = seat;
  if (seat >= 0 && seat < static_cast<int>(state.seats.size())) {
    p.connection = std::to_string(state.seats[seat].account);
    p.state = std::string(SeatStateName(state.seats[seat].state));
  }
  return p;
}
}  // namespace

std::vector<int64_t> Runner::Everyone(const Table& t) const {
  std::vector<int64_t> out;
  for (const auto& s : t.state.seats)
    if (s.account && s.state != SeatState::Left) out.push_back(s.account);
  for (int64_t g : t.gods)
    if (std::find(out.begin(), out.end(), g) == out.end()) out.push_back(g);
  return out;
}

void Runner::AddToAll(const Table& t, const rec::Data& data, Batch* batch) const {
  AddToEach(batch, t.channel, Everyone(t), wire::Event::Activities, data);
}

// Gods receive the message whichever seats are named, so data meant for a few seats is still
// visible to them.
void Runner::AddToSeats(const Table& t, const std::vector<int>& seats, const rec::Data& data, Batch* batch) const {
  std::vector<int64_t> to;
  for (int s : seats)
    if (s >= 0 && s < static_cast<int>(t.state.seats.size()) && t.state.seats[s].state != SeatState::Left)
      to.push_back(t.state.seats[s].account);
  for (int64_t g : t.gods)
    if (std::find(to.begin(), to.end(), g) == to.end()) to.push_back(g);
  AddToEach(batch, t.channel, to, wire::Event::Activities, data);
}

void Runner::AddActivity(const Table& t, const Activity& a, Batch* batch) const {
  std::vector<int64_t> to;
  if (a.to.everyone) {
    to = Everyone(t);
  } else {
    std::vector<int> seats = a.to.seats;
    // The dark team is added to the named seats, so a seat can be in the list twice; the duplicate
    // check below keeps it from getting the activity twice.
    if (a.to.dark_team)
      for (int s = 0; s < static_cast<int>(t.state.seats.size()); ++s)
        if (InDarkTeam(t.state.seats[s])) seats.push_back(s);
    for (int s : seats)
      if (s >= 0 && s < static_cast<int>(t.state.seats.size()) && t.state.seats[s].state != SeatState::Left &&
          std::find(to.begin(), to.end(), t.state.seats[s].account) == to.end())
        to.push_back(t.state.seats[s].account);
    for (int64_t g : t.gods)
      if (std::find(to.begin(), to.end(), g) == to.end()) to.push_back(g);
  }
  if (to.empty()) return;
  json message = {{"status", true}, {"data", a.data}};
  // All recipients get identical data, so it is serialised once. The replace handler swaps invalid
  // UTF-8 for a replacement character, where the default would throw.
  std::string payload = message.dump(-1, ' ', false, json::error_handler_t::replace);
  for (int64_t r : to) AddEvent(batch, t.channel, r, wire::Event::Activities, payload);
}

// Adds three events per recipient: speakers, listeners, then the state itself. With `only` set,
// the same messages are built for that one account, and none are added if it is not among the
// recipients.
void Runner::AddStepMessages(const Table& t, Batch* batch, std::optional<int64_t> only) const {
  const GameState& g = t.state;
  const int n = static_cast<int>(g.seats.size());
  const bool win = IsWinStep(t.step);
  const bool night = IsNightStep(t.step);
  struct Recipient {
    int64_t account;
    int seat;  // -1: a god
  };
  std::vector<Recipient> recipients;
  for (int s = 0; s < n; ++s)
    if (g.seats[s].account && g.seats[s].state != SeatState::Left) recipients.push_back({g.seats[s].account, s});
  // A god who also holds a seat keeps the seat's entry, so that account gets the seat's limited
  // view and not one for seat -1.
  for (int64_t god : t.gods)
    if (std::none_of(recipients.begin(), recipients.end(), [&](const Recipient& r) { return r.account == god; }))
      recipients.push_back({god, -1});
  if (only) std::erase_if(recipients, [&](const Recipient& r) { return r.account != *only; });

  // Who may talk: the turn's holder; the three of a chaos; the dark team at its night; everyone at
  // the end. Everyone else gets "None" (an empty list would leave the last step's permission).
  // The voice gate makes the voice server obey the same rule.
  auto speaks = [&](const Recipient& r) { return SeatSpeaks(t, r.seat); };
  // Only a send to the whole room moves the floor; repeating the step for one account leaves the
  // gate as it is.
  if (!only) ctx_.voice_gate->SetFloor(t.channel, FloorOf(t));
  for (const auto& r : recipients) {
    auto may = speaks(r);
    // No value from SeatSpeaks means a dark team step and gives "Darks"; true gives "All" at a win
    // and otherwise a list holding just the recipient. So at seat 3's turn, seat 3 gets itself and
    // the others get "None".
    rec::Data d = !may ? Voice("Darks") : *may ? (win ? Voice("All") : OnlyYou(r.account)) : Voice("None");
    AddEvent(batch, t.channel, r.account, wire::Event::Speakers, Envelope(d));
  }
  for (const auto& r : recipients) {
    // The dark team's steps are night steps too, so they have to be tested before night or their
    // "Darks" would turn into "None".
    rec::Data d = win ? Voice("All") : MafiaStep(t.step) ? Voice("Darks") : night ? Voice("None") : Voice("All");
    AddEvent(batch, t.channel, r.account, wire::Event::Listeners, Envelope(d));
  }

  // Whatever is set on base reaches every recipient. Anything that only some may know belongs in
  // the loop at the end, on that recipient's own copy.
  rec::Data base;
  base.state = std::string(wire::Name(t.step));
  rec::State current;
  current.step = t.title;
  current.time = t.time;
  base.currentState = current;
  base.current_round = g.round == 0 ? std::string("معارفه") : std::to_string(g.round);
  base.checksum = t.checksum;
  if (t.speaker) base.speakerID = *t.speaker;
  base.suspectID = t.suspect;
  base.onVoteID = t.on_vote;
  if (t.current_order) base.currentOrder = *t.current_order;
  base.judgement_round = t.judgement_round;
  base.actionTime = t.action_time;
  if (!t.response.empty()) base.response = t.response;
  if (t.step == S::Chaos) {
    base.players.emplace();
    base.deaths.emplace();
    for (int s = 0; s < n; ++s) (g.seats[s].Alive() ? *base.players : *base.deaths).push_back(SeatEntry(g, s));
  } else if (!t.listed.empty()) {
    base.players.emplace();
    for (int s : t.listed) base.players->push_back(SeatEntry(g, s));
  }
  std::vector<int> holders = t.step == S::NewRound ? GunHolders(g) : std::vector<int>{};
  const bool commander_shot = t.step == S::NormalCitizenNight && ShotOnCommander(g);

  for (const auto& r : recipients) {
    rec::Data d = base;
    d.states.emplace();
    // Entries carry no seat number, so there must be one per seat, in seat order, even when the
    // side is withheld.
    for (int s = 0; s < n; ++s) {
      rec::Players p;
      p.state = std::string(SeatStateName(g.seats[s].state));
      std::string side = win ? std::string(SideName(g.seats[s].side)) : VisibleSide(g, s, r.seat);
      if (!side.empty()) p.side = side;
      // The end reveals every role: its picture too, for the seat's role frame.
      if (win) p.icon = RoleJson(g, g.seats[s].role, g.seats[s].side)["icon"].get<std::string>();
      d.states->push_back(std::move(p));
    }
    // Each holder learns only of its own gun: with holders 2 and 5, seat 2 gets [2], seat 5 gets
    // [5], and the rest, gods included, get no field.
    if (r.seat >= 0 && std::find(holders.begin(), holders.end(), r.seat) != holders.end())
      d.gun_holders = std::vector<int32_t>{r.seat};
    if (commander_shot && r.seat >= 0 && g.seats[r.seat].role == "Commander") d.shot_on_commander = true;
    AddEvent(batch, t.channel, r.account, wire::Event::States, Envelope(d));
  }
}

}  // namespace server::game
