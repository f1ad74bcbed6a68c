// The daily wheel: the prize table, the players' day, and the draw the server makes once per account
// and day (the client only animates to it and claims it).
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace server {

class Database;

namespace lottery {

struct Prize {
  int number = 0;  // 1..8, the slot on the wheel
  int amount = 0;
  const char* kind = "";  // "coins" or "gems"
};

// Slot n (1..8) of the table; number 0 when n is outside it.
Prize PrizeNumber(int n);
// The slot for r (1..100) by the table's ranges: 1 % for 3000 coins up to 37 % for 100 coins.
int NumberFor(int r);
// The players' calendar day "YYYY-MM-DD" of `t`: the wheel turns at midnight in Iran (UTC+03:30), not
// at 03:30 there.
std::string PlayersDay(std::time_t t);

// Creates the draws table when it is missing (kept outside the numbered schema steps).
void EnsureTable(Database& db);
// Whether the account has already been credited on `day`.
bool Spun(Database& db, int64_t account, const std::string& day);
// The account's draw of `day`, drawn with `uniform_1_100` on first ask and the same afterwards. Call
// with the database locked.
Prize TodaysDraw(Database& db, int64_t account, const std::string& day,
                 const std::function<int()>& uniform_1_100);
// A uniform random integer from 1 to 100 from the system's random device.
int RandomPercent();

}  // namespace lottery
}  // namespace server
