/*
 * Answers two queries for the calling account: its own game history, and a leaderboard with the
 * caller's own win count beside it. Both take the database lock before their first statement and
 * hold it until they return, so the rows and the accounts loaded for them belong to one state.
 */
#include "server/stats.h"

#include <ctime>

#include "server/models.h"
#include "server/texts.h"
#include "server/timefmt.h"

namespace server {

Reply Stats::Histories(const Call& call) {
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  Statement st(db,
               "SELECT h.id, h.lobby_id, h.account_id, h.role_id, h.role_name, h.side, h.selected_side, h.seat, "
               "h.state, l.scenario_id FROM history h JOIN lobbies l ON l.id = h.lobby_id WHERE h.account_id = ? "
               "ORDER BY h.id");
  st.Bind(1, call.account_id);
  json history = json::array();
  while (st.Step()) {
    // A NULL column becomes JSON null instead of 0 or an empty text, so a client can tell an unset
    // seat from seat 0.
    auto opt_int = [&](int c) { return st.IsNull(c) ? json(nullptr) : json(st.Int(c)); };
    auto opt_text = [&](int c) { return st.IsNull(c) ? json(nullptr) : json(st.Text(c)); };
    history.push_back({{"id", st.Int(0)},
                       {"lobby_id", st.Int(1)},
                       {"user_id", st.Int(2)},
                       {"role", opt_int(3)},
                       {"role_name", opt_text(4)},
                       {"side", opt_text(5)},
                       {"selected_side", opt_text(6)},
                       {"default_order", opt_int(7)},
                       {"state", st.Text(8)},
                       {"lobbies", {{"game_id", st.Int(9)}}}});
  }
  return Ok({{"history", history}});
}

Reply Stats::Statistics(const Call& call) {
  const std::string& period = call.Segment(0);
  // Length of the period in seconds; 0 stands for the total board and picks the branch below. A
  // month is a flat 30 days: 30 * 86400 = 2592000.
  long seconds = 0;
  if (period == "daily")
    seconds = 86400;
  else if (period == "weekly")
    seconds = 7 * 86400;
  else if (period == "monthly")
    seconds = 30 * 86400;
  else if (period != "total")
    return Fail(texts::kPeriodInvalid, "period");
  Database& db = *ctx_.db;
  auto lock = db.Lock();
  auto me = LoadAccount(db, call.account_id);
  if (!me) return Fail(texts::kUnauthorized, "unauthorized");

  // The total board reads the accounts' counters; the others count the won games of the period.
  std::string cutoff = IsoTime(std::time(nullptr) - seconds);
  json players = json::array();
  int64_t own_wins = me->wins;
  if (seconds == 0) {
    Statement st(db,
                 "SELECT id, wins FROM accounts WHERE name IS NOT NULL AND name != '' ORDER BY wins DESC, id LIMIT 50");
    while (st.Step()) {
      // The query has left out accounts without a name, so the name can be dereferenced here.
      auto a = LoadAccount(db, st.Int(0));
      players.push_back({{"id", a->id}, {"name", *a->name}, {"avatar", AvatarUrl(ctx_, *a)}, {"won_count", st.Int(1)}});
    }
  } else {
    Statement st(db,
                 "SELECT account_id, COUNT(*) AS won FROM history WHERE state = 'won' AND finished_at >= ? "
                 "GROUP BY account_id ORDER BY won DESC, account_id LIMIT 50");
    // This compares texts: the fixed-width UTC form of IsoTime sorts in time order, as long as
    // finished_at is stored in the same form.
    st.Bind(1, cutoff);
    while (st.Step()) {
      auto a = LoadAccount(db, st.Int(0));
      // The name is read only after this check. Skipped rows still count towards the 50, so the
      // board can be shorter.
      if (!a || !a->completed()) continue;
      players.push_back({{"id", a->id}, {"name", *a->name}, {"avatar", AvatarUrl(ctx_, *a)}, {"won_count", st.Int(1)}});
    }
    // The caller may stand outside the top 50, so their wins are counted separately.
    Statement own(db, "SELECT COUNT(*) FROM history WHERE state = 'won' AND finished_at >= ? AND account_id = ?");
    own.Bind(1, cutoff).Bind(2, call.account_id);
    own_wins = own.Step() ? own.Int(0) : 0;
  }
  return Ok({{"name", me->name ? json(*me->name) : json(nullptr)},
             {"avatar", AvatarUrl(ctx_, *me)},
             {"wins", own_wins},
             {"players", players}});
}

}  // namespace server
