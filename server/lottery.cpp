/*
 * Picks and remembers one wheel prize per account and day. A percent roll becomes a slot number,
 * the slot is stored in lottery_draws, and later asks that day read it back. Crediting is tracked
 * apart, in lottery_spins, which Spun only reads.
 */
#include "server/lottery.h"

#include <random>

#include "server/database.h"

namespace server::lottery {

namespace {
constexpr Prize kTable[] = {{1, 100, "coins"}, {2, 200, "coins"}, {3, 10, "gems"},    {4, 300, "coins"},
                            {5, 400, "coins"}, {6, 20, "gems"},   {7, 1000, "coins"}, {8, 3000, "coins"}};
constexpr std::time_t kIranOffsetSeconds = 3 * 3600 + 30 * 60;
}  // namespace

Prize PrizeNumber(int n) {
  for (const Prize& p : kTable)
    if (p.number == n) return p;
  return {};
}

// The slots are not in order of chance. Shares out of 100 for slots 1 to 8 are 37, 15, 7, 16, 15,
// 5, 4 and 1; a roll of 17 gives slot 3, and 18 gives slot 2.
int NumberFor(int r) {
  if (r < 2) return 8;
  if (r < 6) return 7;
  if (r < 11) return 6;
  if (r < 18) return 3;
  if (r < 33) return 2;
  if (r < 49) return 4;
  if (r <= 63) return 5;
  return 1;
}

std::string PlayersDay(std::time_t t) {
  // Shifting the time first lets gmtime_r produce the local date: 20:30 UTC plus 12600 seconds is
  // already 00:00 of the next day.
  std::time_t local = t + kIranOffsetSeconds;
  std::tm tm{};
  gmtime_r(&local, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

void EnsureTable(Database& db) {
  db.Exec(
      "CREATE TABLE IF NOT EXISTS lottery_draws (account_id INTEGER NOT NULL REFERENCES accounts(id), "
      "day TEXT NOT NULL, prize INTEGER NOT NULL, PRIMARY KEY (account_id, day))");
}

bool Spun(Database& db, int64_t account, const std::string& day) {
  Statement st(db, "SELECT 1 FROM lottery_spins WHERE account_id = ? AND day = ?");
  st.Bind(1, account).Bind(2, day);
  return st.Step();
}

Prize TodaysDraw(Database& db, int64_t account, const std::string& day,
                 const std::function<int()>& uniform_1_100) {
  EnsureTable(db);
  {
    // The stored slot wins over a new roll, so asking again cannot change the prize. The primary
    // key on account and day allows no second row, hence the lock across lookup and insert.
    Statement st(db, "SELECT prize FROM lottery_draws WHERE account_id = ? AND day = ?");
    st.Bind(1, account).Bind(2, day);
    if (st.Step()) return PrizeNumber(static_cast<int>(st.Int(0)));
  }
  int number = NumberFor(uniform_1_100());
  Statement(db, "INSERT INTO lottery_draws (account_id, day, prize) VALUES (?, ?, ?)")
      .Bind(1, account)
      .Bind(2, day)
      .Bind(3, number)
      .Run();
  return PrizeNumber(number);
}

int RandomPercent() {
  // One engine per thread, seeded once, needs no lock.
  static thread_local std::mt19937 engine{std::random_device{}()};
  return std::uniform_int_distribution<int>(1, 100)(engine);
}

}  // namespace server::lottery
