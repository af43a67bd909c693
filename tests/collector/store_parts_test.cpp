// The parts the stores keep their connections with: the pool that lends them
// and the prepared statements of a SQLite connection.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "collector/store/connection_pool.h"
#include "collector/store/sqlite_statements.h"

namespace pollwick {
namespace {

struct FakeConnection {
  void Clear() {}
};
using Pool = ConnectionPool<FakeConnection>;
using Make = std::function<std::unique_ptr<FakeConnection>()>;

// Borrows and gives back as it ends, which may be while another exception
// unwinds past it.
struct BorrowsWhenDestroyed {
  Pool& pool;
  Make& make;
  ~BorrowsWhenDestroyed() { pool.Borrow(make); }
};

TEST(ConnectionPoolTest, DropsAConnectionOnlyWhenItsOwnLoanEndsByAnException) {
  const struct {
    const char* loan;
    void (*use)(Pool&, Make&);
    bool kept;
  } cases[] = {
      {"ends well", [](Pool& pool, Make& make) { pool.Borrow(make); }, true},
      {"ends by its exception",
       [](Pool& pool, Make& make) {
         auto loan = pool.Borrow(make);
         throw std::runtime_error("broken");
       },
       false},
      {"lasts while another exception unwinds",
       [](Pool& pool, Make& make) {
         BorrowsWhenDestroyed borrower{pool, make};
         throw std::runtime_error("elsewhere");
       },
       true},
  };
  for (const auto& c : cases) {
    Pool pool;
    int made = 0;
    Make make = [&made] {
      ++made;
      return std::make_unique<FakeConnection>();
    };
    try {
      c.use(pool, make);
    } catch (const std::runtime_error&) {
    }
    pool.Borrow(make);
    EXPECT_EQ(made == 1, c.kept) << c.loan;
  }
}

// A statement's text built in one buffer, which then holds another text at
// the same address, gives the second statement, not the first again.
TEST(SqliteStatementsTest, FindsAStatementByItsTextNotItsAddress) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  {
    SqliteStatements statements;
    char sql[] = "SELECT 1";
    for (const char digit : {'1', '2', '1'}) {
      sql[7] = digit;
      sqlite3_stmt* select = statements.Prepare(db, sql);
      ASSERT_NE(select, nullptr);
      ASSERT_EQ(sqlite3_step(select), SQLITE_ROW);
      EXPECT_EQ(sqlite3_column_int(select, 0), digit - '0');
    }
    // The same text is the same statement, wherever it lies.
    const std::string one = "SELECT 2", other = one;
    EXPECT_EQ(statements.Prepare(db, one), statements.Prepare(db, other));
    EXPECT_EQ(statements.Prepare(db, "SELECT nothing FROM nowhere"), nullptr);
    statements.FinalizeAll();
  }
  EXPECT_EQ(sqlite3_close(db), SQLITE_OK);  // no statement left open
}

}  // namespace
}  // namespace pollwick
