// The parts the stores keep their connections with: the pool that lends them
// and the prepared statements of a SQLite connection.
#include <gtest/gtest.h>
#include <sqlite3.h>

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

enum class LoanEnd { kNormally, kByException, kInDestructorWhileUnwinding };

// Lends a connection from `pool` and ends the loan as `end` says; returns
// whether the connection was kept for the next loan.
bool KeptAfter(LoanEnd end) {
  ConnectionPool<FakeConnection> pool;
  int made = 0;
  const auto make = [&made] {
    ++made;
    return std::make_unique<FakeConnection>();
  };
  // Borrows and gives back in its destructor, which may run while another
  // exception unwinds past it.
  struct BorrowOnDestruction {
    ConnectionPool<FakeConnection>& pool;
    decltype(make)& make_one;
    ~BorrowOnDestruction() { auto loan = pool.Borrow(make_one); }
  };
  switch (end) {
    case LoanEnd::kNormally: {
      auto loan = pool.Borrow(make);
      break;
    }
    case LoanEnd::kByException:
      try {
        auto loan = pool.Borrow(make);
        throw std::runtime_error("broken");
      } catch (const std::runtime_error&) {
      }
      break;
    case LoanEnd::kInDestructorWhileUnwinding:
      try {
        BorrowOnDestruction borrower{pool, make};
        throw std::runtime_error("elsewhere");
      } catch (const std::runtime_error&) {
      }
      break;
  }
  auto again = pool.Borrow(make);
  return made == 1;
}

TEST(ConnectionPoolTest, DropsAConnectionOnlyWhenItsOwnLoanEndsByAnException) {
  const struct {
    LoanEnd end;
    bool kept;
  } cases[] = {
      {LoanEnd::kNormally, true},
      {LoanEnd::kByException, false},
      {LoanEnd::kInDestructorWhileUnwinding, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeptAfter(c.end), c.kept) << static_cast<int>(c.end);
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
