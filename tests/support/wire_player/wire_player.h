// A player that speaks the game's wire like the phone client does: it joins a room over HTTP, enters
// the room's presence and listens to its own topics over MQTT, and answers each step with the
// decisions a player would make (pass the turn, vote, challenge, use its abilities at night, draw a
// last card), chosen by a seeded policy. It records every message it gets, for the checks of what
// each recipient may know, and can drop its connection and come back.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/records/records.h"
#include "tests/support/wire_player/polled_mqtt.h"
#include "tests/support/server/game_server.h"

namespace wireplayer {

using Models::Response::General;
using Clock = std::chrono::steady_clock;

struct Message {
  std::string topic;
  std::string event;  // the last topic level: states, speakers, activities, ...
  std::string payload;
  General general;    // parsed with the client's records (empty in the log of a light player)
  std::string checksum;  // of a states message
  Clock::time_point at;
};

struct Policy {
  uint64_t seed = 1;
  double pass_turn = 1.0;      // a speaker passes its turn at once (else the timer ends it)
  double vote = 0.6;           // votes on a candidate that is not itself (more so each day)
  int quiet_days = 0;          // no votes before this round
  double challenge = 0.2;      // a speaker gives a challenge
  double use_ability = 1.0;    // uses its night abilities
  double shoot_gun = 1.0;      // a gun holder shoots
  bool telemetry = true;       // reports every applied step, as the client does
  bool act = true;             // false: listens only (an idle or dead client)
  bool light_log = false;      // the log keeps event, time and checksum only (thousands of players)
  bool keep_alive = false;     // one HTTP connection kept open for all requests, as the phone's client does
                               // (read when the player is made)
};

class WirePlayer {
 public:
  WirePlayer(testsupport::GameServer& server, testsupport::Account account, Policy policy = {});
  ~WirePlayer();
  WirePlayer(const WirePlayer&) = delete;
  WirePlayer& operator=(const WirePlayer&) = delete;

  const testsupport::Account& account() const { return account_; }

  // Ranked matchmaking (game kind id) or a friendly lobby; the answer's data as the client reads it.
  std::optional<General> JoinRanked(int kind);
  std::optional<General> JoinFriendly(int64_t lobby_id, const std::string& password = "");
  // Subscribes to its topics and enters the room's presence (as the client does on connecting).
  bool Connect(const std::string& channel);
  // The connection drops (presence left, as the broker's will publishes) / comes back.
  void Drop();
  void Return();
  // The start request the ranked client sends after its role card.
  testsupport::HttpResult RequestStart();
  testsupport::HttpResult Get(const std::string& path_with_segments) const;

  // Waits (real time) until a message satisfies `match`.
  std::optional<Message> WaitFor(const std::function<bool(const Message&)>& match, double seconds);
  std::vector<Message> Messages() const;
  // The last win step seen, if any.
  std::optional<std::string> Result() const;
  bool finished() const { return finished_; }

  int seat() const { return seat_; }
  const std::string& channel() const { return channel_; }
  std::string role_name() const;
  // Decisions sent and the answers' refusal texts (empty for accepted ones), in order.
  struct Sent {
    std::string path;
    bool accepted;
    std::string refusal;
  };
  std::vector<Sent> Decisions() const;
  void set_policy(const Policy& p);
  void set_acting(bool act) { acting_ = act; }

 private:
  void OnMessage(const std::string& topic, const std::string& payload);
  void Work();
  void React(const Message& m);
  void OnStep(const General& g);
  void OnActivity(const General& g);
  void Decide(const std::string& path);
  void LoadRole();
  bool Chance(double p);
  int RandomOther(const std::vector<int>& candidates);
  std::vector<int> AliveOthers() const;
  void Adopt(const General& roster);

  struct KeptConnection;

  testsupport::GameServer& server_;
  std::unique_ptr<KeptConnection> http_;  // with keep_alive
  testsupport::Account account_;
  Policy policy_;
  std::atomic<bool> acting_{true};
  std::unique_ptr<PolledMqtt> mqtt_;
  std::string channel_;
  int seat_ = -1;
  std::atomic<bool> finished_{false};

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Message> messages_;
  std::deque<Message> inbox_;
  std::vector<Sent> sent_;
  bool stop_ = false;
  std::thread worker_;

  // Worker-thread state.
  std::mt19937_64 random_;
  std::optional<int> role_id_;
  std::string role_name_;
  std::string side_;
  std::vector<std::string> abilities_;
  std::vector<std::string> cards_;
  std::vector<std::string> seat_states_;
  std::vector<std::string> seat_sides_;  // as this player's own copy of the step shows them
  std::string step_;
  std::optional<std::string> result_;
};

// "%D8%A7..." for a path segment.
std::string PercentEncode(const std::string& text);

}  // namespace wireplayer
