// The server's database keeps its prepared statements: a call reuses the statement of the same SQL
// instead of compiling it again, a reused statement starts without the values of its last use, and
// the same SQL used twice at once works. Its lock serves waiting threads in the order they came.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <mutex>
#include <thread>

#include "server/database.h"
#include "tests/support/process.h"

namespace {

using server::Database;
using server::Statement;

int PreparedStatements(Database& db) {
  int count = 0;
  for (sqlite3_stmt* s = sqlite3_next_stmt(db.handle(), nullptr); s; s = sqlite3_next_stmt(db.handle(), s)) ++count;
  return count;
}

class DatabaseTest : public ::testing::Test {
 protected:
  DatabaseTest() : db(dir.file("test.db")) {
    db.Exec("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT)");
    for (int i = 1; i <= 3; ++i) Statement(db, "INSERT INTO items (id, name) VALUES (?, ?)").Bind(1, i).Bind(2, "n" + std::to_string(i)).Run();
  }
  testsupport::TempDir dir{"mafia-db"};
  Database db;
};

TEST_F(DatabaseTest, StatementsAreCompiledOncePerText) {
  for (int i = 0; i < 100; ++i) {
    Statement st(db, "SELECT name FROM items WHERE id = ?");
    st.Bind(1, 1 + i % 3);
    ASSERT_TRUE(st.Step());
    EXPECT_EQ(st.Text(0), "n" + std::to_string(1 + i % 3));
  }
  // The insert's statement and the select's, each kept once.
  EXPECT_EQ(PreparedStatements(db), 2);
}

TEST_F(DatabaseTest, AReusedStatementForgetsItsLastValuesAndRow) {
  {
    Statement st(db, "SELECT count(*) FROM items WHERE name IS ?");
    st.Bind(1, "n2");
    ASSERT_TRUE(st.Step());
    EXPECT_EQ(st.Int(0), 1);
  }
  {
    Statement st(db, "SELECT count(*) FROM items WHERE name IS ?");
    ASSERT_TRUE(st.Step());
    EXPECT_EQ(st.Int(0), 0) << "no value bound means NULL, not the last use's value";
  }
  // A statement dropped in the middle of its rows holds nothing: a write goes through at once.
  {
    Statement st(db, "SELECT id FROM items ORDER BY id");
    ASSERT_TRUE(st.Step());
  }
  Statement(db, "DELETE FROM items WHERE id = 3").Run();
  Statement st(db, "SELECT id FROM items ORDER BY id");
  int rows = 0;
  while (st.Step()) ++rows;
  EXPECT_EQ(rows, 2);
}

TEST_F(DatabaseTest, TheSameTextTwiceAtOnce) {
  Statement outer(db, "SELECT id FROM items ORDER BY id");
  std::vector<std::string> pairs;
  while (outer.Step()) {
    Statement inner(db, "SELECT id FROM items ORDER BY id");
    while (inner.Step()) pairs.push_back(std::to_string(outer.Int(0)) + std::to_string(inner.Int(0)));
  }
  EXPECT_EQ(pairs.size(), 9u);
  EXPECT_EQ(pairs.front(), "11");
  EXPECT_EQ(pairs.back(), "33");
}

TEST(FairRecursiveMutexTest, WaitersGetTheLockInTheOrderTheyCame) {
  server::FairRecursiveMutex mutex;
  std::vector<int> order;
  std::mutex order_mutex;
  std::unique_lock<server::FairRecursiveMutex> held(mutex);
  {
    // The holder may take it again.
    std::unique_lock<server::FairRecursiveMutex> again(mutex);
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&, i] {
      std::unique_lock<server::FairRecursiveMutex> lock(mutex);
      std::lock_guard guard(order_mutex);
      order.push_back(i);
    });
    // Each thread queues before the next one starts.
    while (mutex.waiting() != static_cast<size_t>(i + 1)) std::this_thread::yield();
  }
  held.unlock();
  for (auto& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(mutex.waiting(), 0u);
}

}  // namespace
