/*
 * Plays one seat of a game over the real HTTP and MQTT interfaces. Messages arrive on the MQTT
 * network thread, where OnMessage logs them and puts them in an inbox; a worker thread takes them
 * out and answers with HTTP requests drawn from the policy's probabilities. The caller's thread
 * joins a lobby, connects, and waits on or reads the log. The log, inbox, result and decisions are
 * shared under one mutex, which is released during requests so that incoming messages are not held
 * up.
 */
#include "tests/support/wire_player/wire_player.h"

#include <httplib.h>

#include <algorithm>
#include <cstdio>

#include "foundation/records/json_mapping.h"
#include "platform/realtime/presence_codec.h"
#include "platform/realtime/topics.h"

namespace wireplayer {

namespace {
const char* kRoleGuesses[] = {"Citizen", "Doctor", "Detective", "Godfather", "Mafia", "Leon", "Nostra"};

// An absent list counts as one without the value.
bool Has(const std::optional<std::vector<int32_t>>& list, int value) {
  return list && std::find(list->begin(), list->end(), value) != list->end();
}
}  // namespace

// Works on bytes, so a UTF-8 letter becomes several escapes: a space gives "%20" and "ن" gives
// "%D9%86". The bytes are read as unsigned because std::isalnum is undefined for negative values.
std::string PercentEncode(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// The player's one HTTP connection, reused for every request (httplib serialises requests on it and
// opens it again when the front has closed it while idle).
struct WirePlayer::KeptConnection {
  explicit KeptConnection(const testsupport::GameServer& server)
      : client(server.base().substr(0, server.base().size() - 1)) {
    // The CA path is empty for plain HTTP, where there is nothing to verify.
    if (!server.ca_file().empty()) {
      client.set_ca_cert_path(server.ca_file().c_str());
      client.enable_server_certificate_verification(true);
    }
    client.set_connection_timeout(10);
    client.set_read_timeout(30);
    client.set_keep_alive(true);
  }
  httplib::Client client;
};

// The seed makes the draws repeatable as long as the messages are handled in the same order. The
// worker starts in the body, once the connection it may use is in place.
WirePlayer::WirePlayer(testsupport::GameServer& server, testsupport::Account account, Policy policy)
    : server_(server), account_(std::move(account)), policy_(policy), random_(policy.seed) {
  acting_ = policy.act;
  if (policy.keep_alive) http_ = std::make_unique<KeptConnection>(server);
  worker_ = std::thread([this] { Work(); });
}

WirePlayer::~WirePlayer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so the worker cannot miss it between testing its condition and going to
    // sleep.
    stop_ = true;
  }
  changed_.notify_all();
  // Waits for a request in progress to finish. The MQTT connection goes after it, and its
  // destructor makes sure OnMessage is not called on this object again.
  worker_.join();
  mqtt_.reset();
}

// OnStep works on its own copy of the policy, so a step already being played keeps the old
// probabilities.
void WirePlayer::set_policy(const Policy& p) {
  std::lock_guard<std::mutex> lock(mutex_);
  policy_ = p;
  acting_ = p.act;
}

// A failed connection gives the default result with status 0, whichever client made the request.
testsupport::HttpResult WirePlayer::Get(const std::string& path) const {
  if (!http_) return server_.Get(path, account_.token);
  httplib::Headers headers = {{"Accept", "application/json"}, {"Authorization", "Bearer " + account_.token}};
  auto result = http_->client.Get(("/" + path).c_str(), headers);
  if (!result) return {};
  return {result->status, result->body};
}

// The caller holds mutex_. The seat is the order of the player whose connection id is this
// account's. A missing channel, role or order keeps the earlier value, but the cards are rebuilt
// each time, so a roster without cards empties them. A roster without players changes nothing.
void WirePlayer::Adopt(const General& roster) {
  if (!roster.data || !roster.data->players) return;
  const auto& d = *roster.data;
  for (const auto& p : *d.players)
    if (p.connection == account_.connection() && p.order) seat_ = *p.order;
  if (d.channel) channel_ = *d.channel;
  if (d.role_id) role_id_ = *d.role_id;
  cards_.clear();
  for (const auto& c : {d.card0, d.card1, d.card2, d.card3, d.card4})
    if (c) cards_.push_back(*c);
}

std::optional<General> WirePlayer::JoinRanked(int kind) {
  auto r = Get("api/lobbies/join/" + std::to_string(kind));
  // A failed request and a refusal inside a 200 answer both end in nullopt, and the player's seat
  // stays as it was.
  if (r.status != 200) return std::nullopt;
  General g = Models::Response::ParseGeneral(r.body);
  if (!g.status) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  Adopt(g);
  return g;
}

std::optional<General> WirePlayer::JoinFriendly(int64_t lobby_id, const std::string& password) {
  // Posted through the server fixture, so the kept connection is not used here even when there is
  // one.
  auto r = server_.PostForm("api/lobbies/join-friendly/" + std::to_string(lobby_id), {{"password", password}},
                            account_.token);
  if (r.status != 200) return std::nullopt;
  General g = Models::Response::ParseGeneral(r.body);
  if (!g.status) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  Adopt(g);
  return g;
}

// Presence is announced last, after the subscription has been requested, so that messages set off
// by the player's arrival have a handler waiting. False can mean a refused login, a timeout or a
// failed subscribe.
bool WirePlayer::Connect(const std::string& channel) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    channel_ = channel;
  }
  mqtt_ = std::make_unique<PolledMqtt>(server_.broker().account(account_.connection(), account_.token));
  if (!mqtt_->Connect()) return false;
  if (!mqtt_->Subscribe(realtime::topics::ServerToClientFilter(channel, account_.connection()),
                        [this](const std::string& topic, const std::string& payload) { OnMessage(topic, payload); }))
    return false;
  Return();
  return true;
}

// An empty retained payload makes the broker forget the retained presence. The MQTT connection
// stays open, so messages are still received and logged, and Return() can undo this.
void WirePlayer::Drop() {
  if (mqtt_) mqtt_->Publish(realtime::topics::Presence(channel_, account_.connection()), "", true);
}

void WirePlayer::Return() {
  // Retained, so a subscriber that comes later still learns that the player is present.
  if (mqtt_)
    mqtt_->Publish(realtime::topics::Presence(channel_, account_.connection()),
                   realtime::presence::Encode({realtime::presence::Action::Enter, "Entered"}), true);
}

testsupport::HttpResult WirePlayer::RequestStart() { return Get("api/lobbies/start/" + channel_); }

// Runs on a network thread shared with other players, so it only records and queues; the requests
// are left to the worker.
void WirePlayer::OnMessage(const std::string& topic, const std::string& payload) {
  Message m;
  m.topic = topic;
  // The event is the last part of the topic: "rooms/R/to/C/states" gives "states".
  m.event = topic.substr(topic.rfind('/') + 1);
  m.payload = payload;
  m.at = Clock::now();
  try {
    // A payload that does not parse is still logged, with general left empty, and React then
    // ignores it for having no data.
    m.general = Models::Response::ParseGeneral(payload);
  } catch (const std::exception&) {
  }
  if (m.general.data && m.general.data->checksum && m.event == "states") m.checksum = *m.general.data->checksum;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The light log keeps only event, time and checksum, so a WaitFor condition on the payload or
    // general cannot match here. The worker still gets the full message.
    if (policy_.light_log) {
      Message light;
      light.event = m.event;
      light.at = m.at;
      light.checksum = m.checksum;
      messages_.push_back(std::move(light));
    } else {
      messages_.push_back(m);
    }
    inbox_.push_back(std::move(m));
  }
  changed_.notify_all();
}

// The search starts at the oldest logged message, so one that came before the call also matches.
// The condition runs with mutex_ held and must not call methods of this player that lock it.
std::optional<Message> WirePlayer::WaitFor(const std::function<bool(const Message&)>& match, double seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  size_t checked = 0;
  // A fixed end time, so unrelated messages that wake the wait do not prolong it.
  auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  while (true) {
    for (; checked < messages_.size(); ++checked)
      if (match(messages_[checked])) return messages_[checked];
    if (changed_.wait_until(lock, end) == std::cv_status::timeout) {
      // A message may have been logged just as the time ran out, so the rest of the log is checked
      // once more.
      for (; checked < messages_.size(); ++checked)
        if (match(messages_[checked])) return messages_[checked];
      return std::nullopt;
    }
  }
}

std::vector<Message> WirePlayer::Messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

std::optional<std::string> WirePlayer::Result() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return result_;
}

std::string WirePlayer::role_name() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return role_name_;
}

std::vector<WirePlayer::Sent> WirePlayer::Decisions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sent_;
}

void WirePlayer::Work() {
  while (true) {
    Message m;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return stop_ || !inbox_.empty(); });
      // Messages still in the inbox are dropped on shutdown.
      if (stop_) return;
      // With states, activities, states queued, the first is skipped below, the activity is still
      // handled, and the last one is played.
      m = std::move(inbox_.front());
      inbox_.pop_front();
      // A player acts on the step on the table: one already followed by another is only seen (a
      // worker that fell behind would otherwise send a stream of decisions for steps long gone).
      if (m.event == "states" &&
          std::any_of(inbox_.begin(), inbox_.end(), [](const Message& later) { return later.event == "states"; }))
        continue;
    }
    // An exception leaving a thread would end the process, so a message that cannot be handled is
    // given up and the next one taken.
    try {
      React(m);
    } catch (const std::exception&) {
    }
  }
}

void WirePlayer::React(const Message& m) {
  if (!m.general.data) return;
  if (m.event == "connected") {
    std::lock_guard<std::mutex> lock(mutex_);
    Adopt(m.general);
    return;
  }
  if (m.event == "states") OnStep(m.general);
  if (m.event == "activities") OnActivity(m.general);
}

// Called at every step the player acts in, but it fetches only until a name or an ability is
// stored. A failed request leaves both empty, so the next step tries again.
void WirePlayer::LoadRole() {
  if (!role_id_ || !abilities_.empty() || !role_name_.empty()) return;
  auto r = Get("api/roles/details/" + std::to_string(*role_id_));
  if (r.status != 200) return;
  General g = Models::Response::ParseGeneral(r.body);
  if (!g.data || !g.data->role) return;
  std::lock_guard<std::mutex> lock(mutex_);
  role_name_ = g.data->role->name.value_or("");
  side_ = g.data->role->side.value_or("");
  if (g.data->role->abilities)
    for (const auto& a : *g.data->role->abilities)
      if (a.name) abilities_.push_back(*a.name);
}

// The draw lies in [0, 1), so a probability of 0 never passes and 1 always does.
bool WirePlayer::Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }

std::vector<int> WirePlayer::AliveOthers() const {
  std::vector<int> out;
  for (int s = 0; s < static_cast<int>(seat_states_.size()); ++s)
    if (s != seat_ && seat_states_[s] == "in_game") out.push_back(s);
  return out;
}

// With no candidates the answer is seat 0, so a caller that must not target it has to check for an
// empty list first.
int WirePlayer::RandomOther(const std::vector<int>& candidates) {
  if (candidates.empty()) return 0;
  return candidates[std::uniform_int_distribution<size_t>(0, candidates.size() - 1)(random_)];
}

// Records every request with its outcome: accepted, the server's own refusal text, "not JSON", or
// the status, which is "HTTP 0" when no answer came.
void WirePlayer::Decide(const std::string& path) {
  auto r = Get(path);
  Sent s{path, false, ""};
  if (r.status == 200) {
    try {
      General g = Models::Response::ParseGeneral(r.body);
      s.accepted = g.status;
      if (!g.status && g.error && g.error->message) s.refusal = *g.error->message;
    } catch (const std::exception&) {
      s.refusal = "not JSON";
    }
  } else {
    s.refusal = "HTTP " + std::to_string(r.status);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  sent_.push_back(std::move(s));
}

void WirePlayer::OnStep(const General& g) {
  const auto& d = *g.data;
  if (!d.state || !d.currentState) return;
  const std::string step = *d.state;
  Policy policy;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    step_ = step;
    policy = policy_;
    // Cleared even when the message has no states[]; the player then finds no state for its own
    // seat and does not act.
    seat_states_.clear();
    seat_sides_.clear();
    if (d.states)
      for (const auto& s : *d.states) {
        seat_states_.push_back(s.state.value_or(""));
        seat_sides_.push_back(s.side.value_or(""));
      }
    // Any of the three wins ends the game: the result is kept and the player sends no more step
    // decisions.
    if (step == "darks_won" || step == "whites_won" || step == "independent_won") {
      result_ = step;
      finished_ = true;
    }
  }
  if (seat_ < 0) return;  // a god watches
  const std::string me = std::to_string(seat_);
  const std::string room = channel_;
  // The step's report goes out after this player's decisions: at a high time scale a vote window
  // lasts tens of milliseconds, and a report first would spend it on a round trip.
  struct ReportAfter {
    std::function<void()> send;
    ~ReportAfter() {
      try {
        if (send) send();
      } catch (const std::exception&) {
      }
    }
  } report;
  // Sent from the destructor, so each return below still reports, even for a player who is out or
  // not acting. Room and seat are captured by value.
  if (policy.telemetry) report.send = [this, room, me] { Get("api/lobbies/telemetry/" + room + "/" + me); };
  if (!acting_ || finished_) return;
  LoadRole();
  // Only a living player decides; a list too short to hold the seat counts the same as being out.
  if (seat_ >= static_cast<int>(seat_states_.size()) || seat_states_[seat_] != "in_game") return;
  const std::string checksum = d.checksum.value_or("");
  const int speaker = d.speakerID.value_or(0);
  auto act = [&](const std::string& what, int target, const std::string& role = "") {
    std::string path = "api/lobbies/action/" + room + "/" + PercentEncode(what) + "/" + me + "/" + std::to_string(target);
    if (!role.empty()) path += "/" + PercentEncode(role);
    Decide(path);
  };
  auto pass = [&] {
    if (Chance(policy.pass_turn)) Decide("api/lobbies/next/" + room + "/" + checksum);
  };
  auto others = AliveOthers();
  // Players grow impatient: the longer the game, the readier they are to vote someone out.
  int round = d.current_round ? std::atoi(d.current_round->c_str()) : 0;
  // With quiet_days 1 and vote 0.3, round 0 gives 0, round 1 gives 0.3, round 4 gives 0.6, and
  // from round 8 on it stays at 1. A missing or non-numeric round counts as 0.
  const double vote =
      round < policy.quiet_days ? 0.0 : std::min(1.0, policy.vote + 0.1 * std::max(0, round - policy.quiet_days));

  if (step == "started" || step == "new_round" || step == "talking" || step == "challenge") {
    if (speaker != seat_) return;
    // A missing time differs from the named one, so challenges are allowed then. The draw comes
    // last and is made only when the other conditions hold.
    if ((step == "new_round" || step == "talking") && d.currentState->time != std::optional<std::string>("روز معارفه") &&
        Chance(policy.challenge))
      act("challenge", RandomOther(others));
    if (Has(d.gun_holders, seat_) && Chance(policy.shoot_gun)) act("gunup", 0);
    pass();
  } else if (step == "first_pre_exile_talking" || step == "pre_exile_talking") {
    if (d.onVoteID == seat_) pass();
  } else if (step == "secondary_judgement_end") {
    if (d.suspectID == seat_) pass();
  } else if (step == "first_primary_judgement" || step == "primary_judgement") {
    // A player does not vote on its own seat, and in its own case no random number is drawn.
    if (d.onVoteID != seat_ && Chance(vote)) act("primary", d.onVoteID);
  } else if (step == "first_secondary_judgement" || step == "secondary_judgement") {
    if (d.onVoteID != seat_ && Chance(vote)) act("secondary", d.onVoteID);
  } else if (step == "inquiry") {
    if (Chance(0.5)) act("inquiry", 0);
  } else if (step == "last_card_selection") {
    if (d.suspectID == seat_ && !cards_.empty()) {
      // The same index picks the card name and is sent as the slot, so the two agree.
      int slot = std::uniform_int_distribution<int>(0, static_cast<int>(cards_.size()) - 1)(random_);
      Decide("api/lobbies/cards/" + room + "/" + PercentEncode(cards_[slot]) + "/" + me + "/" + std::to_string(slot));
    }
  } else if (step == "chaos") {
    act("chaos", RandomOther(others));
  } else if (step == "chaos_decision") {
    if (d.onVoteID == seat_) act("chaos", RandomOther(others));
  } else if (step == "gunup") {
    if (d.currentOrder == seat_) act("gunshot", RandomOther(others));
  } else if (step == "keeper_choose") {
    // role_name() locks mutex_, so this chain must run without holding it.
    if (role_name() == "Keeper") act("defuse", Chance(0.5) ? 1 : 0);
  } else if (step == "guess_code") {
    // The code always has four digits, 1000 to 9999: a draw of 12345 leaves 3345 and gives 4345.
    if (d.currentOrder == seat_) act("defusecode", 0, std::to_string(1000 + random_() % 9000));
  } else if (step == "first_mafia_night" || step == "normal_mafia_night" || step == "independents_night" ||
             step == "guard_night" || step == "normal_citizen_night") {
    std::vector<std::string> abilities;
    {
      // Copied so that the requests below go out without the lock.
      std::lock_guard<std::mutex> lock(mutex_);
      abilities = abilities_;
    }
    // The dark team takes turns at its one act of the night: the living teammates it can see, in
    // seat order, one per round.
    bool my_team_turn = true;
    if (seat_ < static_cast<int>(seat_sides_.size()) && seat_sides_[seat_] == "dark") {
      std::vector<int> team;
      for (int s = 0; s < static_cast<int>(seat_sides_.size()); ++s)
        if (seat_sides_[s] == "dark" && seat_states_[s] == "in_game") team.push_back(s);
      // With living dark seats 2, 5 and 7 in round 4, 4 % 3 is 1, so seat 5 has the turn. Each
      // player works this out alone, and teammates agree as long as they see the same sides and
      // round. A lone survivor always has the turn.
      if (team.size() > 1) my_team_turn = team[round % team.size()] == seat_;
    }
    for (const auto& ability : abilities) {
      // Each ability gets its own draw, so one night can bring several actions or none.
      if (!Chance(policy.use_ability)) continue;
      // Only these three share the team's single act; other abilities are used whoever's turn it
      // is.
      if (!my_team_turn && (ability == "shot" || ability == "sixsense" || ability == "buy")) continue;
      // Stays empty for abilities without an extra value, and act() then leaves that part off the
      // path.
      std::string role;
      int target = RandomOther(others);
      if (ability == "sixsense" || ability == "sherlocksixsense")
        role = kRoleGuesses[random_() % (sizeof kRoleGuesses / sizeof *kRoleGuesses)];
      else if (ability == "zodiakletter")
        role = "نامه زودیاک", target = seat_;
      else if (ability == "bomb")
        role = std::to_string(1000 + random_() % 9000);
      else if (ability == "reborn") {
        // This ability needs a seat that has left the game, so the living target is replaced, and
        // the ability is skipped when nobody is out.
        std::vector<int> out;
        for (int s = 0; s < static_cast<int>(seat_states_.size()); ++s)
          if (seat_states_[s] == "killed" || seat_states_[s] == "exiled") out.push_back(s);
        if (out.empty()) continue;
        target = RandomOther(out);
      }
      act(ability, target, role);
    }
  }
}

// Targets come from the seat states of the last step handled, as an activity brings none of its
// own.
void WirePlayer::OnActivity(const General& g) {
  const auto& d = *g.data;
  if (!acting_ || seat_ < 0 || !d.state) return;
  const std::string me = std::to_string(seat_);
  if (*d.state == "LastCard" && d.activity && d.activity->player == seat_ && d.activity->action) {
    auto others = AliveOthers();
    int uses = 1;
    // "2" gives two requests; a missing, non-numeric or lower value still gives one. Each use
    // draws its own target, so the same seat can come up twice.
    if (d.activity->additional) uses = std::max(1, std::atoi(d.activity->additional->c_str()));
    for (int k = 0; k < uses; ++k)
      Decide("api/lobbies/action/" + channel_ + "/" + PercentEncode(*d.activity->action) + "/" + me + "/" +
             std::to_string(RandomOther(others)));
  } else if (*d.state == "Nostra Choose" && d.currentOrder == seat_) {
    // The choice is sent in the target's place, as 0 or 1 with equal chance.
    Decide("api/lobbies/action/" + channel_ + "/nostrachoice/" + me + "/" + std::to_string(random_() % 2));
  }
}

}  // namespace wireplayer
