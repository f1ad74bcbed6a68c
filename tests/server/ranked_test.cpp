// Ranked rooms: matchmaking into waiting rooms, the join answer and the "connected" rosters as the
// client reads them, what each recipient may see, membership checks, leaving, dropping and the start.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "platform/realtime/presence_codec.h"
#include "platform/realtime/topics.h"
#include "tests/server/server_test_support.h"

namespace servertest {
namespace {

using testsupport::Account;
using testsupport::GameServer;

constexpr int kThreeSeats = 1;  // game kind ids of the seeded catalogue
constexpr int kTenSeats = 2;

class RankedTest : public ::testing::Test {
 protected:
  // Joins by game kind, not by room: the server picks the room. The tests also call it a second
  // time for a seated player, who gets the same seat with an up-to-date answer.
  General Join(const Account& a, int kind) {
    return ParseOk(server.Get("api/lobbies/join/" + std::to_string(kind), a.token));
  }
  // A missing response becomes an empty text, which equals neither "yes" nor "no" and so fails
  // either expectation.
  std::string CheckMe(const Account& a, const std::string& channel) {
    General g = ParseOk(server.Get("api/lobbies/checkme/" + channel, a.token));
    return g.data->response.value_or("");
  }
  // The roster entry of `a` in an answer.
  static const Models::Response::Players* Entry(const General& g, const Account& a) {
    // The result points into the answer's own list, so the answer must outlive it and must carry
    // players. A player who is not listed gives null.
    for (const auto& p : *g.data->players)
      if (p.connection == a.connection()) return &p;
    return nullptr;
  }

  GameServer server;
};

TEST_F(RankedTest, JoinAnswerCarriesTheRoomAndOnlyTheOwnRole) {
  Account a = server.SignIn("آرش"), b = server.SignIn("بهار");
  General first = Join(a, kThreeSeats);
  // Refers to the first answer, which does not change when others join. Later checks use it to
  // compare the channel.
  const auto& d = *first.data;
  ASSERT_TRUE(d.channel);
  EXPECT_EQ(d.connection, a.connection());
  EXPECT_EQ(d.current_state, "created");
  EXPECT_EQ(d.minimum_players, 3);
  EXPECT_EQ(d.maximum_players, 3);
  ASSERT_TRUE(d.players);
  ASSERT_EQ(d.players->size(), 1u);
  // Roles are dealt when the room fills, not before: a player who joins and leaves learns none.
  EXPECT_FALSE(d.role_id.has_value());
  EXPECT_FALSE(d.role_name.has_value());
  EXPECT_EQ((*d.players)[0].order, 0);
  // All five card fields are expected even though no role has been dealt yet.
  for (const auto& card : {d.card0, d.card1, d.card2, d.card3, d.card4}) EXPECT_TRUE(card.has_value());

  General second = Join(b, kThreeSeats);
  EXPECT_EQ(second.data->channel, d.channel);
  ASSERT_EQ(second.data->players->size(), 2u);
  // What b learns about a seated player: name, icon and avatar, but nothing that tells the role or
  // the side.
  const auto* a_seen_by_b = Entry(second, a);
  ASSERT_NE(a_seen_by_b, nullptr);
  EXPECT_FALSE(a_seen_by_b->role.has_value());
  EXPECT_FALSE(a_seen_by_b->role_name.has_value());
  EXPECT_FALSE(a_seen_by_b->side.has_value());
  ASSERT_TRUE(a_seen_by_b->icon && a_seen_by_b->avatar && a_seen_by_b->name);
  EXPECT_EQ(*a_seen_by_b->name, "آرش");
  EXPECT_EQ(Entry(second, b)->order, 1);

  // Joining again gives the same seat back.
  General again = Join(a, kThreeSeats);
  EXPECT_EQ(again.data->channel, d.channel);
  EXPECT_EQ(Entry(again, a)->order, 0);

  // The third player fills the room: now each one's answer carries its own role.
  Account c = server.SignIn("کاوه");
  General full = Join(c, kThreeSeats);
  ASSERT_TRUE(full.data->role_id && full.data->role_name && full.data->side);
  EXPECT_TRUE(*full.data->side == "white" || *full.data->side == "dark" || *full.data->side == "independent");
  // The role appears twice in an answer, at the top and in the player's own roster entry, and the
  // two must agree.
  EXPECT_EQ(Entry(full, c)->role, full.data->role_id);
  EXPECT_FALSE(Entry(full, a)->role.has_value());
  // The first answer to a came before the deal. Joining again is how a player who was already
  // seated gets the role.
  General a_full = Join(a, kThreeSeats);
  EXPECT_TRUE(a_full.data->role_id.has_value());
}

TEST_F(RankedTest, RostersAreTailoredAndTheGameStartsWhenEverySeatAsks) {
  // They join in array order, so the index is also the order in which they are seated.
  Account players[3] = {server.SignIn("اول"), server.SignIn("دوم"), server.SignIn("سوم")};
  // The channel is known only from a join answer, so the first player has to join before anyone
  // can subscribe. The other two join after the listeners are ready, so that the rosters their
  // joins cause are not missed.
  std::string channel = *Join(players[0], kThreeSeats).data->channel;
  std::vector<std::unique_ptr<Listener>> listeners;
  for (const auto& p : players) {
    listeners.push_back(std::make_unique<Listener>(server, p));
    ASSERT_TRUE(listeners.back()->connected());
    listeners.back()->Subscribe(realtime::topics::ServerToClientFilter(channel, p.connection()));
  }
  // Another player's topic stays silent: the broker only lets the server write there for its owner.
  listeners[1]->Subscribe(realtime::topics::ServerToClientFilter(channel, players[0].connection()));
  Join(players[1], kThreeSeats);
  General full = Join(players[2], kThreeSeats);
  EXPECT_EQ(full.data->players->size(), 3u);
  std::set<std::string> role_names;

  for (int i = 0; i < 3; ++i) {
    // Rosters are sent as the room fills, so smaller ones may arrive first; the condition passes
    // over them until all three players are listed. The topic is tested before the payload is
    // parsed.
    auto roster = listeners[i]->WaitFor(
        [&](const Received& r) {
          if (!IsEvent(channel, players[i], "connected")(r)) return false;
          auto g = Models::Response::ParseGeneral(r.payload);
          return g.data && g.data->players && g.data->players->size() == 3;
        });
    ASSERT_TRUE(roster) << "player " << i << " got no full roster";
    General g = Models::Response::ParseGeneral(roster->payload);
    EXPECT_EQ(g.data->connection, players[i].connection());
    EXPECT_EQ(g.data->minimum_players, 3);
    // In each player's copy just the own entry may name a role. Three copies therefore add three
    // names to the set.
    for (const auto& p : *g.data->players) {
      if (p.connection == players[i].connection()) {
        ASSERT_TRUE(p.role_name);
        role_names.insert(*p.role_name);
      } else {
        EXPECT_FALSE(p.role_name.has_value()) << "player " << i << " sees a role: " << roster->payload;
        EXPECT_FALSE(p.side.has_value());
      }
    }
  }
  // A set drops duplicates, so finding three names also proves that each role was dealt exactly
  // once.
  EXPECT_EQ(role_names, (std::set<std::string>{"Godfather", "Doctor", "Citizen"}));
  // Listener 1 also subscribed to player 0's topic, so anything delivered from there would show up
  // among its messages.
  for (const auto& r : listeners[1]->All())
    EXPECT_EQ(r.topic.find("/to/" + players[0].connection() + "/"), std::string::npos) << r.topic;

  ParseOk(server.Get("api/lobbies/start/" + channel, players[0].token));
  ParseOk(server.Get("api/lobbies/start/" + channel, players[1].token));
  // Two of three have asked, so the room must still be waiting. The third request below is the one
  // that starts the game.
  EXPECT_EQ(ParseOk(server.Get("api/lobbies/list/" + channel, players[0].token)).data->current_state, "created");
  General started = ParseOk(server.Get("api/lobbies/start/" + channel, players[2].token));
  EXPECT_EQ(started.data->response, "ok");
  for (int i = 0; i < 3; ++i) {
    // A ranked client has shown its card already: no "Start" (it would deal the card again), the
    // game's first step instead.
    auto first = listeners[i]->WaitFor([&](const Received& r) {
      // Waits for the first message on the "states" event that reports the running game.
      if (!IsEvent(channel, players[i], "states")(r)) return false;
      auto g = Models::Response::ParseGeneral(r.payload);
      return g.data && g.data->state == "in_game";
    });
    EXPECT_TRUE(first) << "player " << i << " got no first step";
    for (const auto& r : listeners[i]->All()) {
      if (!IsEvent(channel, players[i], "activities")(r)) continue;
      auto g = Models::Response::ParseGeneral(r.payload);
      // A message without data counts as having no state, which differs from "Start" and so
      // passes.
      EXPECT_NE(g.data ? g.data->state : std::nullopt, std::optional<std::string>("Start"));
    }
  }
  EXPECT_EQ(ParseOk(server.Get("api/lobbies/list/" + channel, players[1].token)).data->current_state, "playing");
  // The unfinished game is offered back on the home screen, under its game kind.
  General open = ParseOk(server.Get("api/lobbies/has-open", players[0].token));
  ASSERT_TRUE(open.data->games);
  ASSERT_EQ(open.data->games->size(), 1u);
  // The id here is the game kind and not the number of the room.
  EXPECT_EQ((*open.data->games)[0].id, kThreeSeats);
  EXPECT_FALSE((*open.data->games)[0].is_friendly);
  // Another ranked join is refused while it runs.
  EXPECT_NE(server.Get("api/lobbies/join/" + std::to_string(kTenSeats), players[0].token).status, 200);
}

// Twelve players join a ten-seat kind at the same moment. The seats handed out must come to one
// full room and one with two players, with no seat given twice.
TEST_F(RankedTest, ParallelJoinsNeverShareASeatOrOverfill) {
  std::vector<Account> accounts;
  for (int i = 0; i < 12; ++i) accounts.push_back(server.SignIn("بازیکن " + std::to_string(i)));
  // Sized before the threads start, so each one writes only its own element and the vector never
  // moves. No lock is needed for that reason.
  std::vector<General> answers(accounts.size());
  std::vector<std::thread> threads;
  // The index is captured by copy, because the loop goes on changing it while the threads run. The
  // answers are checked only after the threads are joined.
  for (size_t i = 0; i < accounts.size(); ++i)
    threads.emplace_back([&, i] { answers[i] = Parse(server.Get("api/lobbies/join/2", accounts[i].token)); });
  for (auto& t : threads) t.join();

  std::map<std::string, std::set<int>> seats_by_room;
  std::map<std::string, std::set<std::string>> players_by_room;
  for (size_t i = 0; i < accounts.size(); ++i) {
    ASSERT_TRUE(answers[i].status);
    const auto* own = Entry(answers[i], accounts[i]);
    ASSERT_NE(own, nullptr);
    ASSERT_TRUE(own->order);
    auto& seats = seats_by_room[*answers[i].data->channel];
    // Inserting into a set reports false when the value is already there, which here means two
    // players got the same seat in one room.
    EXPECT_TRUE(seats.insert(*own->order).second) << "seat " << *own->order << " given twice";
    EXPECT_LT(*own->order, 10);
  }
  ASSERT_EQ(seats_by_room.size(), 2u);
  std::vector<size_t> sizes;
  for (const auto& [channel, seats] : seats_by_room) {
    sizes.push_back(seats.size());
    // Seats are filled from 0 without gaps.
    EXPECT_EQ(*seats.rbegin() + 1, static_cast<int>(seats.size()));
  }
  // Rooms are ordered by channel name, which says nothing about their size, so the sizes are
  // sorted before the comparison.
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<size_t>{2, 10}));
  // The room's own list agrees.
  for (size_t i = 0; i < accounts.size(); ++i) {
    General list = ParseOk(server.Get("api/lobbies/list/" + *answers[i].data->channel, accounts[i].token));
    std::set<std::string> ids;
    for (const auto& p : *list.data->players) ids.insert(*p.connection);
    // Equal sizes mean that no connection is listed twice; the next check compares the list with
    // the seats given out.
    EXPECT_EQ(ids.size(), list.data->players->size());
    EXPECT_EQ(ids.size(), seats_by_room[*answers[i].data->channel].size());
  }
}

// A membership can end in two ways: by the leave call, which takes effect at once, and by the
// presence of the player's connection going away, which the server notices a little later.
TEST_F(RankedTest, LeavingAndDroppingEndTheMembership) {
  Account a = server.SignIn("الف"), b = server.SignIn("بابک"), c = server.SignIn("پری");
  std::string channel = *Join(a, kTenSeats).data->channel;
  Join(b, kTenSeats);
  Join(c, kTenSeats);
  EXPECT_EQ(CheckMe(a, channel), "yes");
  // Being in one room must not count as being in another.
  EXPECT_EQ(CheckMe(a, "room-0123456789abcdef"), "no");

  // a leaves: the seats close up, c moves to seat 1.
  ParseOk(server.Get("api/lobbies/leave", a.token));
  EXPECT_EQ(CheckMe(a, channel), "no");
  General list = ParseOk(server.Get("api/lobbies/list/" + channel, c.token));
  ASSERT_EQ(list.data->players->size(), 2u);
  // Seats were a 0, b 1, c 2. With a gone, both others move down by one.
  EXPECT_EQ(Entry(list, c)->order, 1);
  EXPECT_EQ(Entry(list, b)->order, 0);

  // b's connection enters the room's presence and then drops.
  Listener b_link(server, b);
  ASSERT_TRUE(b_link.connected());
  std::string presence = realtime::topics::Presence(channel, b.connection());
  // Entering alone must not disturb the membership, so it is checked again before the drop.
  ASSERT_TRUE(b_link.Publish(presence, realtime::presence::Encode({realtime::presence::Action::Enter, "Entered"}), true));
  EXPECT_EQ(CheckMe(b, channel), "yes");
  // An empty payload on the same presence topic stands for the dropped connection.
  ASSERT_TRUE(b_link.Publish(presence, "", true));
  std::string answer;
  // The server handles the drop in its own time, so the question is repeated up to 100 times, 50
  // ms apart, about five seconds plus the calls. The assignment inside the condition keeps the
  // last answer for the check below.
  for (int i = 0; i < 100 && (answer = CheckMe(b, channel)) != "no"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(answer, "no");
  // The drop must end the membership of b alone.
  EXPECT_EQ(CheckMe(c, channel), "yes");
}

}  // namespace
}  // namespace servertest
